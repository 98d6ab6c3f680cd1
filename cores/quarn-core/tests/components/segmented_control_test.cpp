// The segmented control: natural and squeezed widths with "…", the keys, clicks and focus,
// and the shared one-line text helpers.
#include "quarn/components/segmented_control.hpp"

#include <gtest/gtest.h>

#include "inputs_test_support.hpp"
#include "quarn/components/text_line.hpp"

namespace quarn {
namespace {

using inputs_test::Bench;

// A segmented control in a region of a given width, with the ids needed to find its segments
// again. The draw closure captures this, so the object must not move. Choice and the flags are
// read anew in each pass, so a test sets them and then runs.
struct Control {
    explicit Control(std::vector<SegmentItem> list, float avail = 600.0f) : items(std::move(list)) {
        spec.id = Id::make("mode");
        draw = b.wrap(
            [this](Ui& ui) {
                if (disabled) {
                    ui.add_enabled_ui(false, [&](Ui& c) { body(c); });
                } else {
                    body(ui);
                }
            },
            avail);
        b.h.run(draw);
    }
    void body(Ui& ui) {
        // Rebuilt in each pass from the Ui that is really drawn in, because the disabled branch
        // hands over a child Ui. The path has to match the one the control uses, or segment_rect
        // finds no response.
        group = ui.id().with(spec.id).with("segments");
        response = segmented_control(spec, ui, choice, items);
        // The response tells only about the latest pass. This flag stays set over several passes
        // until a test resets it.
        changed = changed || response.changed;
    }
    Id segment(size_t i) const { return group.with("seg").with(static_cast<uint64_t>(i)); }
    Rect segment_rect(size_t i) {
        // The rectangle from the last pass, or Rect::nothing() if the segment wasn't drawn.
        auto r = b.h.ctx().read_response(segment(i));
        return r ? r->rect : Rect::nothing();
    }
    void run() { b.h.run(draw); }
    void key(Key k) {
        b.h.tap_key(k);
        run();
    }

    Bench b;
    std::vector<SegmentItem> items;
    SegmentedSpec spec;
    size_t choice = 0;
    Response response;
    Id group;
    bool changed = false;
    bool disabled = false;
    testing::UiFn draw;
};

std::vector<SegmentItem> three() {
    return {{.label = "Paired"}, {.label = "Raw URBs"}, {.label = "Timeline"}};
}

TEST(SegmentedControl, NoItemsDrawOnlyTheTrack) {
    Control c({});
    // The 4 points are what the track needs by itself. It takes no clicks, and the single
    // rectangle means that no pill is drawn.
    EXPECT_FLOAT_EQ(c.response.rect.width(), 4.0f);
    EXPECT_FALSE(c.response.sense.senses_click());
    EXPECT_EQ(inputs_test::rects(c.b.sink).size(), 1u);
}

TEST(SegmentedControl, SqueezedSegmentsShrinkInProportionAndEndInAnEllipsis) {
    Control natural(three());
    const float total = natural.response.rect.width();
    const float w0 = natural.segment_rect(0).width(), w1 = natural.segment_rect(1).width();
    natural.run();
    for (const std::string& t : inputs_test::texts(natural.b.sink))
        EXPECT_EQ(t.find("\u2026"), std::string::npos) << t;

    Control squeezed(three());
    // Sixty percent of the natural width, so the labels can't all fit whole.
    squeezed.spec.width = total * 0.6f;
    squeezed.run();
    squeezed.run();
    EXPECT_FLOAT_EQ(squeezed.response.rect.width(), total * 0.6f);
    // The segments shrink by a common factor, which keeps the ratio of their widths.
    EXPECT_NEAR(squeezed.segment_rect(0).width() / squeezed.segment_rect(1).width(), w0 / w1, 1e-4);
    // Counts labels that kept at least one letter: "…" is three bytes in UTF-8, so a size above 3
    // rules out an ellipsis standing alone.
    int shortened = 0;
    for (const std::string& t : inputs_test::texts(squeezed.b.sink))
        shortened += t.size() > 3 && t.ends_with("\u2026");
    EXPECT_GE(shortened, 2);

    Control tiny(three());
    // Less the track's own 4 points, 16 remain for three segments, a little over 5 each. No letter
    // fits beside the ellipsis, yet the ellipsis is still drawn.
    tiny.spec.width = 20.0f;
    tiny.run();
    tiny.run();
    for (const std::string& t : inputs_test::texts(tiny.b.sink))
        EXPECT_EQ(t, "\u2026");
}

TEST(SegmentedControl, KeysWrapSkipDisabledAndNeedTheFocus) {
    // Only indices 1, 3 and 4 can be chosen, with a disabled item at the start and another in the
    // middle.
    Control c({{.label = "A", .enabled = false},
               {.label = "B"},
               {.label = "C", .enabled = false},
               {.label = "D"},
               {.label = "E"}});
    c.choice = 1;
    c.key(Key::ArrowLeft);  // no focus: nothing
    EXPECT_EQ(c.choice, 1u);
    // The click lands on the segment already chosen, so it gives the focus without changing the
    // choice.
    c.b.h.click_at(c.segment_rect(1).center(), c.draw);
    ASSERT_TRUE(c.b.h.ctx().has_focus(c.segment(1)));
    c.changed = false;
    c.key(Key::ArrowLeft);  // the first enabled wraps to the last enabled
    EXPECT_EQ(c.choice, 4u);
    EXPECT_TRUE(c.changed);
    // The focus moves along with the choice; otherwise the next arrow key wouldn't reach the
    // control.
    EXPECT_TRUE(c.b.h.ctx().has_focus(c.segment(4)));
    // From 4 the step wraps past the end and over the disabled 0 to 1.
    c.key(Key::ArrowRight);
    EXPECT_EQ(c.choice, 1u);
    c.key(Key::ArrowRight);  // C is skipped
    EXPECT_EQ(c.choice, 3u);
    c.key(Key::End);
    EXPECT_EQ(c.choice, 4u);
    // Home means the first enabled segment, so 1 and not 0.
    c.key(Key::Home);
    EXPECT_EQ(c.choice, 1u);
    c.disabled = true;
    c.run();
    // The choice is 1, so End would move it to 4 if a disabled control still took keys.
    c.key(Key::End);
    EXPECT_EQ(c.choice, 1u);
}

TEST(SegmentedControl, ClicksChooseOnlyEnabledNewSegments) {
    Control c({{.label = "A"}, {.label = "B", .enabled = false}, {.label = "C"}});
    c.b.h.click_at(c.segment_rect(0).center(), c.draw);
    EXPECT_FALSE(c.changed);  // already chosen
    c.b.h.click_at(c.segment_rect(1).center(), c.draw);
    EXPECT_EQ(c.choice, 0u);
    // The flag hasn't been reset since the start, so this covers the click on the chosen segment
    // and the one on the disabled segment.
    EXPECT_FALSE(c.changed);
    c.b.h.click_at(c.segment_rect(2).center(), c.draw);
    EXPECT_EQ(c.choice, 2u);
    EXPECT_TRUE(c.changed);
}

TEST(SegmentedControl, WithoutKeepFocusAPointerClickLeavesNoRing) {
    Control c(three());
    // With this off, a pointer click still chooses but gives the focus up again.
    c.spec.keep_focus = false;
    c.run();
    c.b.h.click_at(c.segment_rect(1).center(), c.draw);
    EXPECT_EQ(c.choice, 1u);
    EXPECT_FALSE(c.b.h.ctx().focused().has_value());
    c.run();
    // The ring is recognised by its stroke width of 1.5.
    for (const RectShape& r : inputs_test::rects(c.b.sink))
        EXPECT_NE(r.stroke.width, 1.5f);  // no focus ring
    // The keyboard still activates and keeps the focus.
    c.b.h.tap_key(Key::Tab);
    c.run();
    // With nothing focused, Tab goes to the first segment although the second is the chosen one,
    // so the Space below has a choice to change.
    ASSERT_TRUE(c.b.h.ctx().has_focus(c.segment(0)));
    c.key(Key::Space);
    EXPECT_EQ(c.choice, 0u);
    c.run();
    // keep_focus is still off here: it affects pointer clicks, not activation by key.
    EXPECT_TRUE(c.b.h.ctx().has_focus(c.segment(0)));
    bool ring = false;
    for (const RectShape& r : inputs_test::rects(c.b.sink))
        ring = ring || (r.stroke.width == 1.5f && r.stroke.color == c.b.theme().accent);
    EXPECT_TRUE(ring);
}

TEST(SegmentedControl, AChoiceBeyondTheItemsShowsNoPill) {
    Control c(three());
    // Valid indices are 0 to 2. No segment counts as chosen, so every label has the muted colour.
    c.choice = 9;
    c.run();
    for (const TextShape& t : c.b.sink.shapes_of<TextShape>())
        EXPECT_EQ(t.override_color, c.b.theme().text_muted);
}

TEST(TextLine, FitsTheLongestPrefixWithAnEllipsis) {
    testing::Harness h;
    h.run([&](Ui& ui) {
        Context& ctx = ui.ctx();
        const FontId font = FontId::proportional(12.5f);
        const std::string text = "Descriptors";
        const float whole = measure_text(ctx, text, font)->size.x;
        // A limit exactly equal to the text's width still counts as fitting.
        FittedText f = fit_text_with_ellipsis(ctx, text, font, whole);
        EXPECT_FALSE(f.shortened);
        EXPECT_EQ(f.galley->text, text);
        f = fit_text_with_ellipsis(ctx, text, font, whole * 0.6f);
        EXPECT_TRUE(f.shortened);
        ASSERT_TRUE(f.galley->text.ends_with("\u2026"));
        EXPECT_LE(f.galley->size.x, whole * 0.6f + 0.5f);
        // One more character would not fit.
        const std::string prefix = f.galley->text.substr(0, f.galley->text.size() - 3);
        // The prefix is the result without the three bytes of "…". The text is ASCII, so one more
        // byte is one more character: a prefix "Desc" would give "Descr…". That this is too wide
        // shows the prefix was the longest possible.
        const std::string longer = text.substr(0, prefix.size() + 1) + "\u2026";
        EXPECT_GT(measure_text(ctx, longer, font)->size.x, whole * 0.6f + 0.5f);
        // Not even the ellipsis fits into one point; it is returned all the same, never an empty
        // text.
        f = fit_text_with_ellipsis(ctx, text, font, 1.0f);
        EXPECT_EQ(f.galley->text, "\u2026");
        // Whole characters only: no broken UTF-8 in a shortened Chinese label.
        f = fit_text_with_ellipsis(ctx, "\u63CF\u8FF0\u7B26\u6811", font, 30.0f);
        EXPECT_TRUE(f.galley->text == "\u2026" || f.galley->text.ends_with("\u2026"));
        // These bytes are U+FFFD, the replacement character. Each character of the label takes
        // three bytes, so a cut by bytes could fall inside one.
        EXPECT_EQ(f.galley->text.find("\xEF\xBF\xBD"), std::string::npos);
    });
}

}  // namespace
}  // namespace quarn
