/*
 * Cuts queued input with a forward scan, then finds the modifiers at the cut with a backward one.
 */
#include "frame_events.hpp"

#include <variant>

namespace quarn::detail {

namespace {

bool is_text(const Event& e) {
    if (std::holds_alternative<TextEvent>(e)) return true;
    const auto* ime = std::get_if<ImeEvent>(&e);
    // IME events other than a commit can share a frame with a shortcut.
    return ime && ime->kind == ImeEvent::Kind::Commit;
}

bool is_shortcut_press(const Event& e) {
    const auto* k = std::get_if<KeyEvent>(&e);
    return k && k->pressed && (k->modifiers.ctrl || k->modifiers.command || k->modifiers.mac_cmd);
}

}  // namespace

std::size_t events_for_one_frame(std::span<const Event> events) {
    bool text = false, shortcut = false;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const bool typed = is_text(events[i]);
        const bool pressed = is_shortcut_press(events[i]);
        // For Ctrl+V followed by a typed "a", index 0 sets shortcut and index 1 returns 1.
        if (i > 0 && ((typed && shortcut) || (pressed && text))) return i;
        text = text || typed;
        shortcut = shortcut || pressed;
    }
    return events.size();
}

Modifiers modifiers_after(std::span<const Event> events, std::size_t count) {
    // Testing before the decrement reaches index 0 and skips a zero count; count must not exceed
    // events.size().
    for (std::size_t i = count; i-- > 0;) {
        if (const auto* k = std::get_if<KeyEvent>(&events[i])) return k->modifiers;
    }
    return {};
}

}  // namespace quarn::detail
