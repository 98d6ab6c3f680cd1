// The switch checkbox.
#include <gtest/gtest.h>

#include "quarn/animation/drawing.hpp"
#include "quarn/components/checkbox.hpp"
#include "support.hpp"

namespace quarn {
namespace {

// What one pass painted for a checkbox. The shapes are held by value, so a result stays usable
// after later passes.
struct Drawn {
    Response response;
    Rect track;
    CircleShape knob;
};

// Must be called right after the pass of interest and with a single checkbox in it, since it takes
// the first shapes in the sink. Missing shapes leave the defaults, so a check fails on its values
// instead of an index going out of range.
Drawn read(test::Kit& kit, const Response& r) {
    Drawn d{r, {}, {}};
    auto rects = kit.sink().shapes_of<RectShape>();
    auto circles = kit.sink().shapes_of<CircleShape>();
    if (!rects.empty()) d.track = rects.front().rect;
    if (circles.size() >= 2) d.knob = circles[1];  // the shadow disc comes first
    return d;
}

TEST(Checkbox, SizesByLabelAndDensityWithTheTrackCentred) {
    for (bool comfortable : {true, false}) {
        Theme theme = dark_theme_defaults();
        theme.comfortable = comfortable;
        test::Kit kit(theme);
        bool on = false;
        Response shown, hidden, empty;
        kit.run([&](Ui& ui) {
            shown = checkbox({on, "Arm automatic stop trigger", true}, ui);
            hidden = checkbox({on, "Arm automatic stop trigger", false}, ui);
            empty = checkbox({on, "", true}, ui);
        });
        const float height = comfortable ? 28.0f : 24.0f;
        EXPECT_EQ(hidden.rect.size(), Vec2(32, height));
        EXPECT_EQ(empty.rect.size(), Vec2(32, height));
        auto texts = kit.sink().shapes_of<TextShape>();
        ASSERT_EQ(texts.size(), 1u);  // only the shown label is drawn
        // 40 is the 32 wide track and a gap of 8. Without a painted label the gap goes too, which
        // leaves the 32 expected above.
        EXPECT_FLOAT_EQ(shown.rect.width(), texts[0].galley->size.x + 40.0f);
        EXPECT_FLOAT_EQ(texts[0].pos.x, shown.rect.min.x + 40.0f);
        auto rects = kit.sink().shapes_of<RectShape>();
        // One track for each of the three checkboxes in drawing order, so rects[0] belongs to
        // shown.
        ASSERT_EQ(rects.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(rects[i].rect.size(), Vec2(32, 18));
            // 9 is half the track's height of 18, which makes its ends round.
            EXPECT_EQ(rects[i].corner_radius, CornerRadius::same(9));
        }
        EXPECT_FLOAT_EQ(rects[0].rect.center().y, shown.rect.center().y);
        EXPECT_FLOAT_EQ(rects[0].rect.min.x, shown.rect.min.x);
        const Color32 off = mix_colors(theme.surface, theme.border, 0.72f);
        EXPECT_EQ(rects[0].fill, off);
    }
}

TEST(Checkbox, ToggleAnimatesTheKnobAndReportsChangedOnce) {
    test::Kit kit;
    bool on = false;
    Response r;
    auto draw = [&](Ui& ui) { r = checkbox({on, "Stop on any USB error", true}, ui); };
    kit.run(draw);
    // 16 is half the track's width, so the pointer lands on the track and not on the label.
    const Vec2 centre = r.rect.min + Vec2(16, r.rect.height() * 0.5f);
    kit.h().move_to(centre);
    kit.h().press();
    kit.run(draw);
    Drawn held = read(kit, r);
    EXPECT_EQ(held.knob.radius, 6.0f);  // held down
    // The press alone changes the knob but not the value; the value flips in the pass that sees
    // the release.
    EXPECT_FALSE(on);
    kit.h().release();
    kit.run(draw);
    Drawn toggled = read(kit, r);
    EXPECT_TRUE(on);
    EXPECT_TRUE(r.changed);
    // In the toggling pass the knob is still at the off end, 9 from the left. It settles 9 from
    // the right, a way of 32 - 18 = 14.
    EXPECT_FLOAT_EQ(toggled.knob.center.x, toggled.track.min.x + 9.0f);
    // The click is announced with the new value.
    const auto& events = kit.h().last_output().access_events;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, AccessEventKind::Clicked);
    EXPECT_EQ(events[0].info.kind, WidgetKind::Checkbox);
    EXPECT_EQ(events[0].info.selected, true);
    EXPECT_EQ(events[0].info.label, "Stop on any USB error");

    kit.run(draw);
    // changed is true for the toggling pass alone, while the value itself stays on.
    EXPECT_FALSE(r.changed);
    EXPECT_TRUE(on);
    EXPECT_EQ(read(kit, r).knob.radius, 7.0f);  // released
    // Enough time for the slide to end; the knob's position and the accent fill are checked after
    // it.
    kit.h().advance_time(0.16);
    kit.run(draw);
    Drawn settled = read(kit, r);
    EXPECT_FLOAT_EQ(settled.knob.center.x, settled.track.max.x - 9.0f);
    EXPECT_EQ(kit.sink().shapes_of<RectShape>()[0].fill, kit.theme().accent);
    // Idle: nothing moves any more, so nothing asks for a frame.
    EXPECT_FALSE(kit.run(draw).repaint_after.has_value());

    // Keyboard activation toggles back.
    r.request_focus();
    // With the focus requested, one key tap and one pass are enough to toggle; no pointer press is
    // involved.
    kit.h().tap_key(Key::Space);
    kit.run(draw);
    EXPECT_FALSE(on);
    EXPECT_TRUE(r.changed);
}

TEST(Checkbox, HiddenLabelIsTheTooltipAndStillTheName) {
    test::Kit kit;
    kit.ctx().accessibility().set_active(true);
    bool on = true;
    Response r;
    auto draw = [&](Ui& ui) { r = checkbox({on, "Follow newest", false}, ui); };
    kit.run(draw);
    const AccessNode* node = kit.ctx().accessibility().node(r.id);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->info.label, "Follow newest");
    EXPECT_EQ(node->info.selected, true);
    // The pass after the move lets the hover begin before the clock is advanced. The 0.5 then
    // exceeds the delay of 0.45 that the hover text test waits for.
    kit.h().move_to(r.rect.center());
    kit.run(draw);
    kit.h().advance_time(0.5);
    kit.run(draw);
    // The area's state exists once the tooltip has been shown, so this proves that it appeared,
    // not what it says.
    EXPECT_TRUE(kit.ctx().area_state(Id::make("quarn-tooltip")).has_value());
}

}  // namespace
}  // namespace quarn
