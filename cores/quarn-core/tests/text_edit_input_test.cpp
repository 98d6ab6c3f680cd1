// The editor's input-method events, its password mode (no text to the accessibility recorder
// or the clipboard), a shortcut tapped within one frame and a caller's change to an editor that
// is not active any more.
#include <gtest/gtest.h>

#include "quarn/testing/harness.hpp"
#include "quarn/text_edit.hpp"

namespace quarn {
namespace {

using testing::Harness;

Modifiers ctrl() {
    Modifiers m;
    m.ctrl = true;
    return m;
}

// Presses a shortcut and lets ImGui see the key up again (it takes one press per key-down).
void shortcut(Harness& h, Key key, const testing::UiFn& draw) {
    h.tap_key(key, ctrl());
    h.run(draw);
    h.run(draw);
}

// One editor, focused by a click.
struct FocusedField {
    Harness h;
    std::string text;
    testing::UiFn draw = [this](Ui& ui) {
        TextEditOptions o;
        o.id = Id::make("field");
        text_edit(ui, text, o);
    };

    FocusedField() {
        h.run(draw);
        h.click_at({20, 6}, draw);
    }
};

TEST(TextEditInput, AnInputMethodsCommitIsTypedAndItsPreEditIsNot) {
    FocusedField f;
    Harness& h = f.h;
    const testing::UiFn& draw = f.draw;
    std::string& text = f.text;
    h.ime(ImeEvent{ImeEvent::Kind::Enabled, {}});
    h.ime(ImeEvent{ImeEvent::Kind::Preedit, "zhong"});
    h.run(draw);
    EXPECT_EQ(text, "");
    h.ime(ImeEvent{ImeEvent::Kind::Preedit, ""});
    h.ime(ImeEvent{ImeEvent::Kind::Commit, "\u4E2D"});
    h.ime(ImeEvent{ImeEvent::Kind::Disabled, {}});
    h.run(draw);
    EXPECT_EQ(text, "\u4E2D");
}

TEST(TextEditInput, PasswordModeGivesNoTextToAccessibilityOrClipboard) {
    for (bool password : {false, true}) {
        Harness h;
        h.ctx().accessibility().set_active(true);
        std::string text = "hunter2";
        const Id id = Id::make("secret");
        auto draw = [&](Ui& ui) {
            TextEditOptions o;
            o.id = id;
            o.password = password;
            text_edit(ui, text, o);
        };
        h.run(draw);
        h.click_at({20, 6}, draw);
        h.run(draw);
        const AccessNode* node = h.ctx().accessibility().node(id);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->info.current_text_value.has_value(), !password);
        shortcut(h, Key::A, draw);
        h.tap_key(Key::C, ctrl());
        const FrameOutput& out = h.run(draw);
        EXPECT_EQ(out.copied_text.has_value(), !password);
        if (!password) {
            EXPECT_EQ(*out.copied_text, "hunter2");
        }
        h.run(draw);
        shortcut(h, Key::X, draw);
        EXPECT_EQ(text, password ? "hunter2" : "");
    }
}

// A tool or a quick hand sends a whole shortcut within one frame: Ctrl down, A down, Ctrl up,
// A up, so no modifier is held when the frame begins. The press still selects everything.
TEST(TextEditInput, AShortcutTappedWithinOneFrameActs) {
    FocusedField f;
    f.h.type_text("abcdef");
    f.h.run(f.draw);
    ASSERT_EQ(f.text, "abcdef");
    f.h.key_down(Key::A, ctrl());
    f.h.key_up(Key::A);  // after Ctrl's own release: no modifier
    f.h.run(f.draw);
    f.h.run(f.draw);
    f.h.tap_key(Key::Backspace);
    f.h.run(f.draw);
    EXPECT_EQ(f.text, "");
}

// A shortcut that focuses a field, then typing at once: ImGui takes the editor a frame after
// the kit's focus and ignores the characters of that frame; none of them is lost.
TEST(TextEditInput, TextTypedRightAfterTheFocusMovedIsKept) {
    Harness h;
    std::string text;
    const Id id = Id::make("field");
    bool focus = false;
    auto draw = [&](Ui& ui) {
        if (focus) ui.ctx().request_focus(id);  // as a shortcut's handler does
        focus = false;
        TextEditOptions o;
        o.id = id;
        text_edit(ui, text, o);
    };
    h.run(draw);
    focus = true;
    h.type_text("ab");
    h.run(draw);
    h.type_text("c");
    h.run(draw);
    h.type_text("d");
    h.run(draw);
    h.run(draw);
    EXPECT_EQ(text, "abcd");
    h.type_text("e");  // typed once, not again with the held ones
    h.run(draw);
    h.run(draw);
    EXPECT_EQ(text, "abcde");
}

TEST(TextEditInput, ClearingAnEditorThatLostFocusKeepsUndo) {
    Harness h;
    std::string text;
    bool clear = false;
    const Id field = Id::make("query");
    auto draw = [&](Ui& ui) {
        if (clear) {
            text.clear();
            clear = false;
            ui.ctx().request_focus(field);
        }
        TextEditOptions o;
        o.id = field;
        text_edit(ui, text, o);
        ui.allocate_exact_size({100, 24}, Sense::click());  // a button below the editor
    };
    h.run(draw);
    h.click_at({20, 6}, draw);
    h.type_text("abc");
    h.run(draw);
    ASSERT_EQ(text, "abc");
    h.click_at({20, 40}, draw);  // the button takes the focus
    ASSERT_FALSE(h.ctx().has_focus(field));
    clear = true;
    h.run(draw);
    h.run(draw);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(h.ctx().has_focus(field));
    shortcut(h, Key::Z, draw);
    EXPECT_EQ(text, "abc");
    h.type_text("d");
    h.run(draw);
    EXPECT_EQ(text, "abcd");
}

}  // namespace
}  // namespace quarn
