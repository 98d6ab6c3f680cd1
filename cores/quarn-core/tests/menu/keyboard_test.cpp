// The keyboard model: entering a menu from its heading, stepping over its rows, submenus, the
// neighbouring top-level menus, and leaving with Escape.
#include <gtest/gtest.h>

#include "menu_fixture.hpp"

namespace quarn::menu_test {
namespace {

// Focus on File, then `key`; enough frames for a first opening (its invisible sizing pass).
void open_file_with(MenuHarness& m, Key key) {
    m.focus("File");
    m.tap(key);
    m.frames(2);
}

TEST(MenuKeyboard, ArrowsHomeAndEndStepOverTheEnabledRowsAndWrap) {
    MenuHarness m;
    open_file_with(m, Key::ArrowDown);
    ASSERT_TRUE(m.heading_open("File"));
    ASSERT_TRUE(m.visible("File"));
    EXPECT_TRUE(m.focused("Open")) << "Down on the heading highlights the first row";
    const char* order[] = {"Recent", "Save", "Quit", "Open"};
    for (const char* next : order) {
        m.tap(Key::ArrowDown);
        EXPECT_TRUE(m.focused(next)) << next;
    }
    m.tap(Key::ArrowUp);
    EXPECT_TRUE(m.focused("Quit")) << "Up on the first row wraps to the last";
    m.tap(Key::Home);
    EXPECT_TRUE(m.focused("Open"));
    m.tap(Key::End);
    EXPECT_TRUE(m.focused("Quit"));
    EXPECT_FALSE(m.visible("Recent")) << "stepping over a submenu row does not open it";
}

TEST(MenuKeyboard, DisabledRowsAreSkippedAndAllDisabledHighlightsNothing) {
    MenuHarness m;
    m.disabled = {"Recent"};
    open_file_with(m, Key::ArrowDown);
    m.tap(Key::ArrowDown);
    EXPECT_TRUE(m.focused("Save")) << "the disabled submenu row is skipped";
    // The focused row becomes disabled: Down starts again from the first, Up from the last.
    m.disabled.insert("Save");
    m.frame();
    m.tap(Key::ArrowDown);
    EXPECT_TRUE(m.focused("Open"));
    m.tap(Key::ArrowDown);
    EXPECT_TRUE(m.focused("Quit"));

    MenuHarness none;
    none.disabled = {"Open", "Recent", "Save", "Quit"};
    open_file_with(none, Key::ArrowDown);
    ASSERT_TRUE(none.visible("File"));
    EXPECT_TRUE(none.focused("File"));
    for (Key k : {Key::ArrowDown, Key::ArrowUp, Key::Home, Key::End}) {
        none.tap(k);
        EXPECT_TRUE(none.focused("File")) << "nothing to highlight";
    }
}

TEST(MenuKeyboard, AClosedFocusedHeadingOpensFromTheKeys) {
    struct Case {
        Key key;
        const char* highlighted;
    };
    for (Case c : {Case{Key::ArrowUp, "Quit"}, Case{Key::ArrowDown, "Open"},
                   Case{Key::Enter, "Open"}, Case{Key::Space, "Open"}}) {
        MenuHarness m;
        open_file_with(m, c.key);
        EXPECT_TRUE(m.heading_open("File")) << key_name(c.key);
        EXPECT_TRUE(m.focused(c.highlighted)) << key_name(c.key);
    }
    // Enter on the heading of an open menu closes it and asks for no highlight.
    MenuHarness m;
    open_file_with(m, Key::ArrowDown);
    m.focus("File");
    m.tap(Key::Enter);
    EXPECT_FALSE(m.heading_open("File"));
    auto st = load_menu_navigation(m.h.ctx(), m.id("File").with("popup"));
    ASSERT_TRUE(st.has_value());
    EXPECT_EQ(st->pending_highlight, MenuStep::Adjacent);
}

TEST(MenuKeyboard, LeftAndRightStepAcrossTheBarWrappingOverDisabledHeadings) {
    MenuHarness m;
    // Edit is wider than 232: its first opening discards its sizing pass, and the rerun still
    // opens it with its first row highlighted.
    m.edit_extra = [](Ui& ui) { record_menu_row_width(ui, 300.0f); };
    m.focus("Help");
    m.tap(Key::ArrowDown);
    m.frames(2);
    ASSERT_TRUE(m.focused("About"));
    m.tap(Key::ArrowRight);
    m.frames(2);
    EXPECT_FALSE(m.heading_open("Help"));
    EXPECT_TRUE(m.heading_open("File")) << "Right on the last heading opens the first";
    EXPECT_TRUE(m.focused("Open"));
    m.tap(Key::ArrowLeft);
    m.frames(2);
    EXPECT_TRUE(m.heading_open("Help")) << "Left on the first opens the last";
    EXPECT_TRUE(m.focused("About"));
    m.tap(Key::ArrowLeft);
    m.frames(2);
    EXPECT_TRUE(m.heading_open("Edit")) << "the disabled Capture is skipped";
    EXPECT_TRUE(m.focused("Undo"));
    // From a submenu's plain row, Right steps the whole chain to the next menu.
    m.tap(Key::ArrowLeft);
    m.frames(2);
    m.tap(Key::ArrowDown);
    ASSERT_TRUE(m.focused("Recent"));
    m.tap(Key::ArrowRight);
    m.frames(2);
    ASSERT_TRUE(m.focused("One"));
    m.tap(Key::ArrowRight);
    m.frames(2);
    EXPECT_TRUE(m.heading_open("Edit"));
    EXPECT_TRUE(m.focused("Undo"));
    // The bar's own Left and Right on a focused heading of an open menu.
    m.focus("Edit");
    m.tap(Key::ArrowRight);
    m.frames(2);
    EXPECT_TRUE(m.heading_open("Help"));
    EXPECT_TRUE(m.focused("About"));
}

TEST(MenuKeyboard, SubmenusOpenWithRightAndCloseAloneWithLeftOrEscape) {
    for (Key close : {Key::ArrowLeft, Key::Escape}) {
        MenuHarness m;
        open_file_with(m, Key::ArrowDown);
        m.tap(Key::ArrowDown);
        ASSERT_TRUE(m.focused("Recent"));
        m.tap(Key::ArrowRight);
        m.frame();
        EXPECT_TRUE(m.visible("Recent"));
        EXPECT_TRUE(m.focused("One")) << "the submenu opens with its first row highlighted";
        m.tap(Key::ArrowDown);
        m.tap(Key::ArrowDown);
        ASSERT_TRUE(m.focused("Deeper"));
        m.tap(Key::ArrowRight);
        m.frame();
        ASSERT_TRUE(m.focused("Deep A"));
        EXPECT_EQ(read_root_heading(m.h.ctx(), m.contexts.at("Deeper").popup_id), m.id("File"))
            << "a submenu of a submenu records the top-level heading";
        m.tap(close);
        m.frame();  // the level closed at the end of the pass that drew it
        EXPECT_FALSE(m.visible("Deeper")) << key_name(close);
        EXPECT_TRUE(m.visible("Recent")) << key_name(close) << " closes one level only";
        EXPECT_TRUE(m.focused("Deeper")) << "the focus goes back to the submenu's row";
        m.tap(close);
        m.frame();
        EXPECT_FALSE(m.visible("Recent"));
        EXPECT_TRUE(m.visible("File"));
        EXPECT_TRUE(m.focused("Recent"));
    }
}

TEST(MenuKeyboard, EscapeLeavesTheFocusRingOnTheHeadingUntilItIsHovered) {
    MenuHarness m;
    RecordingSink sink;
    open_file_with(m, Key::ArrowDown);
    m.root_painter = Painter(&sink, Rect::everything());
    sink.clear();
    m.tap(Key::Escape);
    EXPECT_FALSE(m.heading_open("File"));
    EXPECT_TRUE(m.focused("File"));
    auto ring_of = [&](const Rect& heading) {
        int rings = 0;
        for (const RectShape& r : sink.shapes_of<RectShape>())
            if (r.rect == heading.shrink(0.75f) && r.corner_radius == CornerRadius::same(5) &&
                r.stroke == Stroke(1.0f, m.theme.accent_strong) && r.fill.a == 0)
                ++rings;
        return rings;
    };
    const Rect file = m.seen.at("File").rect;
    EXPECT_EQ(ring_of(file), 1);
    sink.clear();
    m.frame();
    EXPECT_EQ(ring_of(file), 1) << "the ring stays while the heading keeps the focus";
    m.move_to(file.center());
    sink.clear();
    m.frame();
    EXPECT_EQ(ring_of(file), 0) << "hovering the heading removes the ring";
    bool hover_fill = false;
    for (const RectShape& r : sink.shapes_of<RectShape>())
        hover_fill |= r.rect == file && r.fill == m.theme.hover;
    EXPECT_TRUE(hover_fill);
}

}  // namespace
}  // namespace quarn::menu_test
