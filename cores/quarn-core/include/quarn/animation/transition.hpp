// The kit's one animation primitive: a value kept per id in the context's memory, eased toward
// a target over a duration. A first call rests on its target; a changed request continues
// from where the running one was; with distance scaling, a half-finished fade that reverses
// takes proportionally less time.
//
// Invariants:
//   (1) Every call writes the state under id.with("quarn-transition"), and only a value that
//       is still moving asks the context for another frame, so an idle window stops painting.
//   (2) Non-finite targets, durations and times are sanitised to 0 where they enter.
// UI thread only.
#pragma once

#include <cstdint>

#include "quarn/context.hpp"

namespace quarn {

// One byte: 0 linear, 1 ease-out cubic, any other value smooth step.
enum class TransitionEasing : uint8_t { Linear = 0, EaseOutCubic = 1, SmoothStep = 2 };

struct TransitionState {
    double start_time = 0.0;
    float from = 0.0f;
    float target = 0.0f;
    float duration = 0.0f;  // seconds, sanitised
    uint8_t easing = 1;
    bool distance_scaled = true;
};

inline constexpr std::string_view kTransitionSalt = "quarn-transition";

// e(t) of the easing byte, t in 0..1.
float ease(uint8_t easing, float t);

// The current value of the animation under `id` moving toward `target` (see above).
float transition(float duration, uint8_t easing, Context& ctx, Id id, float target,
                 bool reduce_motion, bool distance_scaled = true);
inline float transition(float duration, TransitionEasing easing, Context& ctx, Id id, float target,
                        bool reduce_motion, bool distance_scaled = true) {
    return transition(duration, static_cast<uint8_t>(easing), ctx, id, target, reduce_motion,
                      distance_scaled);
}

}  // namespace quarn
