// The window chrome headless: the resize bands with their cursors and hook, the window
// controls and their commands, glyphs and descriptions, and the drop overlay's layers.
#include <gtest/gtest.h>

#include "quarn/components/window_chrome.hpp"
#include "quarn/i18n/language.hpp"
#include "quarn/testing/harness.hpp"

namespace quarn {
namespace {

using testing::Harness;
using testing::HarnessOptions;

// The literal 1380 by 860 rectangles and the pointer positions in the tests below are worked out
// from this screen size, so a new size means new coordinates there: x = 1375 counts as East only
// because it is 5 from the right edge.
HarnessOptions window_options() {
    HarnessOptions o;
    o.screen_size = {1380, 860};
    o.load_fonts = false;
    return o;
}

const WindowControlLabels kLabels = WindowControlLabels::from(window_control_labels(0));

TEST(WindowChrome, ResizeBandsAndCursors) {
    struct Case {
        Vec2 pointer;
        std::optional<ResizeDirection> direction;
        CursorIcon cursor;
    };
    // Corners reach further in than edges: x = 10 resizes at y = 10 but not at y = 100, where only
    // the narrower edge band applies.
    const Case cases[] = {
        {{5, 100}, ResizeDirection::West, CursorIcon::ResizeHorizontal},
        {{10, 10}, ResizeDirection::NorthWest, CursorIcon::ResizeNwSe},
        {{10, 100}, std::nullopt, CursorIcon::Default},
        {{1375, 400}, ResizeDirection::East, CursorIcon::ResizeHorizontal},
        {{600, 3}, ResizeDirection::North, CursorIcon::ResizeVertical},
        {{600, 855}, ResizeDirection::South, CursorIcon::ResizeVertical},
        {{1370, 10}, ResizeDirection::NorthEast, CursorIcon::ResizeNeSw},
        {{11, 850}, ResizeDirection::SouthWest, CursorIcon::ResizeNeSw},
        {{1369, 849}, ResizeDirection::SouthEast, CursorIcon::ResizeNwSe},
        {{690, 430}, std::nullopt, CursorIcon::Default},
    };
    // One harness serves all the cases, so a Default case that follows a resize case also shows
    // that the cursor doesn't stick from the frame before.
    Harness h(window_options());
    for (const Case& c : cases) {
        // The same pointer goes through the pure lookup and through a real frame, which keeps the
        // band geometry and the cursor shown in step.
        EXPECT_EQ(resize_direction_at(Rect({0, 0}, {1380, 860}), c.pointer), c.direction)
            << c.pointer.x << "," << c.pointer.y;
        h.move_to(c.pointer);
        h.run([](Ui& ui) { handle_window_resize_edges(ui.ctx(), [](ResizeDirection) {}); });
        EXPECT_EQ(h.last_output().cursor_icon, c.cursor) << c.pointer.x << "," << c.pointer.y;
    }
    // In a narrow window the left corner wins over the right one, the top over the bottom.
    EXPECT_EQ(resize_direction_at(Rect({0, 0}, {20, 20}), {11, 11}), ResizeDirection::NorthWest);
    // At (11, 11) the point is within 12 of all four edges, so the order of preference decides. At
    // (15, 11) it is 15 from the left and 5 from the right, which leaves only the right corner,
    // while the top still wins.
    EXPECT_EQ(resize_direction_at(Rect({0, 0}, {20, 20}), {15, 11}), ResizeDirection::NorthEast);
}

TEST(WindowChrome, APressInABandStartsTheResize) {
    Harness h(window_options());
    std::vector<ResizeDirection> hooked;
    auto with_hook = [&](Ui& ui) {
        handle_window_resize_edges(ui.ctx(), [&](ResizeDirection d) { hooked.push_back(d); });
    };
    h.move_to({1372, 852});  // within 12 of the bottom-right corner
    h.press();
    h.run(with_hook);
    ASSERT_EQ(hooked.size(), 1u);
    EXPECT_EQ(hooked[0], ResizeDirection::SouthEast);
    EXPECT_EQ(resize_hit_test_code(hooked[0]), 17);
    EXPECT_TRUE(h.last_output().commands.empty());  // the hook replaces the native start
    h.release();
    // The pointer is still inside the corner band in this frame, so a handler that reacted to
    // position alone would call the hook again.
    h.run(with_hook);
    EXPECT_EQ(hooked.size(), 1u);  // only the press counts

    // Without a hook the runtime's command carries the direction; hit-test codes in order.
    h.move_to({3, 300});
    h.press();
    h.run([](Ui& ui) { handle_window_resize_edges(ui.ctx()); });
    ASSERT_EQ(h.last_output().commands.size(), 1u);
    EXPECT_EQ(h.last_output().commands[0].kind, ViewportCommand::Kind::BeginResize);
    EXPECT_EQ(h.last_output().commands[0].direction, ResizeDirection::West);
    // The release gets a frame of its own, so that the later press at the same spot starts from a
    // button that is up.
    h.release();
    h.run([](Ui&) {});
    // Indexed by the numeric value of ResizeDirection, so reordering that enum breaks this table.
    // SouthEast, checked as 17 above, is the entry at index 5.
    const uint8_t codes[] = {12, 15, 11, 10, 14, 17, 13, 16};
    for (uint8_t d = 0; d < 8; ++d)
        EXPECT_EQ(resize_hit_test_code(static_cast<ResizeDirection>(d)), codes[d]);

    // Not our focused window: the cursor shows, nothing starts.
    ViewportInfo unfocused;
    // Focus gates only the start of a resize. The cursor is chosen from the position alone, hence
    // the two different expectations at the end.
    unfocused.focused = false;
    h.set_viewport(unfocused);
    h.move_to({3, 300});
    h.press();
    h.run([](Ui& ui) { handle_window_resize_edges(ui.ctx()); });
    EXPECT_TRUE(h.last_output().commands.empty());
    EXPECT_EQ(h.last_output().cursor_icon, CursorIcon::ResizeHorizontal);
}

TEST(WindowChrome, MaximizedOrFullscreenHasNoBands) {
    // Pass 0 sets maximized and pass 1 fullscreen, each on a new harness so that the held button
    // of one pass can't reach the other.
    for (int which = 0; which < 2; ++which) {
        Harness h(window_options());
        ViewportInfo v;
        (which == 0 ? v.maximized : v.fullscreen) = true;
        h.set_viewport(v);
        int hooked = 0;
        // In an ordinary window this point is in the north-west corner, so both the cursor and the
        // hook would respond.
        h.move_to({4, 4});
        h.press();
        h.run([&](Ui& ui) {
            handle_window_resize_edges(ui.ctx(), [&](ResizeDirection) { ++hooked; });
        });
        EXPECT_EQ(h.last_output().cursor_icon, CursorIcon::Default) << which;
        EXPECT_EQ(hooked, 0) << which;
    }
}

TEST(WindowChrome, TitleBarDragNeedsOurFocusedWindow) {
    Harness h(window_options());
    // No pointer input is needed: the call itself asks for the drag, and focus is the condition
    // tested here.
    h.run([](Ui& ui) { begin_window_drag(ui.ctx()); });
    ASSERT_EQ(h.last_output().commands.size(), 1u);
    EXPECT_EQ(h.last_output().commands[0].kind, ViewportCommand::Kind::StartDrag);
    ViewportInfo unfocused;
    unfocused.focused = false;
    h.set_viewport(unfocused);
    h.run([](Ui& ui) { begin_window_drag(ui.ctx()); });
    EXPECT_TRUE(h.last_output().commands.empty());
}

// The controls drawn at (100, 50): glyph boxes from x 100, 121 and 142, centres 6.5 in.
struct ControlsRig {
    Harness h{window_options()};
    bool maximized = false;
    bool coloured = true;
    // Overwritten with the result of window_controls on every draw, so it tells about the latest
    // frame only.
    bool closed = false;
    // Not owned. While null, the Ui keeps its own painter; a test that sets it must keep the sink
    // alive for as long as the rig draws.
    RecordingSink* sink = nullptr;
    static constexpr float kY = 63.0f;
    // Boxes are 21 apart, so the centres are 106.5, 127.5 and 148.5 for minimize, maximize and
    // close.
    static float centre(int i) { return 106.5f + 21.0f * static_cast<float>(i); }
    // The returned function captures this and reads the fields when it runs, so a test can change
    // maximized or coloured between frames. It must not outlive the rig.
    testing::UiFn draw() {
        return [this](Ui& ui) {
            // The swap comes before the child Ui is made, because the controls draw through that
            // child.
            if (sink) ui.painter() = Painter(sink, ui.clip_rect());
            // The top-left corner of this rectangle fixes where the controls land; kY and centre()
            // depend on it.
            ui.allocate_new_ui(UiBuilder{}.with_max_rect(Rect({100, 50}, {400, 200})), [&](Ui& at) {
                closed = window_controls(at, WindowChromeColors{}, maximized, coloured, kLabels);
            });
        };
    }
    // The result refers to the harness's last output, so callers finish reading it before they
    // click again.
    const FrameOutput& click(int i) {
        h.click_at({centre(i), kY}, draw());
        return h.last_output();
    }
};

TEST(WindowChrome, ControlsCloseMinimizeAndMaximize) {
    ControlsRig rig;
    rig.h.run(rig.draw());
    // Close (the third) reports the click and sends nothing.
    EXPECT_TRUE(rig.click(2).commands.empty());
    EXPECT_TRUE(rig.closed);
    const FrameOutput& minimized = rig.click(0);
    // The close result isn't latched: a click on another control brings it back to false.
    EXPECT_FALSE(rig.closed);
    ASSERT_EQ(minimized.commands.size(), 1u);
    EXPECT_EQ(minimized.commands[0].kind, ViewportCommand::Kind::Minimized);
    EXPECT_TRUE(minimized.commands[0].flag);
    // The flag carries the state wanted, not the current one: a maximized window sends false to
    // restore, an ordinary one sends true.
    rig.maximized = true;
    const FrameOutput& restored = rig.click(1);
    ASSERT_EQ(restored.commands.size(), 1u);
    EXPECT_EQ(restored.commands[0].kind, ViewportCommand::Kind::Maximized);
    EXPECT_FALSE(restored.commands[0].flag);
    rig.maximized = false;
    EXPECT_TRUE(rig.click(1).commands[0].flag);
}

TEST(WindowChrome, ControlsAreAlwaysEnabledButtonsWithTheirLabels) {
    ControlsRig rig;
    // Switched on before the frame runs, since the nodes read below are recorded while it draws.
    rig.h.ctx().accessibility().set_active(true);
    rig.maximized = true;
    rig.h.run([&](Ui& ui) {
        // Disabling the surrounding Ui first is the point of the test: the window must stay
        // controllable even when its content is disabled.
        ui.disable();
        rig.draw()(ui);
    });
    std::vector<std::string> labels;
    for (const AccessNode& n : rig.h.ctx().accessibility().nodes()) {
        if (n.info.kind != WidgetKind::Button) continue;
        EXPECT_TRUE(n.info.enabled);
        labels.push_back(*n.info.label);
    }
    // Labels come in drawing order, and the middle one is the restore text because maximized is
    // set.
    EXPECT_EQ(labels,
              (std::vector<std::string>{std::string(kLabels.minimize), std::string(kLabels.restore),
                                        std::string(kLabels.close)}));
    // The node recorded last has index 0, so the ids don't follow the drawing order. Code that
    // looks a control up by id must not count from the left.
    EXPECT_EQ(Id::make(kWindowControlSalt).with(uint64_t{0}),
              rig.h.ctx().accessibility().nodes().back().id);
}

TEST(WindowChrome, GlyphsAppearOnAllThreeOnceThePointerIsInTheGroup) {
    RecordingSink sink;
    ControlsRig rig;
    rig.sink = &sink;
    rig.h.run(rig.draw());
    EXPECT_TRUE(sink.shapes_of<LineSegmentShape>().empty());
    EXPECT_TRUE(sink.shapes_of<PathShape>().empty());
    ASSERT_EQ(sink.shapes_of<CircleShape>().size(), 6u);  // fill and rim of each
    // Each control adds its fill and then its rim, so fills sit at even indices: 0 is minimize and
    // 4 is close.
    EXPECT_EQ(sink.shapes_of<CircleShape>()[0].fill, Color32::from_rgb(254, 188, 46));
    EXPECT_EQ(sink.shapes_of<CircleShape>()[4].fill, Color32::from_rgb(255, 95, 87));

    // Between the first two hit rects: over the group, over no control.
    sink.clear();
    // The first glyph box ends at 113 and the second starts at 121, so 117 is the middle of the
    // gap.
    rig.h.move_to({117.0f, ControlsRig::kY});
    rig.h.run(rig.draw());
    EXPECT_EQ(sink.shapes_of<LineSegmentShape>().size(), 3u);  // minimize 1, close 2
    EXPECT_EQ(sink.shapes_of<PathShape>().size(), 2u);         // maximize's triangles

    // Grey controls, and the pressed one dimmed to 0.8 at alpha 204.
    sink.clear();
    rig.coloured = false;
    rig.h.move_to({ControlsRig::centre(2), ControlsRig::kY});
    rig.h.press();
    rig.h.run(rig.draw());
    const auto circles = sink.shapes_of<CircleShape>();
    EXPECT_EQ(circles[0].fill, Color32::from_rgb(85, 85, 92));
    // Each channel is scaled by 0.8: 85 gives 68, 92 gives 73.6 and so 74, and an alpha of 255
    // gives 204.
    EXPECT_EQ(circles[4].fill, Color32::from_rgba_unmultiplied(68, 68, 74, 204));
    EXPECT_EQ(circles[1].stroke.color, Color32::black_alpha(24));
}

TEST(WindowChrome, DropOverlayLayers) {
    Harness h(window_options());
    const Color32 accent = Color32::from_rgb(0x4F, 0x5D, 0xF0);
    const Rect rect({0, 0}, {1380, 860});
    // Each call paints into its own sink, so the entry counts and indices of the two overlays
    // don't mix.
    RecordingSink empty, named;
    h.run([&](Ui& ui) {
        paint_drop_overlay(ui.ctx(), Painter(&empty, ui.clip_rect()), rect, CornerRadius::same(10),
                           true, accent, "");
        paint_drop_overlay(ui.ctx(), Painter(&named, ui.clip_rect()), rect, CornerRadius::same(10),
                           false, accent, "Drop a b.pcap to inspect in Korvane");
    });
    // Empty text: the dim, the tint and the outline only.
    ASSERT_EQ(empty.entries().size(), 3u);
    const auto dim = std::get<RectShape>(empty.entries()[0].shape);
    EXPECT_EQ(dim.fill, Color32::from_rgba_unmultiplied(11, 13, 18, 172));
    EXPECT_TRUE(std::holds_alternative<MeshShape>(empty.entries()[1].shape));
    const auto outline = std::get<RectShape>(empty.entries()[2].shape);
    EXPECT_EQ(outline.stroke, Stroke(1.0f, Color32::from_rgba_unmultiplied(0x4F, 0x5D, 0xF0, 110)));
    EXPECT_EQ(outline.stroke_kind, StrokeKind::Inside);
    // With a text: the pill's shadow, fill and outline, then the text at its centre.
    ASSERT_EQ(named.entries().size(), 7u);
    // The first three entries are the same kinds of layer as without text, so the pill starts at
    // index 3: shadow, fill, outline, text.
    const auto shadow = std::get<RectShape>(named.entries()[3].shape);
    const auto pill = std::get<RectShape>(named.entries()[4].shape);
    const auto text = std::get<TextShape>(named.entries()[6].shape);
    EXPECT_EQ(shadow.rect, pill.rect.translate({0, 14}));
    EXPECT_EQ(shadow.blur_width, 36.0f);
    EXPECT_EQ(pill.fill, Color32::from_rgba_unmultiplied(255, 255, 255, 248));
    // The pill grows with its text, by 20 on the left and right and 11 above and below: a 200 by
    // 16 text gives a 240 by 38 pill.
    EXPECT_EQ(pill.rect.size(), text.galley->size + Vec2(40, 22));
    EXPECT_NEAR(pill.rect.center().x, rect.center().x, 1e-3);
    EXPECT_NEAR(pill.rect.center().y, rect.center().y, 1e-3);
    EXPECT_EQ(text.galley->color, Color32::from_rgb(24, 28, 36));
}

TEST(WindowChrome, WindowStateQueries) {
    Harness h(window_options());
    ViewportInfo v;
    v.maximized = true;
    h.set_viewport(v);
    h.run([](Ui& ui) {
        // The two queries differ on purpose for the same viewport: maximized alone leaves the
        // title bar's answer false, while the shell's state reports it.
        EXPECT_FALSE(titlebar_window_state(ui.ctx()));
        EXPECT_TRUE(shell_window_state(ui.ctx()).is_maximized());
        EXPECT_FALSE(shell_window_state(ui.ctx()).fullscreen.has_value());
    });
}

}  // namespace
}  // namespace quarn
