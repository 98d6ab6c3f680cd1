// Which of the window's waiting input events go into the next frame.
#pragma once

#include <cstddef>
#include <span>

#include "quarn/input.hpp"

namespace quarn::detail {

// How many events from the front of `events` the next frame takes. ImGui reads one modifier
// state a frame, and its text editor drops typed characters in a frame where Ctrl is held: a
// frame never holds both typed text and a key pressed with Ctrl or Command, so the events from
// the first one that would mix the two wait for the following frame. A frame takes at least
// one event when there are any.
std::size_t events_for_one_frame(std::span<const Event> events);

// The modifiers held after the first `count` events as far as the events tell: those that came
// with the last key event among them, or none.
Modifiers modifiers_after(std::span<const Event> events, std::size_t count);

}  // namespace quarn::detail
