// The events of one frame: typed text and a key pressed with Ctrl never share one.
#include "runtime/frame_events.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quarn::detail {
namespace {

// Checks how a queue of input events is cut into frames. events_for_one_frame returns how many
// events from the front may go together, stopping before the first one that would put typed text
// beside a Ctrl shortcut, whichever came first. modifiers_after then tells which modifiers hold
// once that many events are taken. The small builders make the events; a press or release carries
// no modifiers unless given some, which is how a row shows Ctrl let go before the key.
Modifiers ctrl() {
    Modifiers m;
    m.ctrl = true;
    m.command = true;
    return m;
}
Modifiers shift() {
    Modifiers m;
    m.shift = true;
    return m;
}
Event press(Key key, Modifiers mods = {}) {
    return KeyEvent{key, true, false, mods};
}
Event release(Key key, Modifiers mods = {}) {
    return KeyEvent{key, false, false, mods};
}
Event text(const char* t) {
    return TextEvent{t};
}

TEST(FrameEvents, TypedTextAndAShortcutGoInFramesOfTheirOwn) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        // The length of the front part that is taken, not an index of the offending event: for
        // text, Ctrl+A, release it is 1, leaving the last two for a later frame.
        std::size_t taken;
    };
    const Case cases[] = {
        {"nothing", {}, 0},
        {"typing", {press(Key::A), text("a"), release(Key::A), press(Key::B), text("b")}, 5},
        {"a shortcut alone: Ctrl let go before A", {press(Key::A, ctrl()), release(Key::A)}, 2},
        {"a shortcut, then typing", {press(Key::A, ctrl()), release(Key::A), text("x")}, 2},
        {"typing, then a shortcut", {text("x"), press(Key::A, ctrl()), release(Key::A, ctrl())}, 1},
        {"two shortcuts", {press(Key::A, ctrl()), press(Key::C, ctrl())}, 2},
        {"an input method's commit counts as typing",
         {press(Key::Z, ctrl()), ImeEvent{ImeEvent::Kind::Commit, "x"}},
         1},
        {"its pre-edit does not",
         {press(Key::Z, ctrl()), ImeEvent{ImeEvent::Kind::Preedit, "x"}},
         2},
        {"a key with Shift is no shortcut", {text("x"), press(Key::Tab, shift())}, 2},
        {"pointer events go along",
         {PointerButtonEvent{{1, 1}, PointerButton::Primary, true, {}},
          PointerButtonEvent{{1, 1}, PointerButton::Primary, false, {}}, text("x")},
         3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(events_for_one_frame(c.events), c.taken) << c.name;
    }
}

TEST(FrameEvents, TheModifiersAfterThePartTakenAreThoseOfItsLastKey) {
    const std::vector<Event> events = {text("x"), press(Key::A, ctrl()), release(Key::A)};
    EXPECT_EQ(modifiers_after(events, 1), Modifiers{});  // only text: none held
    // The count is a prefix length: two events end with the Ctrl+A press, while three end with a
    // release that carries no modifiers, so Ctrl no longer counts as held.
    EXPECT_EQ(modifiers_after(events, 2), ctrl());
    EXPECT_EQ(modifiers_after(events, 3), Modifiers{});
}

}  // namespace
}  // namespace quarn::detail
