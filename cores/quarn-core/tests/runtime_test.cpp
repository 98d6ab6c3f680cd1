/*
 * Drives whole frames through a harness and checks what interaction, focus, text, layout,
 * scrolling, painting and repaint requests make of them. Input such as move_to, press or tap_key
 * is queued and seen by the next run, which calls the draw closure once per pass, twice when pass
 * 0 asks for a discard. Closures therefore reset what they record or count only in a pass that
 * will not be discarded. Results are read from captured variables, from the last frame's output or
 * from a RecordingSink put in place of the painter's target. Tests that type or measure text build
 * the harness without fast().
 */
#include <gtest/gtest.h>

#include "quarn/containers.hpp"
#include "quarn/spinner.hpp"
#include "quarn/testing/harness.hpp"
#include "quarn/text_edit.hpp"

namespace quarn {
namespace {

using testing::Harness;
using testing::HarnessOptions;

using testing::fast;

// A 100 x 24 button at the region's cursor; counts its clicks.
Response button(Ui& ui, int* clicks) {
    auto [rect, r] = ui.allocate_exact_size({100, 24}, Sense::click());
    // Counts in each pass that sees the click. Tests that discard a pass hand in null and count
    // for themselves.
    if (r.primary_clicked() && clicks) ++*clicks;
    return r;
}

TEST(Interaction, ScriptedPressAndReleaseGiveOneClick) {
    Harness h(fast());
    int clicks = 0;
    auto draw = [&](Ui& ui) { button(ui, &clicks); };
    h.run(draw);  // warm-up: ImGui knows the root window from now on
    h.click_at({50, 12}, draw);
    // Further frames without input show that the click is not reported again.
    h.run_frames(3, draw);
    EXPECT_EQ(clicks, 1);
    // A press on the button released outside it is no click.
    h.move_to({50, 12});
    h.press();
    h.run(draw);
    h.move_to({400, 400});
    // The move is queued before the release, so in the frame that sees the release the pointer has
    // already left the button.
    h.release();
    h.run(draw);
    EXPECT_EQ(clicks, 1);
}

// A quick click (press and release reach the window in one frame) is a click, also when the
// pass is discarded and re-run, and also right after a quick click on empty space with no frame
// between (a window waiting for input draws its next frame only at the next click).
TEST(Interaction, PressAndReleaseInOneFrameGiveOneClick) {
    struct Case {
        bool discard;
        bool moved_first;
        bool empty_click_first;
    };
    // Six of the eight combinations: an empty click first is never paired with moved_first, since
    // its point is that no frame comes between it and the click on the button.
    for (const Case c :
         {Case{false, false, false}, Case{false, true, false}, Case{true, false, false},
          Case{true, true, false}, Case{false, false, true}, Case{true, false, true}}) {
        Harness h(fast());
        int clicks = 0;
        auto draw = [&](Ui& ui) {
            Response r = button(ui, nullptr);
            if (c.discard && ui.ctx().pass_index() == 0) ui.ctx().request_discard("measure");
            // The request above must come first: it makes will_discard() true in pass 0, so that
            // only the rerun counts the click.
            if (!ui.ctx().will_discard() && r.primary_clicked()) ++clicks;
        };
        h.run(draw);
        if (c.empty_click_first) {
            h.move_to({300, 300});
            h.press();
            h.release();
            h.run(draw);
        }
        h.move_to({50, 12});
        // Without this frame, the pointer's arrival, the press and the release all reach the
        // button in one frame.
        if (c.moved_first) h.run(draw);
        h.press();
        h.release();
        h.run(draw);
        EXPECT_EQ(clicks, 1) << "discard " << c.discard << ", moved first " << c.moved_first
                             << ", empty click first " << c.empty_click_first;
        h.run_frames(3, draw);
        EXPECT_EQ(clicks, 1);
    }
}

// A quick click's press goes to one widget: the first one under it. A widget drawn after it
// (the title bar's drag region behind its menu headings) sees no press, so two quick clicks far
// apart in time never add up to a double click and a single one never makes one.
TEST(Interaction, AQuickClickIsTakenByOneWidgetAndIsNeverADoubleClick) {
    Harness h(fast());
    int front_clicks = 0, back_clicks = 0, doubles = 0;
    auto draw = [&](Ui& ui) {
        const Rect area({0, 0}, {300, 40});
        const Response front =
            ui.interact(Rect({0, 0}, {100, 40}), Id::make("front"), Sense::click());
        // Covers the front widget as well, so the point (50, 20) lies in both and drawing order
        // alone decides who gets the press.
        const Response back = ui.interact(area, Id::make("back"), Sense::click_and_drag());
        front_clicks += front.primary_clicked();
        back_clicks += back.primary_clicked();
        doubles += front.double_clicked + back.double_clicked;
    };
    h.run(draw);
    for (int i = 0; i < 3; ++i) {
        h.move_to({50, 20});
        h.press();
        h.release();
        h.run(draw);
        h.run_frames(2, draw);
        // One second keeps the three clicks apart, and the last one apart from the pair that
        // follows.
        h.advance_time(1.0);
    }
    EXPECT_EQ(front_clicks, 3);
    EXPECT_EQ(back_clicks, 0) << "the press was taken twice";
    EXPECT_EQ(doubles, 0);
    // Two quick clicks within the double-click time are a double click, on the front widget.
    for (int i = 0; i < 2; ++i) {
        // The pointer still rests at (50, 20), so no move is needed. The two clicks are 0.05 s
        // apart.
        h.press();
        h.release();
        h.run(draw);
        h.advance_time(0.05);
    }
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(back_clicks, 0);
}

// An idle window presents nothing; a frame that took input asks for the next one itself, and
// the frames after it come to rest without any input.
TEST(Passes, AFrameWithInputAsksForTheFramesThatSettleIt) {
    Harness h(fast());
    bool selected = false;
    auto draw = [&](Ui& ui) {
        auto [rect, r] = ui.allocate_exact_size({100, 24}, Sense::click());
        if (selected) ui.painter().rect_filled(rect, {}, Color32::from_rgb(0, 90, 200));
        // The result of the click is seen only by the next frame, as an applied action is.
        if (r.primary_clicked()) ui.ctx().memory().insert_temp(Id::make("clicked"), true);
    };
    // The second frame lets the window come to rest, so the repaint asked for later can only stem
    // from the click.
    h.run_frames(2, draw);
    EXPECT_FALSE(h.last_output().repaint_after) << "idle";
    h.move_to({50, 12});
    h.press();
    h.release();
    h.run(draw);
    EXPECT_TRUE(h.last_output().settling);
    ASSERT_TRUE(h.last_output().repaint_after);
    // Zero means the next frame is wanted at once, not after a delay.
    EXPECT_EQ(*h.last_output().repaint_after, 0.0);
    // Plays the host's part: the flag stored during the frame changes what is drawn only from the
    // next frame on.
    selected = h.ctx().memory().get_temp<bool>(Id::make("clicked")).value_or(false);
    ASSERT_TRUE(selected);
    int frames = 0;
    // The limit of 10 ends the loop even if the frames never settle; the check below then fails
    // instead of the test hanging.
    while (h.last_output().repaint_after && frames < 10) {
        h.run(draw);
        ++frames;
    }
    EXPECT_LE(frames, 3) << "the frames after a click come to rest";
    EXPECT_FALSE(h.last_output().repaint_after);
}

TEST(Interaction, DisabledRegionTakesNoClicksAndPaintsFaded) {
    Harness h(fast());
    RecordingSink sink;
    int clicks = 0;
    auto draw = [&](Ui& ui) {
        sink.clear();
        // Children made from this region paint into the sink too, so the disabled region's shapes
        // can be read back.
        ui.painter() = Painter(&sink, ui.clip_rect());
        ui.add_enabled_ui(false, [&](Ui& off) {
            button(off, &clicks);
            off.painter().rect_filled(Rect({0, 0}, {4, 4}), {}, Color32::from_rgb(200, 100, 0));
            off.add_enabled_ui(false, [&](Ui& inner) {  // fades once, not twice
                inner.painter().rect_filled(Rect({0, 0}, {4, 4}), {}, Color32::white());
            });
        });
    };
    h.run(draw);
    h.click_at({50, 12}, draw);
    EXPECT_EQ(clicks, 0);
    auto rects = sink.shapes_of<RectShape>();
    ASSERT_EQ(rects.size(), 2u);
    // Half opacity scales the premultiplied channels and alpha alike: 200 to 100, 100 to 50, and
    // 255 to 128 after rounding.
    EXPECT_EQ(rects[0].fill, Color32::from_premultiplied(100, 50, 0, 128));
    // White gives 128 per channel when faded once; a second fade by the nested region would leave
    // about 64.
    EXPECT_EQ(rects[1].fill, Color32::from_premultiplied(128, 128, 128, 128));
}

TEST(Interaction, DoubleClickAndDrag) {
    Harness h(fast());
    Response last;
    bool saw_double = false;
    float dragged = 0;
    auto draw = [&](Ui& ui) {
        auto [rect, r] = ui.allocate_exact_size({200, 40}, Sense::click_and_drag());
        last = r;
        saw_double |= r.double_clicked;
        if (r.dragged) dragged += r.drag_delta.x;
    };
    h.run(draw);
    h.click_at({20, 20}, draw);
    h.click_at({20, 20}, draw);
    EXPECT_TRUE(saw_double);
    // Moves past the double-click time, so the press below starts a drag and does not continue the
    // earlier clicks.
    h.advance_time(1.0);
    h.move_to({20, 20});
    h.press();
    h.run(draw);
    h.move_to({60, 20});
    h.run(draw);
    h.move_to({90, 20});
    h.run(draw);
    h.release();
    h.run(draw);
    // The steps from 20 to 60 and from 60 to 90 add 40 + 30. The release comes without a move and
    // adds nothing.
    EXPECT_FLOAT_EQ(dragged, 70.0f);
}

TEST(Passes, DiscardedPassRerunsWithTheClickSeenOnce) {
    Harness h(fast());
    int applied = 0;
    int passes_with_click = 0;
    bool discard_next = false;
    auto draw = [&](Ui& ui) {
        Response r = button(ui, nullptr);
        if (r.primary_clicked()) ++passes_with_click;
        if (discard_next && ui.ctx().pass_index() == 0) ui.ctx().request_discard("measure");
        if (!ui.ctx().will_discard() && r.primary_clicked()) ++applied;
    };
    h.run(draw);
    h.move_to({50, 12});
    h.press();
    h.run(draw);
    // Set only now, so the press frame runs a single pass and the release frame is the one that is
    // run twice.
    discard_next = true;
    h.release();
    const FrameOutput& out = h.run(draw);
    EXPECT_EQ(out.passes, 2u);
    ASSERT_EQ(out.discard_reasons.size(), 1u);
    EXPECT_EQ(out.discard_reasons[0], "measure");
    EXPECT_EQ(passes_with_click, 2);  // the first pass and its re-run both saw the click
    EXPECT_EQ(applied, 1);            // but only the committed pass applied it
    // One warm-up pass, one for the press and two for the release: discarded passes count as well.
    EXPECT_EQ(h.ctx().cumulative_pass_nr(), 4u);
}

TEST(Passes, DiscardInTheLastPassBecomesARepaint) {
    Harness h(fast());
    // Asks in each pass, the rerun included. The frame still stops after two passes, and the
    // request left over turns into an immediate repaint.
    auto draw = [&](Ui& ui) { ui.ctx().request_discard("again"); };
    const FrameOutput& out = h.run(draw);
    EXPECT_EQ(out.passes, 2u);
    ASSERT_TRUE(out.repaint_after.has_value());
    EXPECT_EQ(*out.repaint_after, 0.0);
}

TEST(Focus, TabMovesFocusInDrawingOrder) {
    Harness h(fast());
    std::vector<Id> ids;
    auto draw = [&](Ui& ui) {
        // Emptied per pass, so the indices below stand for the drawing order of the latest pass.
        ids.clear();
        for (int i = 0; i < 3; ++i)
            ids.push_back(button(ui, nullptr).id);
    };
    h.run(draw);
    h.tap_key(Key::Tab);
    h.run(draw);
    EXPECT_EQ(h.ctx().focused(), ids[0]);
    h.tap_key(Key::Tab);
    h.run(draw);
    EXPECT_EQ(h.ctx().focused(), ids[1]);
    Modifiers shift;
    shift.shift = true;
    // Shift+Tab goes backwards: from the second button to the first, and in the next step from the
    // first to the last.
    h.tap_key(Key::Tab, shift);
    h.run(draw);
    EXPECT_EQ(h.ctx().focused(), ids[0]);
    h.tap_key(Key::Tab, shift);
    h.run(draw);
    EXPECT_EQ(h.ctx().focused(), ids[2]);  // wraps
    // Enter activates the focused button.
    int clicks = 0;
    // Draws the same three buttons in the same order as before, so the third one keeps the id that
    // holds the focus. Only that one counts.
    auto draw2 = [&](Ui& ui) {
        button(ui, nullptr);
        button(ui, nullptr);
        button(ui, &clicks);
    };
    h.tap_key(Key::Enter);
    h.run(draw2);
    EXPECT_EQ(clicks, 1);
}

TEST(TextEdit, ConsumedEscapeDoesNotReachTheActiveField) {
    Harness h;
    std::string text;
    bool consume = true;
    Id field = Id::make("field");
    auto draw = [&](Ui& ui) {
        // Must run before text_edit in the same pass; the field would otherwise see the key first.
        if (consume) ui.ctx().input().consume_key(Modifiers::none(), Key::Escape);
        TextEditOptions o;
        o.id = field;
        text_edit(ui, text, o);
    };
    h.run(draw);
    h.click_at({20, 6}, draw);
    h.run(draw);
    EXPECT_TRUE(h.ctx().has_focus(field));
    h.type_text("usb");
    h.run(draw);
    EXPECT_EQ(text, "usb");
    h.tap_key(Key::Escape);
    h.run(draw);
    // The second frame gives a late reaction to Escape the chance to show before focus and text
    // are checked.
    h.run(draw);
    EXPECT_TRUE(h.ctx().has_focus(field));
    EXPECT_EQ(text, "usb");
    // Unconsumed, Escape ends the edit and keeps the text (ImGui would revert it).
    consume = false;
    h.tap_key(Key::Escape);
    h.run(draw);
    h.run(draw);
    EXPECT_FALSE(h.ctx().has_focus(field));
    EXPECT_EQ(text, "usb");
}

TEST(TextEdit, ClearingAnActiveFieldKeepsUndo) {
    Harness h;
    std::string text;
    bool clear = false;
    Id field = Id::make("search");
    auto draw = [&](Ui& ui) {
        // Clears the string from outside while the field is being edited, and only once, so that
        // the text typed later survives.
        if (clear) {
            text.clear();
            clear = false;
        }
        TextEditOptions o;
        o.id = field;
        text_edit(ui, text, o);
    };
    h.run(draw);
    h.click_at({20, 6}, draw);
    h.type_text("ep0");
    h.run(draw);
    ASSERT_EQ(text, "ep0");
    clear = true;
    h.run(draw);
    h.run(draw);
    EXPECT_EQ(text, "");
    h.type_text("x");
    h.run(draw);
    EXPECT_EQ(text, "x");  // the old text did not come back
    Modifiers ctrl;
    ctrl.ctrl = true;
    h.tap_key(Key::Z, ctrl);
    h.run(draw);
    h.run(draw);  // ImGui needs a frame with the key up between two presses
    // The first undo takes back the typed "x" and leaves the cleared field. The clear is a step of
    // its own, which the second undo reverts to "ep0".
    EXPECT_EQ(text, "");
    h.tap_key(Key::Z, ctrl);
    h.run(draw);
    h.run(draw);
    EXPECT_EQ(text, "ep0");
}

TEST(Memory, TypedEntriesReadAsAbsentForAnotherType) {
    Harness h(fast());
    Memory& m = h.ctx().memory();
    Id id = Id::make("table").with("col-widths");
    m.insert_temp(id, std::vector<float>{120.0f, 80.0f});
    ASSERT_TRUE(m.get_temp<std::vector<float>>(id));
    EXPECT_EQ(m.get_temp<std::vector<float>>(id)->at(1), 80.0f);
    // The type is part of the lookup: the id holds a vector of floats, so asking for a single
    // float finds nothing instead of misreading the entry.
    EXPECT_FALSE(m.get_temp<float>(id).has_value());
    EXPECT_FALSE(m.get_temp<float>(Id::make("other")).has_value());
    // Joining ids depends on the order, so a parent and child with swapped names do not collide.
    EXPECT_NE(Id::make("a").with("b"), Id::make("b").with("a"));
}

TEST(Memory, PersistedMemoryRoundTripsThroughTheSettingsText) {
    std::string saved;
    {
        // This harness ends with the block, so the second one can learn the values only from the
        // saved text.
        Harness h(fast());
        h.ctx().memory().set_persisted("quarn.language.selection", "zh-CN");
        // An equals sign, a line break and a backslash inside a value: each must come back
        // unchanged and must not cut the entry short or split it.
        h.ctx().memory().set_persisted("odd", "a=b\nc\\d");
        h.run([](Ui&) {});
        saved = h.ctx().save_settings_text();
    }
    Harness h2(fast());
    h2.ctx().load_settings_text(saved);
    EXPECT_EQ(h2.ctx().memory().get_persisted("quarn.language.selection"), "zh-CN");
    EXPECT_EQ(h2.ctx().memory().get_persisted("odd"), "a=b\nc\\d");
    EXPECT_FALSE(h2.ctx().memory().get_persisted("missing").has_value());
}

TEST(Layout, RightToLeftRowPlacesWidgetsFromTheRightEdge) {
    Harness h(fast());
    Rect a, b;
    h.run([&](Ui& ui) {
        ui.with_layout(Layout::right_to_left(Align::Center), [&](Ui& row) {
            row.set_item_spacing({6, 0});
            a = row.allocate_exact_size({40, 20}, Sense::hover()).first;
            b = row.allocate_exact_size({30, 20}, Sense::hover()).first;
        });
    });
    // The first widget touches the right edge at 800 and starts at 760. The second ends 6 further
    // left, at 754, and starts at 724.
    EXPECT_FLOAT_EQ(a.max.x, 800.0f);
    EXPECT_FLOAT_EQ(a.min.x, 760.0f);
    EXPECT_FLOAT_EQ(b.max.x, 754.0f);
    EXPECT_FLOAT_EQ(b.min.x, 724.0f);
}

TEST(Layout, TopDownAndCentredPlacement) {
    Harness h(fast());
    Rect a, b, c;
    h.run([&](Ui& ui) {
        ui.set_item_spacing({8, 4});
        a = ui.allocate_exact_size({50, 10}, Sense::hover()).first;
        b = ui.allocate_exact_size({50, 10}, Sense::hover()).first;
        ui.with_layout(Layout::centered_and_justified(Direction::TopDown), [&](Ui& inner) {
            c = inner.allocate_exact_size({100, 20}, Sense::hover()).first;
        });
    });
    EXPECT_EQ(a, Rect({0, 0}, {50, 10}));
    // The first widget ends at 10 and the vertical spacing is 4, so this one starts at 14. The
    // horizontal spacing of 8 plays no part in a column.
    EXPECT_EQ(b, Rect({0, 14}, {50, 24}));
    EXPECT_FLOAT_EQ(c.center().x, 400.0f);
}

TEST(Layout, RowsCentreTheirItemsInTheRowHeight) {
    Harness h(fast());
    Rect sized, taller, nested;
    h.run([&](Ui& ui) {
        ui.allocate_ui_with_layout({200, 40}, Layout::left_to_right(Align::Center), [&](Ui& row) {
            sized = row.allocate_exact_size({10, 10}, Sense::hover()).first;
            // Raising the height in the middle of the row affects only what follows: the first
            // item stays at (40 - 10) / 2 = 15, the later ones go to (60 - 10) / 2 = 25.
            row.set_min_height(60);
            taller = row.allocate_exact_size({10, 10}, Sense::hover()).first;
            // A right-to-left part of the row keeps the row's height.
            row.with_layout(Layout::right_to_left(Align::Center), [&](Ui& part) {
                nested = part.allocate_exact_size({10, 10}, Sense::hover()).first;
            });
        });
    });
    EXPECT_FLOAT_EQ(sized.min.y, 15.0f);
    EXPECT_FLOAT_EQ(taller.min.y, 25.0f);
    EXPECT_FLOAT_EQ(nested.min.y, 25.0f);
    EXPECT_FLOAT_EQ(nested.max.x, 800.0f);  // a top-down parent gives its full width
}

TEST(Text, WrappedRowsFollowTheColumnAlignment) {
    Harness h;
    GalleyPtr centred, plain;
    const FontId f = FontId::proportional(13.0f);
    auto draw = [&](Ui& ui) {
        ui.set_max_width(120);
        ui.vertical_centered([&](Ui& c) { c.label("Capture the bus traffic of a device", f); });
    };
    h.run(draw);
    Context& ctx = h.ctx();
    TextLayoutJob job;
    job.text = "Capture the bus traffic of a device";
    job.font = f;
    job.wrap_width = 120;
    plain = ctx.layout(job);
    // Only the alignment differs between the two jobs, so wrapping and total size must agree. In a
    // text 110 wide, a centred row of 70 would start at 20.
    job.row_align = 0.5f;
    centred = ctx.layout(job);
    // With a single row the comparison would say little, as that row alone sets the width of the
    // text.
    ASSERT_GE(plain->rows.size(), 2u);
    EXPECT_EQ(plain->size, centred->size);
    for (size_t i = 0; i < plain->rows.size(); ++i) {
        EXPECT_EQ(plain->rows[i].rect.min.x, 0.0f);
        EXPECT_FLOAT_EQ(centred->rows[i].rect.center().x, centred->size.x * 0.5f);
    }
}

TEST(Painter, SlotsPaintBehindLaterShapes) {
    RecordingSink sink;
    Painter p(&sink, Rect({0, 0}, {100, 100}));
    p.circle_filled({1, 1}, 1, Color32::white());
    {
        // A slot takes its place in the paint order now and gets its shape later, so a background
        // can be sized after its contents are known.
        ShapeSlot outer = p.reserve_slot();
        ShapeSlot inner = p.reserve_slot();
        p.line_segment({0, 0}, {1, 1}, Stroke(1, Color32::white()));
        // The inner slot is filled first, yet the outer one stays behind it: the order of
        // reserving counts, not that of filling.
        inner.add(RectShape{Rect({0, 0}, {5, 5}), {}, Color32::black(), {}, StrokeKind::Inside, 0});
        inner.close();
        outer.add(RectShape{Rect({0, 0}, {9, 9}), {}, Color32::black(), {}, StrokeKind::Inside, 0});
    }
    const auto& e = sink.entries();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<CircleShape>(e[0].shape));
    // The widths tell the slots apart: 9 belongs to the outer and 5 to the inner, both ahead of
    // the line that was painted before either was filled.
    EXPECT_EQ(std::get<RectShape>(e[1].shape).rect.max.x, 9.0f);
    EXPECT_EQ(std::get<RectShape>(e[2].shape).rect.max.x, 5.0f);
    EXPECT_TRUE(std::holds_alternative<LineSegmentShape>(e[3].shape));
}

TEST(Painter, OpacityAndPremultipliedColours) {
    RecordingSink sink;
    Painter p(&sink, Rect::everything());
    p.set_opacity(0.5f);
    p.rect_filled(Rect({0, 0}, {1, 1}), CornerRadius::same(2), Color32::from_rgb(200, 100, 0));
    auto rects = sink.shapes_of<RectShape>();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].fill, Color32::from_premultiplied(100, 50, 0, 128));
    // Converting to premultiplied form scales the colour by its alpha: red 255 at alpha 128
    // becomes 128.
    EXPECT_EQ(Color32::from_rgba_unmultiplied(255, 0, 0, 128),
              Color32::from_premultiplied(128, 0, 0, 128));
    // ImGui gets straight alpha back.
    EXPECT_EQ(Color32::from_premultiplied(128, 0, 0, 128).to_imgui(), 0x800000FFu);
}

TEST(Text, MeasuresWrapsAndElides) {
    Harness h;
    // One frame is run before the context is asked to lay out text outside a frame.
    h.run([](Ui&) {});
    Context& ctx = h.ctx();
    FontId f = FontId::proportional(13.0f);
    auto one = ctx.layout_no_wrap("Capture the bus", f, Color32::white());
    EXPECT_EQ(one->rows.size(), 1u);
    EXPECT_GT(one->size.x, 40.0f);
    // The limit is the measured width of "Capture the bus", so the longer text needs at least a
    // second row.
    auto wrapped =
        ctx.layout_wrapped("Capture the bus traffic now", f, Color32::white(), one->size.x);
    EXPECT_GE(wrapped->rows.size(), 2u);
    EXPECT_LE(wrapped->size.x, one->size.x + 0.01f);
    std::string fit = ctx.fit_text_with_ellipsis("Descriptor of the interface", f, 60.0f);
    EXPECT_TRUE(fit.ends_with("\u2026"));
    EXPECT_LE(ctx.layout_no_wrap(fit, f, Color32::white())->size.x, 60.5f);
    // Text that fits comes back unchanged, without an ellipsis.
    EXPECT_EQ(ctx.fit_text_with_ellipsis("USB", f, 500.0f), "USB");
    // Chinese text wraps between characters.
    auto cjk = ctx.layout_wrapped("捕获设备描述符数据", f, Color32::white(), 40.0f);
    EXPECT_GE(cjk->rows.size(), 2u);
    // No row starts with closing punctuation nor ends with opening punctuation: a width that
    // fits three characters moves the third with "。" and "（" with the character after it.
    const float three = ctx.layout_no_wrap("捕获设", f, Color32::white())->size.x + 0.5f;
    for (std::string_view text : {"捕获设。备描述", "捕获（设备）描"}) {
        auto g = ctx.layout_wrapped(std::string(text), f, Color32::white(), three);
        ASSERT_GE(g->rows.size(), 2u) << text;
        for (const GalleyRow& row : g->rows) {
            // A row's begin and end are offsets into the text's bytes, not character counts, so
            // the UTF-8 punctuation below is compared as whole byte sequences.
            std::string_view r(g->text.data() + row.begin, row.end - row.begin);
            EXPECT_FALSE(r.starts_with("\u3002") || r.starts_with("\uFF09")) << text;
            EXPECT_FALSE(r.ends_with("\uFF08")) << text;
        }
    }
}

TEST(ScrollArea, VirtualRowsLayOutOnlyTheVisibleRows) {
    Harness h(fast());
    RowRange seen;
    float band_top = 0.0f;
    std::optional<double> jump_to;
    auto draw = [&](Ui& ui) {
        ScrollArea area =
            ScrollArea::vertical().max_height(280).auto_shrink(false, false).id_salt("rows");
        if (jump_to) area.vertical_scroll_offset(*jump_to);
        area.show_rows(ui, 28.0f, 1'000'000, [&](Ui& band, RowRange r) {
            seen = r;
            band_top = band.max_rect().min.y;
            for (uint64_t i = r.first; i < r.end; ++i)
                band.allocate_exact_size({100, 28}, Sense::hover());
        });
    };
    h.run(draw);
    EXPECT_EQ(seen.first, 0u);
    // Ten rows of 28 fill the view of 280, and the range reaches one row further. Its end is
    // exclusive.
    EXPECT_EQ(seen.end, 11u);
    // The pointer has to be over the area for the wheel to scroll it.
    h.move_to({50, 50});
    h.run(draw);
    for (int i = 0; i < 10; ++i)
        h.wheel({0, -50});
    h.run(draw);
    h.run(draw);
    // Ten wheel steps of 50 scroll by 500. Seventeen whole rows take 476, so row 17 is the first
    // in view and its top lies 24 above the edge.
    EXPECT_EQ(seen.first, 500u / 28u);
    EXPECT_FLOAT_EQ(band_top, 17 * 28 - 500.0f);  // the first row starts above the view
    // Far down the list the band still starts at the view's top.
    jump_to = 900'000.0 * 28.0 + 10.0;
    h.run(draw);
    // The state is stored under the root region's id joined with the area's salt, so this lookup
    // depends on the area being shown directly in the root.
    auto state =
        h.ctx().memory().get_temp<ScrollState>(Id::make("quarn-root").with(Id::make("rows")));
    ASSERT_TRUE(state.has_value());
    // The offset is 25,200,010. A float this large can only step by 2, so the position is kept and
    // compared as a double.
    EXPECT_DOUBLE_EQ(state->offset_y, *jump_to);
    EXPECT_EQ(seen.first, 900'000u);
    // 900,000 rows take 25,200,000, which leaves 10 of the first visible row above the view. The
    // band's position stays small however far down the list is.
    EXPECT_FLOAT_EQ(band_top, -10.0f);
}

TEST(ScrollArea, FirstShowTakesTheContentSizeAtOnce) {
    Harness h(fast());
    ScrollOutput small, tall;
    Rect after;
    h.run([&](Ui& ui) {
        small = ScrollArea::vertical().id_salt("small").max_height(400).show(ui, [](Ui& c) {
            c.allocate_exact_size({120, 150}, Sense::hover());
        });
        tall = ScrollArea::vertical().id_salt("tall").max_height(300).show(ui, [](Ui& c) {
            c.allocate_exact_size({120, 600}, Sense::hover());
        });
        after = ui.allocate_exact_size({10, 10}, Sense::hover()).first;
    });
    // The content of 150 is below the limit of 400, so the area shrinks to it; the other area's
    // 600 is cut to its limit of 300.
    EXPECT_FLOAT_EQ(small.inner_rect.height(), 150.0f);
    EXPECT_FLOAT_EQ(small.inner_rect.width(), 120.0f);
    EXPECT_FLOAT_EQ(tall.inner_rect.height(), 300.0f);
    // The next widget starts below the visible part, not below the full content of 600.
    EXPECT_FLOAT_EQ(after.min.y, tall.inner_rect.max.y + h.ctx().style()->spacing.item_spacing.y);
}

TEST(ScrollArea, StickToBottomFollowsGrowth) {
    Harness h(fast());
    int rows = 5;
    ScrollOutput out;
    auto draw = [&](Ui& ui) {
        out = ScrollArea::vertical().max_height(100).stick_to_bottom(true).show(ui, [&](Ui& c) {
            c.set_item_spacing({0, 0});
            for (int i = 0; i < rows; ++i)
                c.allocate_exact_size({50, 20}, Sense::hover());
        });
    };
    h.run_frames(2, draw);
    // Five rows of 20 fill the height of 100 exactly, so there is nothing to scroll yet.
    EXPECT_EQ(out.state.offset_y, 0.0);
    EXPECT_FLOAT_EQ(out.inner_size.y, 100.0f);
    rows = 20;
    h.run_frames(3, draw);
    // Twenty rows take 400, and less the view of 100 the bottom is at 300. Reaching it without
    // input shows that the area followed the growth.
    EXPECT_DOUBLE_EQ(out.state.offset_y, 300.0);
}

TEST(Area, FirstShowIsASizingPassThenMeasured) {
    Harness h(fast());
    bool sizing_seen = false;
    auto draw = [&](Ui& ui) {
        Area area(Id::make("popup"));
        area.fixed_pos({10, 10});
        area.show(ui.ctx(), [&](Ui& a) {
            // Gathered over the passes of a frame, so one sizing pass is enough to set it. It is
            // reset before the second frame, which already knows the size.
            sizing_seen |= a.is_sizing_pass();
            a.allocate_exact_size({120, 40}, Sense::hover());
        });
    };
    h.run(draw);
    EXPECT_TRUE(sizing_seen);
    auto st = h.ctx().area_state(Id::make("popup"));
    ASSERT_TRUE(st && st->size);
    EXPECT_EQ(*st->size, Vec2(120, 40));
    sizing_seen = false;
    h.run(draw);
    EXPECT_FALSE(sizing_seen);
}

TEST(Area, TopmostModalKnowsOfACoverFromThePreviousPass) {
    Harness h(fast());
    bool lower_top = false, upper_top = false, show_upper = true;
    auto draw = [&](Ui& ui) {
        Area lower(Id::make("lower"));
        lower.modal(true);
        auto a = lower.begin(ui.ctx());
        // Asked before the upper area has begun, so this pass cannot know of the cover yet. The
        // answer has to come from the pass before.
        lower_top = lower.is_topmost_modal(ui.ctx());
        lower.end(ui.ctx(), *a);
        if (!show_upper) return;
        Area upper(Id::make("upper"));
        upper.modal(true);
        auto b = upper.begin(ui.ctx());
        upper_top = upper.is_topmost_modal(ui.ctx());
        upper.end(ui.ctx(), *b);
    };
    h.run(draw);
    // The first frame only records that there are two modals; in this one the lower area can see
    // that it was covered.
    h.run(draw);
    EXPECT_FALSE(lower_top);  // drawn first, but covered in the previous pass
    EXPECT_TRUE(upper_top);
    show_upper = false;
    h.run(draw);  // the cover is gone from this pass on; known from the next
    h.run(draw);
    EXPECT_TRUE(lower_top);
}

TEST(Accessibility, RecorderKeepsKindsNamesStatesAndEvents) {
    Harness h(fast());
    // Switched on before the first frame, so that the frame's widgets are recorded.
    h.ctx().accessibility().set_active(true);
    Id button_id;
    auto draw = [&](Ui& ui) {
        Response r = button(ui, nullptr);
        button_id = r.id;
        r.widget_info([] {
            WidgetInfo w = WidgetInfo::labeled(WidgetKind::Button, true, "Open");
            w.selected = true;
            return w;
        });
    };
    h.run(draw);
    const AccessNode* node = h.ctx().accessibility().node(button_id);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->info.label, "Open");
    EXPECT_EQ(node->info.selected, true);
    // The node is not used after this point; the click runs new frames, which record the widgets
    // again.
    h.click_at({10, 10}, draw);
    ASSERT_EQ(h.last_output().access_events.size(), 1u);
    EXPECT_EQ(h.last_output().access_events[0].kind, AccessEventKind::Clicked);
}

TEST(Spinner, RotatingArcInTheTextColourRepaintsOnlyWhileShown) {
    Harness h(fast());
    RecordingSink sink;
    bool show = true;
    Response r;
    auto draw = [&](Ui& ui) {
        sink.clear();
        ui.painter() = Painter(&sink, ui.clip_rect());
        if (show) r = spinner(ui, 20.0f);
    };
    const FrameOutput& out = h.run(draw);
    EXPECT_EQ(r.rect.size(), Vec2(20, 20));
    ASSERT_TRUE(out.repaint_after.has_value());
    EXPECT_EQ(*out.repaint_after, 0.0);
    auto paths = sink.shapes_of<PathShape>();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_FALSE(paths[0].closed);
    EXPECT_EQ(paths[0].stroke.color, h.ctx().style()->visuals.text_color());
    // The arc's points lie on a circle of radius 8 around the centre, inside the half width of 10.
    for (Vec2 p : paths[0].points)
        EXPECT_NEAR((p - r.rect.center()).length(), 8.0f, 0.01f);
    // Copied out, because the next pass clears the sink.
    const Vec2 first = paths[0].points.front();
    h.advance_time(0.25);
    h.run(draw);
    // On a radius of 8, a distance above 5 means the arc turned by more than about 36 degrees in
    // the quarter second.
    EXPECT_GT((sink.shapes_of<PathShape>()[0].points.front() - first).length(), 5.0f);
    // Gone, or out of view: nothing is painted and no frame is asked for.
    show = false;
    EXPECT_FALSE(h.run(draw).repaint_after.has_value());
    show = true;
    auto hidden = [&](Ui& ui) {
        sink.clear();
        ui.painter() = Painter(&sink, ui.clip_rect());
        // Pushes the spinner far below the clip, so it still takes up space but must neither paint
        // nor ask for a frame.
        ui.add_space(5000.0f);
        r = spinner(ui);
    };
    EXPECT_FALSE(h.run(hidden).repaint_after.has_value());
    EXPECT_TRUE(sink.entries().empty());
    // Called without a size, the spinner takes its height from the style.
    EXPECT_EQ(r.rect.height(), h.ctx().style()->spacing.interact_size.y);
}

TEST(Repaint, HandleFromAnotherThreadWakesTheHost) {
    Harness h(fast());
    // Atomic, because the waker may run on the thread that makes the request.
    std::atomic<int> woken{0};
    h.ctx().set_repaint_waker([&] { ++woken; });
    RepaintHandle handle = h.ctx().repaint_handle();
    // The handle is copied into the thread, which therefore never touches the context directly.
    std::thread t([handle] { handle.request_repaint_after(5.0); });
    t.join();
    // The host is woken right away although the frame is due only in 5 s, so that it can shorten
    // its wait.
    EXPECT_EQ(woken.load(), 1);
    auto due = h.ctx().repaint_due_in(0);
    ASSERT_TRUE(due);
    // Leaves up to a second for the time that passes between the request and this check.
    EXPECT_GT(*due, 4.0);
    // Running a frame uses up the pending request, so none is due afterwards.
    h.run([](Ui&) {});
    EXPECT_FALSE(h.ctx().repaint_due_in(0).has_value());
}

}  // namespace
}  // namespace quarn
