// The kit's transition: an eased value per id, kept in the context's memory.
#include "quarn/animation/transition.hpp"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// 1 − 2⁻²⁵: at or past this fraction of its duration an animation has finished.
constexpr double kDoneFraction = 1.0 - 1.0 / 33554432.0;

// The value to show now, and whether more frames are needed to reach the target.
struct Evaluation {
    float value;
    bool running;
};

Evaluation evaluate(const TransitionState& s, double now) {
    float distance = std::fabs(s.target - s.from);
    // With distance scaling a short move takes proportionally less time: 0.8 to 1.0 over 0.10 s
    // lasts 0.02 s. Distances above 1 still use the full duration.
    float effective = s.distance_scaled ? s.duration * std::min(distance, 1.0f) : s.duration;
    if (s.from == s.target || !(effective > 0.0f)) return {s.target, false};
    double p = (now - s.start_time) / static_cast<double>(effective);
    p = std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
    if (p >= kDoneFraction) return {s.target, false};
    float t = std::min(static_cast<float>(p), 1.0f);
    float e = ease(s.easing, t);
    return {s.from * (1.0f - e) + s.target * e, true};
}

}  // namespace

float ease(uint8_t easing, float t) {
    switch (easing) {
        case static_cast<uint8_t>(TransitionEasing::Linear):
            return t;
        case static_cast<uint8_t>(TransitionEasing::EaseOutCubic): {
            float u = 1.0f - t;
            return 1.0f - u * u * u;
        }
        default:
            return t * t * (3.0f - 2.0f * t);
    }
}

float transition(float duration, uint8_t easing, Context& ctx, Id id, float target,
                 bool reduce_motion, bool distance_scaled) {
    if (!std::isfinite(target)) target = 0.0f;
    if (!std::isfinite(duration) || duration < 0.0f) duration = 0.0f;
    double now = ctx.input().time;
    if (!std::isfinite(now)) now = 0.0;

    const Id state_id = id.with(kTransitionSalt);
    TransitionState* stored = ctx.memory().get_temp_mut<TransitionState>(state_id);
    // A new id starts with from equal to target, so its first call returns the target without
    // animating.
    TransitionState s =
        stored ? *stored : TransitionState{now, target, target, duration, easing, distance_scaled};
    // A start time ahead of the clock would hold progress at 0 until the clock caught up, so that
    // case jumps to the target too.
    if (duration == 0.0f || reduce_motion || s.start_time > now) {
        s.from = target;
        s.start_time = now;
    } else if (!(s.target == target && s.duration == duration && s.easing == easing &&
                 s.distance_scaled == distance_scaled)) {
        // Must run before the new target and timing are stored below: it samples the old
        // animation, so a change midway continues from the value on screen instead of jumping.
        s.from = evaluate(s, now).value;
        s.start_time = now;
    }
    s.target = target;
    s.duration = duration;
    s.easing = easing;
    s.distance_scaled = distance_scaled;

    Evaluation e = evaluate(s, now);
    if (stored)
        *stored = s;
    else
        ctx.memory().insert_temp(state_id, s);
    // Without this request an idle interface might not draw the remaining steps.
    if (e.running) ctx.request_repaint();
    return e.value;
}

}  // namespace quarn
