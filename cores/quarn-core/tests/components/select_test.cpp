// The select: the filter, the arrow keys, the popup's width, opening and closing, rows and the
// disabled state.
#include "quarn/components/select.hpp"

#include <gtest/gtest.h>

#include "inputs_test_support.hpp"
#include "quarn/animation/drawing.hpp"
#include "quarn/i18n/language.hpp"

namespace quarn {
namespace {

using inputs_test::Bench;

TEST(SelectFilter, TrimsLowerCasesAndSearchesLabelThenDetail) {
    struct Case {
        std::string_view query;
        SelectOption option;
        bool match;
    };
    const Case cases[] = {
        {"   ", {.label = "Anything"}, true},
        {"", {.label = "Anything"}, true},
        {"USB", {.label = "my usb hub"}, true},
        {"  hub\t", {.label = "my usb hub"}, true},
        {"\u00C4PFEL", {.label = "\u00E4pfel"}, true},
        {"\u0416\u0423\u0420", {.label = "\u0436\u0443\u0440\u043D\u0430\u043B"}, true},
        {"0x81", {.detail = "Endpoint 0x81 IN", .label = "Interrupt"}, true},
        {"bulk", {.detail = "Endpoint 0x02", .label = "Interrupt"}, false},
        {"u s b", {.label = "usb"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matches_search_query(c.option, select_search_needle(c.query)), c.match)
            << c.query;
    const SelectOption options[] = {{.label = "Alpha"},
                                    {.detail = "usb detail", .label = "Beta", .enabled = false},
                                    {.label = "USB Gamma"}};
    const auto kept = filter_select_options(options, select_search_needle("Usb"));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].index, 1u);
    EXPECT_EQ(kept[1].index, 2u);
    EXPECT_EQ(enabled_option_indices(kept), std::vector<size_t>{2});
}

TEST(SelectFilter, ArrowsStepThroughEnabledOptionsAndWrap) {
    const SelectOption options[] = {{.label = "a", .enabled = false},
                                    {.label = "b"},
                                    {.label = "c", .enabled = false},
                                    {.label = "d"},
                                    {.label = "e", .enabled = false}};
    const auto all = filter_select_options(options, "");
    struct Case {
        Key key;
        std::optional<size_t> choice;
        std::optional<size_t> expected;
        bool changed;
    };
    const Case cases[] = {
        {Key::ArrowDown, 3, 1, true},             // the last enabled wraps to the first
        {Key::ArrowUp, std::nullopt, 3, true},    // none chosen: Up gives the last enabled
        {Key::ArrowDown, std::nullopt, 1, true},  // none chosen: Down gives the first
        {Key::ArrowDown, 1, 3, true},             // the disabled one between is skipped
        {Key::ArrowUp, 1, 3, true},
        {Key::ArrowDown, 2, 1, true},  // a disabled choice counts as none
        {Key::ArrowDown, 9, 1, true},  // so does one beyond the list
    };
    for (const Case& c : cases) {
        testing::Harness h;
        std::optional<size_t> choice = c.choice;
        bool changed = false, consumed = false;
        h.tap_key(c.key);
        h.run([&](Ui& ui) {
            changed = step_select_with_arrows(ui.ctx(), all, choice);
            consumed = !ui.ctx().input().key_pressed(c.key);
        });
        EXPECT_EQ(choice, c.expected);
        EXPECT_EQ(changed, c.changed);
        EXPECT_TRUE(consumed);
    }
    // Without an enabled match nothing happens and the key stays for others.
    testing::Harness h;
    std::optional<size_t> choice;
    bool consumed = true;
    h.tap_key(Key::ArrowDown);
    h.run([&](Ui& ui) {
        EXPECT_FALSE(step_select_with_arrows(ui.ctx(), {}, choice));
        consumed = !ui.ctx().input().key_pressed(Key::ArrowDown);
    });
    EXPECT_FALSE(consumed);
    EXPECT_FALSE(choice.has_value());
}

// A select in a harness, the popup's id and the field's rectangle at hand.
struct Chooser {
    explicit Chooser(testing::HarnessOptions o = {}) : b(dark_theme_defaults(), o) {
        spec.id = Id::make("dir");
        draw = b.wrap(
            [this](Ui& ui) {
                if (disabled) {
                    ui.add_enabled_ui(false, [&](Ui& c) { body(c); });
                } else {
                    body(ui);
                }
                after_key_left = ui.ctx().input().key_pressed(Key::Escape);
            },
            std::min(400.0f, o.screen_size.x));
        b.h.run(draw);
    }
    void body(Ui& ui) {
        response = select(spec, ui, choice, options);
        popup = ui.id().with(spec.id).with("popup");
        changed = changed || response.changed;
    }
    bool open() { return b.h.ctx().memory().is_popup_open(popup); }
    void run() { b.h.run(draw); }
    void click(Vec2 p) {
        b.h.click_at(p, draw);
        run();
    }
    void click_field() { click(response.rect.center()); }
    // The popup's rectangle as its area last laid it out.
    Rect popup_rect() {
        auto st = b.h.ctx().area_state(popup);
        return st && st->size ? Rect::from_min_size(st->pivot_pos, *st->size) : Rect::nothing();
    }

    Bench b;
    SelectSpec spec;
    std::vector<SelectOption> options = {{.label = "IN"},
                                         {.label = "OUT"},
                                         {.detail = "Both directions", .label = "IN + OUT"},
                                         {.label = "Control", .enabled = false}};
    std::optional<size_t> choice;
    Response response;
    Id popup;
    bool changed = false;
    bool disabled = false;
    bool after_key_left = false;
    testing::UiFn draw;
};

TEST(Select, PopupWidthFollowsTheFieldAndTheScreen) {
    struct Case {
        float screen;
        std::optional<float> popup_width;
        float expected;  // the popup's width
    };
    const Case cases[] = {{800, std::nullopt, 220},
                          {800, 320.0f, 320},
                          {300, std::nullopt, 220},
                          {300, 500.0f, 276},
                          {100, std::nullopt, 140}};
    for (const Case& c : cases) {
        testing::HarnessOptions o;
        o.screen_size = {c.screen, 600};
        Chooser s(o);
        s.spec.popup_width = c.popup_width;
        s.click_field();
        ASSERT_TRUE(s.open());
        s.run();
        // The content gives up 14 of the popup width; the frame's margins add back 2 × 5.
        EXPECT_FLOAT_EQ(s.popup_rect().width(), c.expected - 14.0f + 10.0f) << c.screen;
        if (c.screen >= 300) {
            EXPECT_LE(s.popup_rect().max.x, c.screen);  // kept on the screen
        }
    }
}

TEST(Select, OpensBelowTheFieldAndClosesOnARowClick) {
    Chooser s;
    s.click_field();
    ASSERT_TRUE(s.open());
    s.run();
    const Rect pr = s.popup_rect();
    EXPECT_FLOAT_EQ(pr.min.y, s.response.rect.max.y);
    EXPECT_FLOAT_EQ(pr.min.x, s.response.rect.min.x);
    // Rows: 5 of margin, then 28 for a plain option and 40 for one with a detail, 2 apart.
    const float first = pr.min.y + 5.0f + 14.0f;
    s.click({pr.center().x, first + 30.0f});  // the second row
    EXPECT_EQ(s.choice, 1u);
    EXPECT_TRUE(s.changed);
    EXPECT_FALSE(s.open());

    // Clicking the chosen row closes the popup without a change.
    s.changed = false;
    s.click_field();
    ASSERT_TRUE(s.open());
    s.run();
    s.click({pr.center().x, first + 30.0f});
    EXPECT_EQ(s.choice, 1u);
    EXPECT_FALSE(s.changed);
    EXPECT_FALSE(s.open());

    // A disabled row does nothing.
    s.click_field();
    s.run();
    const float disabled_row = first + 30.0f + 30.0f + 6.0f + 36.0f;  // after the 40-high row
    s.click({pr.center().x, disabled_row});
    EXPECT_EQ(s.choice, 1u);
    EXPECT_TRUE(s.open());
}

TEST(Select, ArrowsChangeTheChoiceWhileOpenAndEscapeCloses) {
    Chooser s;
    s.choice = 2;
    s.click_field();
    ASSERT_TRUE(s.open());
    s.changed = false;
    s.b.h.tap_key(Key::ArrowDown);
    s.run();
    EXPECT_EQ(s.choice, 0u);  // the disabled fourth is skipped: wraps to the first
    EXPECT_TRUE(s.changed);
    EXPECT_TRUE(s.open());
    s.b.h.tap_key(Key::Escape);
    s.run();
    EXPECT_FALSE(s.open());
    EXPECT_FALSE(s.after_key_left);  // consumed
    // Closed, the arrows are left alone.
    s.b.h.tap_key(Key::ArrowDown);
    s.run();
    EXPECT_EQ(s.choice, 0u);
}

TEST(Select, OpeningEmptiesTheQueryAndTheFilterShowsTheEmptyText) {
    Chooser s;
    s.b.h.ctx().accessibility().set_active(true);
    std::string query = "left over";
    s.spec.search = SelectSearch{&query, "Filter"};
    s.click_field();
    EXPECT_EQ(query, "");
    s.run();
    s.run();  // the editor takes typed text from its second active pass on
    s.b.h.type_text("zz");
    s.run();
    s.run();
    EXPECT_EQ(query, "zz");
    bool empty_shown = false;
    for (const AccessNode& n : s.b.h.ctx().accessibility().nodes())
        empty_shown = empty_shown || n.info.label == "No matching options";
    EXPECT_TRUE(empty_shown);
    // Closed and opened again, the query starts empty and the box has the focus at once.
    // Escape goes to the focused search box first: it clears the query, then lets go of the
    // focus; the next one closes the popup.
    s.b.h.tap_key(Key::Escape);
    s.run();
    EXPECT_EQ(query, "");
    EXPECT_TRUE(s.open());
    s.b.h.tap_key(Key::Escape);
    s.run();
    EXPECT_TRUE(s.open());
    s.b.h.tap_key(Key::Escape);
    s.run();
    ASSERT_FALSE(s.open());
    s.click_field();
    EXPECT_EQ(query, "");
    s.run();
    s.run();
    s.b.h.type_text("o");
    s.run();
    EXPECT_EQ(query, "o");
    // Without options the arrows are not taken.
    s.options.clear();
    s.b.h.tap_key(Key::ArrowDown);
    s.run();
    EXPECT_FALSE(s.choice.has_value());
}

TEST(Select, TheFieldNamesTheChoiceOrThePrompt) {
    Chooser s;
    s.b.h.ctx().accessibility().set_active(true);
    s.choice = 7;  // beyond the list: no choice, not corrected
    s.run();
    const AccessNode* node = s.b.h.ctx().accessibility().node(s.response.id);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->info.kind, WidgetKind::ComboBox);
    EXPECT_EQ(node->info.label, "Select\u2026");
    EXPECT_EQ(s.choice, 7u);
    s.choice = 1;
    s.run();
    EXPECT_EQ(s.b.h.ctx().accessibility().node(s.response.id)->info.label, "OUT");
    s.spec.placeholder = "Direction";
    s.choice.reset();
    s.run();
    EXPECT_EQ(s.b.h.ctx().accessibility().node(s.response.id)->info.label, "Direction");
}

TEST(Select, ADisabledRegionFadesTheFieldAndClosesThePopup) {
    Chooser s;
    s.click_field();
    ASSERT_TRUE(s.open());
    s.disabled = true;
    s.run();
    EXPECT_FALSE(s.open());
    const Theme& t = s.b.theme();
    for (const RectShape& r : inputs_test::rects(s.b.sink)) {
        EXPECT_EQ(r.blur_width, 0.0f);                  // no shadow
        EXPECT_NE(r.stroke_kind, StrokeKind::Outside);  // no ring
        if (!r.fill.a) continue;
        EXPECT_EQ(r.fill, mix_colors(t.surface_raised, t.hover, 0.72f).gamma_multiply(0.45f));
    }
    s.click_field();
    EXPECT_FALSE(s.open());
}

}  // namespace
}  // namespace quarn
