// The window's global shortcuts, evaluated in a fixed order each pass; several may fire in
// one pass, each appending its own action.
#include <variant>

#include "ui/shell/menus.hpp"

namespace korvane {

namespace {

bool pressed(const ShortcutInput& input, quarn::Key key) {
    for (const quarn::Event& e : input.events)
        if (const auto* k = std::get_if<quarn::KeyEvent>(&e); k && k->pressed && k->key == key)
            return true;
    return false;
}

}  // namespace

void handle_global_shortcuts(const ShortcutInput& input, Actions& actions, bool& focus_filter) {
    using quarn::Key;
    const quarn::Modifiers& m = input.modifiers;
    const bool command = m.command;
    const bool none = m.is_none();
    const bool free = !input.widget_focused;  // the row keys and the bookmark key

    if (command && !m.shift && pressed(input, Key::O))
        actions.emplace_back(action::ShowOpenDialog{});
    if (command && !m.shift && pressed(input, Key::S))
        actions.emplace_back(action::ShowSaveDialog{});
    if (command && pressed(input, Key::F)) {
        focus_filter = true;
        actions.emplace_back(action::SelectWorkspaceTab{0});
    }
    if (command && pressed(input, Key::E)) actions.emplace_back(action::ToggleErrorsOnly{});
    if (none && pressed(input, Key::F8)) actions.emplace_back(action::NextError{});
    if (command && m.shift && pressed(input, Key::C)) actions.emplace_back(action::CopySummary{});
    if (command && pressed(input, Key::Num1)) actions.emplace_back(action::SelectWorkspaceTab{0});
    if (command && pressed(input, Key::Num2)) actions.emplace_back(action::SelectWorkspaceTab{1});
    if (pressed(input, Key::F5)) {
        if (is_capture_active(input.capture_status))
            actions.emplace_back(action::StopCapture{});
        else
            actions.emplace_back(action::StartCapture{});
    }
    if (none && free) {
        struct Move {
            Key key;
            std::int32_t delta;
        };
        constexpr Move moves[] = {{Key::ArrowDown, 1},     {Key::ArrowUp, -1},
                                  {Key::PageDown, 12},     {Key::PageUp, -12},
                                  {Key::Home, -1'000'000}, {Key::End, 1'000'000}};
        for (const Move& move : moves)
            if (pressed(input, move.key)) actions.emplace_back(action::MoveSelection{move.delta});
    }
    if (command && free && input.selected_packet_id && pressed(input, Key::B)) {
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
    input.widget_focused = ctx.focused().has_value();
    input.capture_status = workspace.document.state.status;
    input.selected_packet_id = workspace.selected_packet_id;
    input.annotations = workspace.document.annotations;
    return input;
}

}  // namespace korvane
