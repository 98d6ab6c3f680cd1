// Divider, vertical separator, key/value rows and the status timeout.
#include <gtest/gtest.h>
#include <chrono>

#include "quarn/components/divider.hpp"
#include "quarn/components/kv_row.hpp"
#include "quarn/components/status_bar.hpp"
#include "support.hpp"

namespace quarn {
namespace {

// Room and painting are checked apart: the second separator sits 5000 points down, outside the
// view, so it paints no line, yet its response must still measure 13 by 18. Layout therefore does
// not shift when a separator scrolls out of sight.
TEST(Divider, HairlineAcrossTheWidthAndSeparatorAlwaysTakesItsRoom) {
    test::Kit kit;
    Response sep, hidden_sep;
    kit.run([&](Ui& ui) {
        ui.set_max_width(300);
        divider(ui);
        sep = vertical_separator(ui);
        ui.add_space(5000.0f);
        hidden_sep = vertical_separator(ui);
    });
    auto lines = kit.sink().shapes_of<LineSegmentShape>();
    ASSERT_EQ(lines.size(), 2u);  // the separator out of view draws nothing
    // A stroke 1 wide centred on y = 0.5 covers exactly 0 to 1, so the hairline fills one row of
    // points instead of straddling two.
    EXPECT_EQ(lines[0].a, Vec2(0, 0.5f));
    EXPECT_EQ(lines[0].b, Vec2(300, 0.5f));
    EXPECT_EQ(lines[0].stroke, Stroke(1.0f, kit.theme().border.linear_multiply(0.55f)));
    EXPECT_EQ(sep.rect.size(), Vec2(13, 18));
    // 6.5 is the middle of the 13 wide room, and the line stops 1 short at both ends, which leaves
    // 16 of the 18 points painted.
    EXPECT_EQ(lines[1].a, Vec2(6.5f, sep.rect.min.y + 1));
    EXPECT_EQ(lines[1].b, Vec2(6.5f, sep.rect.max.y - 1));
    EXPECT_EQ(lines[1].stroke, Stroke(1.0f, kit.theme().border));
    EXPECT_EQ(hidden_sep.rect.size(), Vec2(13, 18));
    EXPECT_FALSE(hidden_sep.sense.senses_click());
}

TEST(KvRow, HeightByDensityLabelLeftValueRightAndDivider) {
    for (bool comfortable : {true, false}) {
        Theme theme = light_theme_defaults();
        theme.comfortable = comfortable;
        test::Kit kit(theme);
        Response plain, with_divider;
        kit.run([&](Ui& ui) {
            ui.set_max_width(320);
            plain =
                ui.scope([&](Ui& s) { kv_row(s, "Endpoint", "0x81 IN", true, false); }).response;
            with_divider =
                ui.scope([&](Ui& s) { kv_row(s, "Length", "64 bytes", false, true); }).response;
        });
        const float h = comfortable ? 30.0f : 26.0f;
        EXPECT_FLOAT_EQ(plain.rect.height(), h);
        // The divider adds its point below the row instead of taking it from the row: 31 when
        // comfortable, 27 when not.
        EXPECT_FLOAT_EQ(with_divider.rect.height(), h + 1.0f);
        auto texts = kit.sink().shapes_of<TextShape>();
        // Each row paints its label and then its value, so indexes 0 and 1 belong to the first row
        // and 2 and 3 to the second.
        ASSERT_EQ(texts.size(), 4u);
        EXPECT_FLOAT_EQ(texts[0].pos.x, 0.0f);
        EXPECT_EQ(texts[0].galley->color, theme.text_muted);
        // Right alignment is checked on the text's right edge, since its left edge depends on the
        // measured width.
        EXPECT_FLOAT_EQ(texts[1].pos.x + texts[1].galley->size.x, 320.0f);
        EXPECT_EQ(texts[1].galley->color, theme.text);
        EXPECT_EQ(texts[1].galley->font.family, FontFamily::monospace());
        EXPECT_EQ(texts[3].galley->font.family, FontFamily::proportional());
        // Vertically centred in the row.
        EXPECT_NEAR(texts[0].pos.y + texts[0].galley->size.y * 0.5f, plain.rect.center().y, 0.01);
        auto lines = kit.sink().shapes_of<LineSegmentShape>();
        ASSERT_EQ(lines.size(), 1u);
        // The line runs through the middle of the extra point, half a point above the row's bottom
        // edge.
        EXPECT_FLOAT_EQ(lines[0].a.y, with_divider.rect.max.y - 0.5f);
        EXPECT_EQ(lines[0].stroke.color, theme.border.linear_multiply(0.75f));
    }
}

TEST(StatusTimeout, ExpiresFiveSecondsAfterTheFirstPassOfTheSameTexts) {
    test::Kit kit(dark_theme_defaults(), false);
    StatusTimeout state;
    std::optional<StatusMessage> message = StatusMessage{"Saved", "session.kvane"};
    bool expired = false;
    double now = 0.0;
    auto draw = [&](Ui& ui) {
        // The time is taken from inside the pass, so the deadlines below are compared with the
        // clock that status_timeout itself saw.
        now = ui.ctx().input().time;
        expired = status_timeout(state, ui.ctx(), message);
    };
    // The repaint is due on the real clock, which moves on while a pass runs: the frame's
    // due time may be short of the scripted remainder by as long as the run took.
    auto run_timed = [&](auto&& fn, double& took) -> const FrameOutput& {
        const auto before = std::chrono::steady_clock::now();
        const FrameOutput& out = kit.run(fn);
        took = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        return out;
    };
    auto expect_due = [](const FrameOutput& out, double remaining, double took, double later) {
        // A failed ASSERT leaves this lambda alone: it guards the dereferences below, while the
        // test itself carries on.
        ASSERT_TRUE(out.repaint_after.has_value()) << later;
        EXPECT_LE(*out.repaint_after, remaining + 1e-3) << later;
        // With 4 seconds remaining and a run that took 0.002, anything from 3.997 to 4.001 is
        // accepted.
        EXPECT_GE(*out.repaint_after, remaining - took - 1e-3) << later;
    };
    double took = 0.0;
    kit.h().advance_time(1.0);
    const FrameOutput& first = run_timed(draw, took);
    const double start = now;
    EXPECT_FALSE(expired);
    expect_due(first, 5.0, took, 0.0);
    ASSERT_TRUE(state.current.has_value());
    EXPECT_EQ(state.current->expires_at, start + 5.0);
    for (double later : {1.0, 4.0, 4.99}) {
        // Each step is the difference to a target counted from the start, so the steps do not add
        // up their errors. Drawing the same texts again must leave the deadline where the first
        // pass put it.
        kit.h().advance_time(start + later - kit.h().time());
        const FrameOutput& out = run_timed(draw, took);
        EXPECT_FALSE(expired) << later;
        expect_due(out, start + 5.0 - now, took, later);
    }
    // The clock is moved to the deadline itself, which already counts as expired.
    kit.h().advance_time(start + 5.0 - kit.h().time());
    kit.run(draw);
    EXPECT_TRUE(expired);

    // A changed second text restarts the five seconds.
    message = StatusMessage{"Saved", "other.kvane"};
    // The first text is still "Saved", so a comparison that looked at it alone would miss the
    // change and leave the message expired.
    kit.run(draw);
    EXPECT_FALSE(expired);
    EXPECT_EQ(state.current->expires_at, now + 5.0);
    EXPECT_EQ(state.current->text, "other.kvane");
    // No message empties the state and asks nothing; the old one again starts afresh.
    message.reset();
    const FrameOutput& none = kit.run(draw);
    EXPECT_FALSE(expired);
    EXPECT_FALSE(state.current.has_value());
    EXPECT_FALSE(none.repaint_after.has_value());
    // These texts were shown before, but the empty pass in between dropped their state, so they
    // get a full five seconds from this pass and not the old deadline.
    message = StatusMessage{"Saved", "session.kvane"};
    kit.run(draw);
    EXPECT_EQ(state.current->expires_at, now + 5.0);
}

}  // namespace
}  // namespace quarn
