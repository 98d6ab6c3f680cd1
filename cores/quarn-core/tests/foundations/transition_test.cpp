// The transition under a fake clock: the harness's time moves only when the test moves it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quarn/animation/transition.hpp"
#include "quarn/testing/harness.hpp"

namespace quarn {
namespace {

using testing::Harness;
using testing::HarnessOptions;

class TransitionTest : public ::testing::Test {
  protected:
    TransitionTest() : h_(options()) {}
    static HarnessOptions options() {
        HarnessOptions o;
        o.load_fonts = false;
        o.dt = 0.0;
        return o;
    }
    // One frame at the current time; returns the value and whether a repaint was asked for.
    float step(float target, float duration = 0.1f, bool reduce = false, uint8_t easing = 1) {
        float v = 0;
        h_.run(
            [&](Ui& ui) { v = transition(duration, easing, ui.ctx(), id_, target, reduce, true); });
        return v;
    }
    bool repainting() const { return h_.last_output().repaint_after.has_value(); }

    Harness h_;
    Id id_ = Id::make("fade");
};

TEST_F(TransitionTest, FirstCallRestsOnTheTarget) {
    EXPECT_EQ(step(1.0f), 1.0f);
    EXPECT_FALSE(repainting());
}

TEST_F(TransitionTest, EaseOutHalfwayAndAShorterReverse) {
    h_.advance_time(10.0);
    EXPECT_EQ(step(0.0f), 0.0f);
    EXPECT_EQ(step(1.0f), 0.0f);  // starts moving now
    EXPECT_TRUE(repainting());
    h_.advance_time(0.05);
    float half = step(1.0f);
    EXPECT_NEAR(half, 0.875f, 1e-6);
    EXPECT_TRUE(repainting());
    // Reversed at 0.875: the way back lasts 0.10 s × 0.875 = 0.0875 s.
    EXPECT_NEAR(step(0.0f), 0.875f, 1e-6);
    h_.advance_time(0.0875 / 2);
    EXPECT_NEAR(step(0.0f), 0.875f * 0.125f, 1e-4);
    h_.advance_time(0.0875 / 2 - 0.01);
    EXPECT_GT(step(0.0f), 0.0f);
    EXPECT_TRUE(repainting());
    h_.advance_time(0.02);
    EXPECT_EQ(step(0.0f), 0.0f);
    EXPECT_FALSE(repainting());
    // Resting: later frames stay on the target and ask for nothing.
    h_.advance_time(1.0);
    EXPECT_EQ(step(0.0f), 0.0f);
    EXPECT_FALSE(repainting());
}

TEST_F(TransitionTest, NoMotionJumpsWithoutRepaint) {
    h_.advance_time(1.0);
    step(0.0f);
    EXPECT_EQ(step(1.0f, 0.1f, /*reduce=*/true), 1.0f);
    EXPECT_FALSE(repainting());
    EXPECT_EQ(step(0.0f, 0.0f), 0.0f);
    EXPECT_FALSE(repainting());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(step(1.0f, nan), 1.0f);  // a duration that is not a number counts as 0
    EXPECT_EQ(step(1.0f, -3.0f), 1.0f);
    EXPECT_FALSE(repainting());
    EXPECT_EQ(step(nan, 0.0f), 0.0f);  // a target that is not a number is 0
}

TEST_F(TransitionTest, ClockGoingBackJumpsToTheTarget) {
    h_.advance_time(5.0);
    step(0.0f);
    step(1.0f);
    h_.advance_time(-1.0);
    EXPECT_EQ(step(1.0f), 1.0f);
    EXPECT_FALSE(repainting());
}

TEST_F(TransitionTest, ChangedDurationContinuesFromTheCurrentValue) {
    h_.advance_time(1.0);
    step(0.0f, 0.1f, false, 0);  // linear
    step(1.0f, 0.1f, false, 0);
    h_.advance_time(0.05);
    EXPECT_NEAR(step(1.0f, 0.1f, false, 0), 0.5f, 1e-6);
    // Same target, longer duration: starts again from 0.5 over 0.2 × 0.5 s.
    EXPECT_NEAR(step(1.0f, 0.2f, false, 0), 0.5f, 1e-6);
    h_.advance_time(0.05);
    EXPECT_NEAR(step(1.0f, 0.2f, false, 0), 0.75f, 1e-5);
}

TEST(Easing, CurvesOfTheEasingByte) {
    EXPECT_FLOAT_EQ(ease(0, 0.25f), 0.25f);
    EXPECT_FLOAT_EQ(ease(1, 0.5f), 0.875f);
    EXPECT_FLOAT_EQ(ease(2, 0.25f), 0.15625f);
    EXPECT_FLOAT_EQ(ease(200, 0.25f), 0.15625f);  // any other byte is smooth step
}

}  // namespace
}  // namespace quarn
