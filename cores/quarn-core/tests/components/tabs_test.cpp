// The tabs: widths (natural, squeezed, full width), the clamp of `selected`, badges, the keys
// and the selected state each tab announces.
#include "quarn/components/tabs.hpp"

#include <gtest/gtest.h>

#include "inputs_test_support.hpp"

namespace quarn {
namespace {

using inputs_test::Bench;

// Draws a tab strip on a Bench and checks widths, selection, badges, keys and announcements from
// what the passes leave behind. Strip owns the items, the spec and the selected index, and
// rebuilds the spec's items on each pass. The tab ids derive from the strip's id, which is known
// only once a pass has run, so rects and clicks need an earlier run. The changed flag is kept
// across passes until a test resets it.
struct Strip {
    explicit Strip(std::vector<TabItem> list, float avail = 600.0f) : items(std::move(list)) {
        spec.id = Id::make("views");
        // The spec points at a member and the draw function captures this object, so a Strip must
        // stay where it was constructed.
        spec.selected = &selected;
        draw = b.wrap(
            [this](Ui& ui) {
                spec.items = items;
                strip = ui.id().with(spec.id);
                response = tabs(spec, ui);
                // Latched, because a change is reported in one pass and a later pass would
                // otherwise hide it.
                changed = changed || response.changed;
            },
            avail);
    }
    Id tab(size_t i) const { return strip.with(static_cast<uint64_t>(i)); }
    Rect tab_rect(size_t i) {
        // A tab that has not been drawn has no response, and the caller gets the empty rect
        // instead.
        auto r = b.h.ctx().read_response(tab(i));
        return r ? r->rect : Rect::nothing();
    }
    void run() { b.h.run(draw); }
    void key(Key k) {
        // The key is only queued here; the run that follows lets the tabs read it.
        b.h.tap_key(k);
        run();
    }

    Bench b;
    std::vector<TabItem> items;
    TabsSpec spec;
    size_t selected = 0;
    Id strip;
    Response response;
    bool changed = false;
    testing::UiFn draw;
};

std::vector<TabItem> three() {
    return {{.label = "Decoded"}, {.badge_text = "12", .label = "Hex"}, {.label = "Notes"}};
}

TEST(Tabs, FullWidthPillTabsShareTheStripEqually) {
    Strip s(three(), 300.0f);
    s.spec.full_width = true;
    s.run();
    s.run();
    EXPECT_FLOAT_EQ(s.response.rect.width(), 300.0f);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(s.tab_rect(i).width(), (300.0f - 4.0f - 4.0f) / 3.0f, 1e-3) << i;
    EXPECT_NEAR(s.tab_rect(1).min.x - s.tab_rect(0).max.x, 2.0f, 1e-3);
}

TEST(Tabs, NaturalWidthsShrinkInProportionWhenTheRoomIsShort) {
    Strip wide(three());
    wide.run();
    wide.run();
    // The natural proportion, taken as a reference: squeezing must keep it even though tabs then
    // fall below the 52 they otherwise have at least.
    const float ratio = wide.tab_rect(0).width() / wide.tab_rect(2).width();
    EXPECT_GE(wide.tab_rect(0).width(), 52.0f);
    Strip narrow(three(), 100.0f);
    narrow.run();
    narrow.run();
    EXPECT_FLOAT_EQ(narrow.response.rect.width(), 100.0f);
    EXPECT_NEAR(narrow.tab_rect(0).width() / narrow.tab_rect(2).width(), ratio, 1e-4);
    EXPECT_LT(narrow.tab_rect(0).width(), 52.0f);
}

TEST(Tabs, SelectedBeyondTheLastIsClampedWithoutAChange) {
    Strip s(three());
    // Past the last index, so it is pulled back to 2. This is a correction and not a user's
    // choice, hence no change is reported.
    s.selected = 7;
    s.run();
    EXPECT_EQ(s.selected, 2u);
    EXPECT_FALSE(s.changed);
    Strip none({});
    none.selected = 4;
    none.run();
    EXPECT_EQ(none.selected, 4u);  // no items: untouched
    EXPECT_FLOAT_EQ(none.response.rect.width(), 0.0f);
}

TEST(Tabs, ABadgeThatDoesNotFitIsNotDrawn) {
    std::vector<TabItem> items = {{.badge_text = "1,234,567", .label = "Transfers"},
                                  {.badge_text = "3", .label = "Errors"}};
    Strip fits(items);
    fits.run();
    auto t = inputs_test::texts(fits.b.sink);
    EXPECT_NE(std::find(t.begin(), t.end(), "1,234,567"), t.end());
    // With 120 points for both tabs the long badge no longer fits beside its label; the badge
    // gives way first.
    Strip squeezed(items, 120.0f);
    squeezed.run();
    t = inputs_test::texts(squeezed.b.sink);
    EXPECT_EQ(std::find(t.begin(), t.end(), "1,234,567"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "Transfers"), t.end());  // the label still is
}

TEST(Tabs, KeysMoveThroughEnabledTabsOnceOneHasFocus) {
    Strip s({{.label = "A"}, {.label = "B", .enabled = false}, {.label = "C"}, {.label = "D"}});
    s.run();
    s.key(Key::ArrowRight);
    EXPECT_EQ(s.selected, 0u);  // nothing has focus
    // The click gives the tab keyboard focus, without which the arrow key above did nothing.
    s.b.h.click_at(s.tab_rect(0).center(), s.draw);
    s.changed = false;
    s.key(Key::ArrowRight);
    EXPECT_EQ(s.selected, 2u);  // B is skipped
    EXPECT_TRUE(s.changed);
    EXPECT_TRUE(s.b.h.ctx().has_focus(s.tab(2)));
    s.key(Key::End);
    EXPECT_EQ(s.selected, 3u);
    s.key(Key::ArrowRight);
    // The arrows wrap around at both ends: right from 3 to 0, and left from 0 back to 3.
    EXPECT_EQ(s.selected, 0u);
    s.key(Key::ArrowLeft);
    EXPECT_EQ(s.selected, 3u);
    s.key(Key::Home);
    EXPECT_EQ(s.selected, 0u);
}

TEST(Tabs, ReadTabKeyStartsAtTheFirstWhenTheCurrentIsNotEnabled) {
    // The indices of the enabled tabs; 1 is missing and so stands for a disabled current tab.
    const std::vector<size_t> E = {0, 2, 3};
    struct Case {
        Key key;
        std::optional<size_t> current;
        std::optional<size_t> expected;
    };
    // A current tab that is disabled or absent counts as the first enabled one: right from there
    // gives 2, and left wraps to 3. The Tab key is not handled and gives nothing.
    const Case cases[] = {
        {Key::ArrowRight, 1, 2}, {Key::ArrowLeft, 1, 3}, {Key::ArrowRight, std::nullopt, 2},
        {Key::Home, 3, 0},       {Key::End, 0, 3},       {Key::Tab, 0, std::nullopt}};
    for (const Case& c : cases) {
        testing::Harness h;
        std::optional<size_t> got;
        h.tap_key(c.key);
        h.run([&](Ui& ui) { got = read_tab_key(ui.ctx(), E, c.current); });
        EXPECT_EQ(got, c.expected);
    }
}

TEST(Tabs, AClickedTabAnnouncesItsOldStateThenItsNewOne) {
    Strip s(three());
    s.b.h.ctx().accessibility().set_active(true);
    s.run();
    s.b.h.move_to(s.tab_rect(2).center());
    s.b.h.press();
    s.run();
    s.b.h.release();
    s.run();
    EXPECT_EQ(s.selected, 2u);
    EXPECT_TRUE(s.changed);
    bool clicked_event = false;
    // These events belong to the pass of the release. They still carry the state from before the
    // click, although the index has already moved to 2.
    for (const AccessEvent& e : s.b.h.last_output().access_events) {
        if (e.id == s.tab(2) && e.kind == AccessEventKind::Clicked) {
            clicked_event = true;
            EXPECT_EQ(e.info.kind, WidgetKind::RadioButton);
            EXPECT_EQ(e.info.selected, false);
        }
    }
    EXPECT_TRUE(clicked_event);
    s.run();
    const AccessNode* node = s.b.h.ctx().accessibility().node(s.tab(2));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->info.selected, true);
}

TEST(Tabs, TheUnderlineLookDrawsTheBarUnderTheSelectedTab) {
    Strip s(three());
    s.spec.pill = false;
    s.selected = 1;
    s.run();
    s.run();
    const Rect tab = s.tab_rect(1);
    bool bar = false;
    // Searches among the recorded rects: the bar is 2 high, starts 6 points inside the tab and
    // sits on the strip's bottom edge.
    for (const RectShape& r : inputs_test::rects(s.b.sink))
        bar = bar || (r.fill == s.b.theme().accent && r.rect.min.x == tab.min.x + 6.0f &&
                      r.rect.max.y == s.response.rect.max.y && r.rect.height() == 2.0f);
    EXPECT_TRUE(bar);
    EXPECT_FLOAT_EQ(s.response.rect.height(), 34.0f);
}

}  // namespace
}  // namespace quarn
