// Corner rounding of icon point lists.
#include <gtest/gtest.h>

#include "recorded_icon.hpp"

namespace quarn {
namespace {

using test::near;

TEST(RoundCorners, ShortListsAndTinyRadiiAreCopied) {
    const std::vector<Vec2> two{{0, 0}, {10, 0}};
    const std::vector<Vec2> three{{0, 0}, {10, 0}, {10, 10}};
    EXPECT_EQ(round_polyline_corners(two, 1, true), two);
    EXPECT_EQ(round_polyline_corners(three, 0.02f, false), three);
    EXPECT_EQ(round_polyline_corners(three, 0, true), three);
    EXPECT_EQ(round_polyline_corners(three, std::numeric_limits<float>::quiet_NaN(), true), three);
}

TEST(RoundCorners, OpenRightAngleBecomesSixPointsOnTheFillet) {
    const std::vector<Vec2> pts{{0, 0}, {10, 0}, {10, 10}};
    auto out = round_polyline_corners(pts, 1, false);
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out.front(), pts.front());  // the ends of an open list stay exactly
    EXPECT_EQ(out.back(), pts.back());
    EXPECT_TRUE(near(out[1], {9, 0}));
    EXPECT_TRUE(near(out[6], {10, 1}));
    for (size_t i = 1; i <= 6; ++i)
        EXPECT_NEAR((out[i] - Vec2{9, 1}).length(), 1.0f, 1e-4f) << i;
}

TEST(RoundCorners, AFilletTakesAtMost45PercentOfAnEdge) {
    const std::vector<Vec2> pts{{0, 0}, {1, 0}, {1, 10}};
    auto out = round_polyline_corners(pts, 1.3f, false);
    ASSERT_EQ(out.size(), 8u);
    EXPECT_TRUE(near(out[1], {0.55f, 0}));
    EXPECT_TRUE(near(out[6], {1, 0.45f}));
    for (size_t i = 1; i <= 6; ++i)
        EXPECT_NEAR((out[i] - Vec2{0.55f, 0.45f}).length(), 0.45f, 1e-4f) << i;
}

TEST(RoundCorners, ClosedListsRoundEveryCornerWithoutRepeatingTheFirst) {
    const std::vector<Vec2> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    auto out = round_polyline_corners(square, 1, true);
    ASSERT_EQ(out.size(), 24u);
    EXPECT_TRUE(near(out.front(), {0, 1}));  // the first corner starts on the edge from the last
    EXPECT_TRUE(near(out[5], {1, 0}));
    EXPECT_FALSE(near(out.back(), out.front()));
    EXPECT_TRUE(near(out.back(), {0, 9}));
}

TEST(RoundCorners, StraightRunsZeroEdgesAndTinyFilletsStaySharp) {
    // An almost straight run, a repeated point and a corner whose fillet would be under 0.03.
    const std::vector<Vec2> pts{{0, 0}, {5, 0.01f}, {10, 0}, {10, 0}, {10, 0.05f}, {20, 0.05f}};
    auto out = round_polyline_corners(pts, 0.5f, false);
    EXPECT_EQ(out, pts);
    // A turn back onto itself is not rounded either.
    const std::vector<Vec2> back{{0, 0}, {10, 0}, {0, 0.001f}};
    EXPECT_EQ(round_polyline_corners(back, 1, false), back);
}

}  // namespace
}  // namespace quarn
