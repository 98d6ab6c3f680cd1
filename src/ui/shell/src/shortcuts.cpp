// The window's global shortcuts, evaluated in a fixed order each pass; several may fire in
// one pass, each appending its own action.
#include <limits>
#include <optional>
#include <variant>

#include "ui/shell/menus.hpp"

namespace korvane::shell {

namespace {

// A press of `key` (auto-repeats included) in this pass, with the modifiers held at it: the
// pass's modifier state, and those the key event itself carries.
std::optional<quarn::Modifiers> press_of(const ShortcutInput& input, quarn::Key key) {
    for (const quarn::Event& e : input.events)
        if (const auto* k = std::get_if<quarn::KeyEvent>(&e); k && k->pressed && k->key == key) {
            quarn::Modifiers m = input.modifiers;
            m.alt |= k->modifiers.alt;
            m.ctrl |= k->modifiers.ctrl;
            m.shift |= k->modifiers.shift;
            m.mac_cmd |= k->modifiers.mac_cmd;
            m.command |= k->modifiers.command;
            return m;
        }
    return std::nullopt;
}

// The presses of `key` (auto-repeats included) in this pass with no modifier at all.
int bare_presses(const ShortcutInput& input, quarn::Key key) {
    int n = 0;
    for (const quarn::Event& e : input.events)
        if (const auto* k = std::get_if<quarn::KeyEvent>(&e); k && k->pressed && k->key == key) {
            quarn::Modifiers m = input.modifiers;
            m.alt |= k->modifiers.alt;
            m.ctrl |= k->modifiers.ctrl;
            m.shift |= k->modifiers.shift;
            m.mac_cmd |= k->modifiers.mac_cmd;
            m.command |= k->modifiers.command;
            if (m.is_none()) ++n;
        }
    return n;
}

}  // namespace

void handle_global_shortcuts(const ShortcutInput& input, UiActions& actions, bool& focus_filter) {
    using quarn::Key;
    // The row keys and the bookmark key act whatever else has the focus (a clicked row, a
    // button); a text field keeps the keys it edits.
    const bool free = !input.text_field_focused;
    auto command = [&](Key key) {
        auto m = press_of(input, key);
        return m && m->command;
    };
    auto command_no_shift = [&](Key key) {
        auto m = press_of(input, key);
        return m && m->command && !m->shift;
    };
    auto bare = [&](Key key) {
        auto m = press_of(input, key);
        return m && m->is_none();
    };

    if (command_no_shift(Key::O)) actions.emplace_back(action::ShowOpenDialog{});
    if (command_no_shift(Key::S)) actions.emplace_back(action::ShowSaveDialog{});
    if (command(Key::F)) {
        focus_filter = true;
        actions.emplace_back(action::SelectWorkspaceTab{WorkspaceTab::Trace});
    }
    if (command(Key::E)) actions.emplace_back(action::ToggleErrorsOnly{});
    if (bare(Key::F8)) actions.emplace_back(action::NextError{});
    if (auto m = press_of(input, Key::C); m && m->command && m->shift)
        actions.emplace_back(action::CopySummary{});
    if (command(Key::Num1)) actions.emplace_back(action::SelectWorkspaceTab{WorkspaceTab::Trace});
    if (command(Key::Num2))
        actions.emplace_back(action::SelectWorkspaceTab{WorkspaceTab::Descriptors});
    if (press_of(input, Key::F5)) {
        if (is_capture_active(input.capture_status))
            actions.emplace_back(action::StopCapture{});
        else
            actions.emplace_back(action::StartCapture{});
    }
    if (free && input.trace_shown) {
        struct Move {
            Key key;
            std::int32_t delta;
        };
        // Home and End move as far as a move goes: to the first and the last row of any list.
        constexpr Move moves[] = {{Key::ArrowDown, 1},
                                  {Key::ArrowUp, -1},
                                  {Key::PageDown, 12},
                                  {Key::PageUp, -12},
                                  {Key::Home, std::numeric_limits<std::int32_t>::min()},
                                  {Key::End, std::numeric_limits<std::int32_t>::max()}};
        // One step per press: keys pressed quickly (or repeating) can share a pass.
        for (const Move& move : moves)
            for (int n = bare_presses(input, move.key); n > 0; --n)
                actions.emplace_back(action::MoveSelection{move.delta});
    }
    if (free && input.selected_packet_id && command(Key::B)) {
        std::string note;
        for (const SessionAnnotation& a : input.annotations) {
            if (a.target_id == *input.selected_packet_id) {
                note = a.text;
                break;
            }
        }
        actions.emplace_back(action::SaveNote{*input.selected_packet_id, std::move(note)});
    }
}

ShortcutInput shortcut_input(const quarn::Context& ctx, const SessionWorkspace& workspace) {
    ShortcutInput input;
    input.events = ctx.input().events;
    input.modifiers = ctx.input().modifiers;
    input.text_field_focused = ctx.text_editor_focused();
    input.capture_status = workspace.document.state.status;
    input.trace_shown = workspace.workspace_tab != WorkspaceTab::Descriptors;
    input.selected_packet_id = workspace.selected_packet_id;
    input.annotations = workspace.document.annotations;
    return input;
}

}  // namespace korvane::shell
