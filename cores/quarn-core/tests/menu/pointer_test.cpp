// The pointer with the menus: switching between open top-level menus, the submenu guard after
// a keyboard close, a keyboard-held submenu under a resting pointer, and disabled headings.
#include <gtest/gtest.h>

#include <algorithm>

#include "menu_fixture.hpp"

namespace quarn::menu_test {
namespace {

bool has_reason(const FrameOutput& out, std::string_view reason) {
    return std::find(out.discard_reasons.begin(), out.discard_reasons.end(), reason) !=
           out.discard_reasons.end();
}

// File open by a click, the pointer resting on its heading.
void open_file_by_click(MenuHarness& m) {
    m.click("File");
    m.frames(2);
    ASSERT_TRUE(m.heading_open("File"));
    ASSERT_TRUE(m.visible("File"));
}

TEST(MenuPointer, MovingOntoAnotherHeadingSwitchesInThePresentedFrameAtFullWidth) {
    MenuHarness m;
    m.edit_extra = [](Ui& ui) { record_menu_row_width(ui, 300.0f); };
    open_file_by_click(m);
    const Rect edit = m.seen.at("Edit").rect;
    m.move_to(edit.center());
    EXPECT_TRUE(m.heading_open("File")) << "the first motion only makes Edit the hovered row";
    const FrameOutput& out = m.move_to(edit.center() + Vec2{1.0f, 0.0f});
    EXPECT_FALSE(m.heading_open("File"));
    EXPECT_TRUE(m.heading_open("Edit"));
    EXPECT_TRUE(m.visible("Edit")) << "shown in the frame of the switch";
    EXPECT_FLOAT_EQ(m.popups.at("Edit").width, 300.0f) << "at its measured width";
    EXPECT_EQ(out.passes, 2u) << "one discarded pass: the menu was never measured";
    EXPECT_TRUE(has_reason(out, kMeasureHoveredReason));
    EXPECT_TRUE(m.focused("Edit"));

    // Back to File, measured before: no discarded pass.
    const Rect file = m.seen.at("File").rect;
    m.move_to(file.center());
    const FrameOutput& back = m.move_to(file.center() + Vec2{1.0f, 0.0f});
    EXPECT_TRUE(m.heading_open("File"));
    EXPECT_TRUE(m.visible("File"));
    EXPECT_EQ(back.passes, 1u);
}

TEST(MenuPointer, WithOnePassPerFrameTheDiscardsBecomeRepaintsAndTheSwitchComesAfter) {
    testing::HarnessOptions one;
    one.max_passes = 1;
    MenuHarness m(one);
    m.file_extra = [](Ui& ui) { record_menu_row_width(ui, 300.0f); };
    m.edit_extra = [](Ui& ui) { record_menu_row_width(ui, 310.0f); };
    m.click("File");
    const FrameOutput& first = m.h.last_output();
    EXPECT_EQ(first.passes, 1u);
    EXPECT_TRUE(has_reason(first, kAlignRowsReason));
    EXPECT_TRUE(first.repaint_after.has_value()) << "the discard is kept as a repaint";
    EXPECT_FALSE(m.visible("File")) << "measured invisibly";
    m.frame();
    EXPECT_TRUE(m.visible("File"));
    EXPECT_FLOAT_EQ(m.popups.at("File").width, 300.0f);
    // The switch cannot redraw: the bar measures Edit in this pass and opens it after its
    // headings, so the next frame shows it at its width.
    const Rect edit = m.seen.at("Edit").rect;
    m.move_to(edit.center());
    m.move_to(edit.center() + Vec2{1.0f, 0.0f});
    EXPECT_TRUE(m.heading_open("Edit"));
    EXPECT_FALSE(m.visible("Edit"));
    m.frame();
    EXPECT_TRUE(m.visible("Edit"));
    EXPECT_FLOAT_EQ(m.popups.at("Edit").width, 310.0f);
    EXPECT_TRUE(m.focused("Edit"));
}

TEST(MenuPointer, NoSwitchWhileThePointerRestsOrWithAClickOrAKey) {
    MenuHarness m;
    open_file_by_click(m);
    const Rect edit = m.seen.at("Edit").rect;
    m.move_to(edit.center());
    m.frames(3);
    EXPECT_TRUE(m.heading_open("File")) << "a resting pointer switches nothing";
    m.h.move_to(edit.center() + Vec2{1.0f, 0.0f});
    m.h.tap_key(Key::Home);
    m.frame();
    EXPECT_TRUE(m.heading_open("File")) << "not in a pass with a key";
    EXPECT_FALSE(m.heading_open("Edit"));
    m.h.move_to(edit.center() + Vec2{2.0f, 0.0f});
    m.h.press(PointerButton::Secondary);
    m.frame();
    m.h.release(PointerButton::Secondary);
    m.frame();
    EXPECT_FALSE(m.heading_open("Edit")) << "not in a pass with a click";
    // With no menu open, moving across the headings opens nothing.
    MenuHarness closed;
    closed.move_to(closed.seen.at("Edit").rect.center());
    closed.move_to(closed.seen.at("Edit").rect.center() + Vec2{1.0f, 0.0f});
    EXPECT_FALSE(closed.heading_open("Edit"));
}

TEST(MenuPointer, ADisabledHeadingStaysClosedWhateverItsMemorySays) {
    MenuHarness m;
    m.frame();
    m.h.ctx().memory().open_popup(m.id("Capture").with("popup"));
    m.frame();
    EXPECT_FALSE(m.heading_open("Capture"));
    EXPECT_FALSE(m.visible("Capture"));
    // Neither a pointer switch onto it nor the keys open it.
    open_file_by_click(m);
    const Rect capture = m.seen.at("Capture").rect;
    m.move_to(capture.center());
    m.move_to(capture.center() + Vec2{1.0f, 0.0f});
    EXPECT_TRUE(m.heading_open("File"));
    EXPECT_FALSE(m.visible("Capture"));
}

TEST(MenuPointer, ASubmenuClosedByEscapeStaysClosedUntilThePointerMoves) {
    MenuHarness m;
    open_file_by_click(m);
    const Rect recent = m.seen.at("Recent").rect;
    m.move_to(recent.center());
    m.frame();
    ASSERT_TRUE(m.visible("Recent")) << "hovering the row opens its submenu";
    m.tap(Key::Escape);
    m.frames(3);
    EXPECT_FALSE(m.visible("Recent")) << "the resting pointer does not reopen it";
    EXPECT_TRUE(m.visible("File"));
    m.move_to(recent.center() + Vec2{2.0f, 0.0f});
    m.frame();
    EXPECT_TRUE(m.visible("Recent")) << "the first motion gives the hover rule back";
}

TEST(MenuPointer, AKeyboardOpenedSubmenuStaysOpenUnderAPointerRestingOnAnotherRow) {
    MenuHarness m;
    open_file_by_click(m);
    m.move_to(m.seen.at("Save").rect.center());
    m.tap(Key::Home);
    m.tap(Key::ArrowDown);
    ASSERT_TRUE(m.focused("Recent"));
    m.tap(Key::ArrowRight);
    m.frames(3);
    EXPECT_TRUE(m.visible("Recent"));
    EXPECT_TRUE(m.focused("One"));
    // Moving the pointer ends keyboard mode: resting on another row now closes it.
    m.move_to(m.seen.at("Save").rect.center() + Vec2{3.0f, 0.0f});
    m.frames(2);
    EXPECT_FALSE(m.visible("Recent"));
}

TEST(MenuPointer, InsideASubmenuTheThemeIsTheHeadingsEvenWhenTheWindowsDiffers) {
    MenuHarness m;
    const Theme heading_theme = light_theme_defaults();
    // The bar is drawn in a region carrying another theme than the window's.
    std::vector<TestMenu> menus = m.menus;
    m.menus.clear();
    m.after_bar = [&](Ui& ui) {
        ui.scope_builder(attach_scoped_theme(UiBuilder{}, {ui.style_handle(), heading_theme}),
                         [&](Ui& scoped) {
                             Id ignored;
                             draw_test_bar(scoped, heading_theme, menus, ignored, m.seen);
                         });
    };
    m.frame();
    m.click("File");
    m.frames(2);
    m.move_to(m.seen.at("Recent").rect.center());
    m.frames(2);
    ASSERT_TRUE(m.visible("Recent"));
    EXPECT_EQ(m.popups.at("File").theme, heading_theme);
    EXPECT_EQ(m.popups.at("Recent").theme, heading_theme);
    EXPECT_NE(context_theme(m.h.ctx()), heading_theme);
}

}  // namespace
}  // namespace quarn::menu_test
