// The global shortcuts as a pure function of one pass's input record, and one run through
// real key events of the whole shell.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "menu_fixture.hpp"
#include "ui/shell/menus.hpp"

namespace korvane {
namespace {

using namespace korvane::shell;

// Sets `command` together with `ctrl`, so the shortcuts see the same chord whichever of the two
// they read.
quarn::Modifiers mods(bool ctrl, bool shift = false, bool alt = false) {
    quarn::Modifiers m;
    m.ctrl = ctrl;
    m.command = ctrl;
    m.shift = shift;
    m.alt = alt;
    return m;
}

// The input of one pass, built by hand, with no shell or window behind it. The events are handed
// to `input` only in run(), so a test can add more after press() has returned. Each run() starts
// with an empty action list and may be repeated after changing `input`.
struct Pass {
    std::vector<quarn::Event> events;
    ShortcutInput input;
    // Set by the handler when a shortcut asks for the filter field. run() does not clear it, so it
    // is read after the first run of a fresh Pass.
    bool focus = false;
    std::vector<UiAction> run() {
        input.events = events;
        std::vector<UiAction> actions;
        handle_global_shortcuts(input, actions, focus);
        return actions;
    }
};

// A pass with a single key going down. The modifiers are set in the event and in the input record
// alike, as they would agree when a chord is really held.
Pass press(quarn::Key key, quarn::Modifiers m = {}, bool focused = false) {
    Pass p;
    // After the key come pressed, repeat and the event's own modifiers.
    p.events.push_back(quarn::KeyEvent{key, true, false, m});
    p.input.modifiers = m;
    p.input.text_field_focused = focused;
    return p;
}

TEST(GlobalShortcuts, TableOfKeysModifiersAndFocus) {
    using quarn::Key;
    struct Case {
        const char* name;
        Key key;
        quarn::Modifiers mods;
        bool focused;
        // Empty means that nothing may fire, as for a chord with one modifier too many.
        std::vector<UiAction> expected;
        bool focus_filter = false;
    };
    // The focused rows show two groups: Ctrl+O works while a text field has the focus, but the
    // bare row keys do not, since the field needs them. Modifiers must match exactly for most
    // entries (Ctrl+F8 does nothing), while F5 also works with Shift. Home and End are ordinary
    // selection moves whose step is the smallest or largest 32-bit value.
    const std::vector<Case> cases{
        {"Ctrl+O", Key::O, mods(true), false, {action::ShowOpenDialog{}}},
        {"Ctrl+O focused", Key::O, mods(true), true, {action::ShowOpenDialog{}}},
        {"Ctrl+Shift+O", Key::O, mods(true, true), false, {}},
        {"Ctrl+S", Key::S, mods(true), false, {action::ShowSaveDialog{}}},
        {"Ctrl+Shift+S", Key::S, mods(true, true), false, {}},
        {"Ctrl+Shift+F",
         Key::F,
         mods(true, true),
         false,
         {action::SelectWorkspaceTab{WorkspaceTab::Trace}},
         true},
        {"Ctrl+E", Key::E, mods(true), false, {action::ToggleErrorsOnly{}}},
        {"F8", Key::F8, {}, false, {action::NextError{}}},
        {"Shift+F8", Key::F8, mods(false, true), false, {}},
        {"Ctrl+F8", Key::F8, mods(true), false, {}},
        {"Ctrl+Shift+C", Key::C, mods(true, true), false, {action::CopySummary{}}},
        {"Ctrl+C", Key::C, mods(true), false, {}},
        {"Ctrl+1", Key::Num1, mods(true), false, {action::SelectWorkspaceTab{WorkspaceTab::Trace}}},
        {"Ctrl+2",
         Key::Num2,
         mods(true),
         false,
         {action::SelectWorkspaceTab{WorkspaceTab::Descriptors}}},
        {"Shift+F5 idle", Key::F5, mods(false, true), false, {action::StartCapture{}}},
        {"Down", Key::ArrowDown, {}, false, {action::MoveSelection{1}}},
        {"Up", Key::ArrowUp, {}, false, {action::MoveSelection{-1}}},
        {"PgDn", Key::PageDown, {}, false, {action::MoveSelection{12}}},
        {"PgUp", Key::PageUp, {}, false, {action::MoveSelection{-12}}},
        {"Home",
         Key::Home,
         {},
         false,
         {action::MoveSelection{std::numeric_limits<std::int32_t>::min()}}},
        {"End",
         Key::End,
         {},
         false,
         {action::MoveSelection{std::numeric_limits<std::int32_t>::max()}}},
        {"Shift+Down", Key::ArrowDown, mods(false, true), false, {}},
        {"Down focused", Key::ArrowDown, {}, true, {}},
        {"PgDn focused", Key::PageDown, {}, true, {}},
        {"Home focused", Key::Home, {}, true, {}},
        {"End focused", Key::End, {}, true, {}},
    };
    for (const Case& c : cases) {
        // A new Pass for each case, so `focus` starts as false every time.
        Pass p = press(c.key, c.mods, c.focused);
        EXPECT_EQ(p.run(), c.expected) << c.name;
        EXPECT_EQ(p.focus, c.focus_filter) << c.name;
    }
}

TEST(GlobalShortcuts, F5StopsAnActiveCaptureAndRepeatsCount) {
    for (CaptureStatus s :
         {CaptureStatus::Starting, CaptureStatus::Running, CaptureStatus::Paused}) {
        Pass p = press(quarn::Key::F5, mods(false, true));
        // The status alone turns the same key from starting into stopping.
        p.input.capture_status = s;
        EXPECT_EQ(p.run(), std::vector<UiAction>{action::StopCapture{}});
    }
    Pass repeat;
    // Pressed and marked as a repeat: it counts like a first press.
    repeat.events.push_back(quarn::KeyEvent{quarn::Key::F5, true, true, {}});
    EXPECT_EQ(repeat.run(), std::vector<UiAction>{action::StartCapture{}});
    // A release alone is no press; several keys of one pass fire in the table's order.
    Pass release;
    release.events.push_back(quarn::KeyEvent{quarn::Key::F5, false, false, {}});
    EXPECT_TRUE(release.run().empty());
    Pass both = press(quarn::Key::F8);
    both.events.push_back(quarn::KeyEvent{quarn::Key::ArrowDown, true, false, {}});
    EXPECT_EQ(both.run(), (std::vector<UiAction>{action::NextError{}, action::MoveSelection{1}}));
}

// Each press of a row key is one step, auto-repeats and presses that share a pass too; on the
// descriptors workspace the row keys are the tree's, not the trace's.
TEST(GlobalShortcuts, RowKeysStepOncePerPressOnTheTraceOnly) {
    Pass p;
    // The first press is real and the next two are auto-repeats.
    for (int i = 0; i < 3; ++i)
        p.events.push_back(quarn::KeyEvent{quarn::Key::ArrowDown, true, i > 0, {}});
    p.events.push_back(quarn::KeyEvent{quarn::Key::ArrowDown, false, false, {}});
    p.events.push_back(quarn::KeyEvent{quarn::Key::PageUp, true, false, {}});
    // The record's modifiers stay unset here, so it is the event's own Shift that rules this press
    // out.
    p.events.push_back(quarn::KeyEvent{quarn::Key::ArrowDown, true, false, mods(false, true)});
    // Six events give four actions: three steps down and one page up of 12 rows; the release and
    // the shifted press add nothing.
    EXPECT_EQ(p.run(),
              (std::vector<UiAction>{action::MoveSelection{1}, action::MoveSelection{1},
                                     action::MoveSelection{1}, action::MoveSelection{-12}}));
    // The same events again, so the empty result comes from this flag alone.
    p.input.trace_shown = false;
    EXPECT_TRUE(p.run().empty());
}

TEST(GlobalShortcuts, BookmarkCarriesTheExistingNoteOfTheSelectedPacket) {
    std::vector<SessionAnnotation> notes(2);
    // This id begins with the selected "p7" and comes first in the list, so a match by prefix
    // would return the wrong note.
    notes[0].target_id = "p70";
    notes[0].text = "other";
    notes[1].target_id = "p7";
    notes[1].text = "ack";
    Pass p = press(quarn::Key::B, mods(true));
    p.input.annotations = notes;
    p.input.selected_packet_id = "p7";
    EXPECT_EQ(p.run(), std::vector<UiAction>{(action::SaveNote{"p7", "ack"})});
    // A packet without a note still gets the action, with empty text.
    p.input.selected_packet_id = "p9";
    EXPECT_EQ(p.run(), std::vector<UiAction>{(action::SaveNote{"p9", ""})});
    // With nothing selected there is no packet to bookmark, so no action comes at all.
    p.input.selected_packet_id.reset();
    EXPECT_TRUE(p.run().empty());
    p.input.selected_packet_id = "p7";
    // Unlike Ctrl+O, this chord is held back while a text field has the focus.
    p.input.text_field_focused = true;
    EXPECT_TRUE(p.run().empty());
}

// Real key events through the shell: each press of F5 starts a capture; nothing fires while a
// dialog or the startup screen is shown.
TEST(GlobalShortcuts, RunThroughTheShell) {
    shell_test::ShellHarness s;
    // Two key-downs without a key-up between them; each one starts a capture, which gives the
    // count of 2, and the release adds none.
    s.h.key_down(quarn::Key::F5);
    s.frame();
    s.h.key_down(quarn::Key::F5);  // held: the platform's auto-repeat
    s.frame();
    s.h.key_up(quarn::Key::F5);
    s.frame();
    EXPECT_EQ(s.count<action::StartCapture>(), 2u);
    // The fixture gathers actions over frames, so they are cleared before each new check.
    s.actions.clear();
    s.tap(quarn::Key::O, mods(true));
    EXPECT_EQ(s.actions, std::vector<UiAction>{action::ShowOpenDialog{}});
    s.actions.clear();
    s.draft.dialog = ShellDialog::About;
    // A frame with the dialog open comes before the key, so that the dialog is already shown when
    // the key arrives.
    s.frame();
    s.tap(quarn::Key::F8);
    EXPECT_TRUE(s.actions.empty());
    s.draft.dialog = ShellDialog::None;
    // The startup screen holds back even Ctrl+O, which a focused text field lets through.
    s.draft.startup_visible = true;
    s.frame();
    s.tap(quarn::Key::O, mods(true));
    EXPECT_TRUE(s.actions.empty());
}

}  // namespace
}  // namespace korvane
