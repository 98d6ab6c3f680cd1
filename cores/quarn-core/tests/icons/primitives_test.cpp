// The frame of paint_icon, its refusals, and the rules of the drawing primitives.
#include <gtest/gtest.h>

#include <limits>

#include "recorded_icon.hpp"

namespace quarn {
namespace {

using test::near;
using test::opaque;
using test::paint_recorded;
using test::sort_parts;

// Both values go into rectangle corners below, and the NaN also goes straight into a frame's unit,
// to reach the branches where ordinary comparisons and float to integer conversions break down.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The smaller side of 24 by 16 is 16, so one grid unit is 16 / 20 = 0.8 pixels and the stroke is
// 1.42 * 0.8 = 1.136. The 8 spare pixels of width are split evenly, which moves the grid origin to
// x = 4 and the far corner to x = 20.
TEST(IconFrame, SquareOfTheSmallerSideCentredInTheRect) {
    RecordingSink sink;
    IconFrame f;
    ASSERT_TRUE(
        make_icon_frame(Painter(&sink, Rect::everything()), Rect({0, 0}, {24, 16}), opaque, f));
    EXPECT_FLOAT_EQ(f.unit, 0.8f);
    EXPECT_FLOAT_EQ(f.stroke.width, 1.136f);
    EXPECT_EQ(f.stroke.color, opaque);
    EXPECT_EQ(f.fill, opaque);
    EXPECT_TRUE(near(f.map({0, 0}), {4, 0}));
    EXPECT_TRUE(near(f.map({20, 20}), {20, 16}));
}

TEST(PaintIcon, DegenerateRectsAndKindsFrom230AddNothing) {
    // The last rectangle has only one infinite coordinate. Its smaller side is still a finite 16,
    // so a check of the unit alone would let it through with an infinite centre.
    const Rect rects[] = {
        Rect({0, 0}, {0, 16}),    Rect({0, 0}, {16, 0}),    Rect({10, 10}, {0, 0}),
        Rect({0, 0}, {inf, inf}), Rect({0, 0}, {nan, nan}), Rect({-inf, 0}, {16, 16}),
    };
    for (const Rect& r : rects)
        EXPECT_TRUE(paint_recorded(IconKind::Home, r).empty()) << r.min.x << " " << r.max.x;
    // 230 is the first refused value, so a bounds check that is off by one fails here.
    for (int k : {230, 231, 255})
        EXPECT_TRUE(paint_recorded(static_cast<IconKind>(k), Rect({0, 0}, {16, 16})).empty()) << k;
    // A painter at opacity 0 receives nothing either.
    RecordingSink sink;
    Painter faded(&sink, Rect::everything());
    faded.set_opacity(0);
    paint_icon(IconKind::Home, faded, Rect({0, 0}, {16, 16}), opaque);
    EXPECT_TRUE(sink.entries().empty());
}

// A cap overlaps the end of its stroke. With a translucent colour the overlap would blend twice
// and show as a darker spot, so alpha 128 must yield the bare path and full alpha the path plus
// two circles.
TEST(PaintIcon, RoundCapsOnlyWithAnOpaqueColour) {
    const Rect r({0, 0}, {20, 20});  // unit 1
    auto translucent = paint_recorded(IconKind::Check, r, Color32::white_alpha(128));
    ASSERT_EQ(translucent.size(), 1u);
    const auto& path = std::get<PathShape>(translucent[0].shape);
    EXPECT_FALSE(path.closed);
    EXPECT_FLOAT_EQ(path.stroke.width, 1.42f);

    auto solid = paint_recorded(IconKind::Check, r);
    ASSERT_EQ(solid.size(), 3u);
    const auto& p = std::get<PathShape>(solid[0].shape);
    // The caps come directly after their path, first the one at the front point, then the one at
    // the back. sort_parts relies on this order. Their radius is half the stroke, 1.42 / 2 = 0.71.
    for (size_t i : {1u, 2u}) {
        const auto& cap = std::get<CircleShape>(solid[i].shape);
        EXPECT_FLOAT_EQ(cap.radius, 0.71f);
        EXPECT_EQ(cap.fill, opaque);
        EXPECT_TRUE(near(cap.center, i == 1 ? p.points.front() : p.points.back()));
    }
    EXPECT_TRUE(near(p.points.front(), {4, 10.2f}));
    EXPECT_TRUE(near(p.points.back(), {16, 6}));
}

// The entries are walked by hand because sort_parts tells parts apart by a fill alpha other than
// 0. An invisible capsule would land in its unknown count.
TEST(PaintIcon, TransparentColourStrokesWithWidthZeroAndKeepsFilledParts) {
    auto entries = paint_recorded(IconKind::Info, Rect({0, 0}, {20, 20}), Color32::transparent());
    int paths = 0;
    for (const auto& e : entries)
        if (const auto* p = std::get_if<PathShape>(&e.shape)) {
            ++paths;  // the capsule: filled (invisibly), no stroke
            EXPECT_TRUE(p->stroke.is_empty());
        }
    // Without this count the loop would also pass if no path had been recorded at all.
    EXPECT_EQ(paths, 1);
    auto check = paint_recorded(IconKind::Check, Rect({0, 0}, {20, 20}), Color32::transparent());
    // The path is still recorded although its stroke has width 0, and the caps are absent because
    // the colour is not opaque.
    ASSERT_EQ(check.size(), 1u);
    EXPECT_EQ(std::get<PathShape>(check[0].shape).stroke.width, 0.0f);
}

// At unit 0.2 a capsule would scale to a half width of 0.71 * 0.2 = 0.142, so the 0.45 expected
// below is a floor, as is the dot radius of 0.75. Rings have no such floor at this size: their
// stroke is plainly 1.42 * 0.2 = 0.284 and the radius 5.1 * 0.2 = 1.02.
TEST(PaintIcon, MinimumSizesOfDotsAndCapsulesInATinyRect) {
    const Rect tiny({0, 0}, {4, 4});  // unit 0.2
    auto dots = sort_parts(paint_recorded(IconKind::MoreHorizontal, tiny)).dots;
    ASSERT_EQ(dots.size(), 3u);
    for (const auto& d : dots)
        EXPECT_FLOAT_EQ(d.radius, 0.75f);
    auto capsules = sort_parts(paint_recorded(IconKind::Minus, tiny)).capsules;
    ASSERT_EQ(capsules.size(), 1u);
    EXPECT_NEAR(test::capsule_half_width(capsules[0]), 0.45f, 1e-4f);
    auto rings = sort_parts(paint_recorded(IconKind::Search, tiny)).rings;
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_FLOAT_EQ(rings[0].radius, 1.02f);
    EXPECT_FLOAT_EQ(rings[0].stroke.width, 0.284f);
}

// Radii are scaled by the unit first and rounded afterwards: 1.5 * 0.7 = 1.05 becomes 1, while 1e9
// stops at 127. The rectangle itself is scaled but not rounded, so 2 and 18 map to 1.4 and 12.6.
TEST(IconPrimitives, RoundRectRadiusIsAWholePixelUpTo127) {
    RecordingSink sink;
    IconFrame f = test::frame_of(sink, 0.7f);
    stroke_icon_round_rect(f, 2, 2, 18, 18, 1.5f);
    stroke_icon_round_rect_centred(f, 2, 2, 18, 18, 1e9f);
    fill_icon_round_rect(f, 2, 2, 18, 18, 0.5f);  // round(0.35) = 0
    const auto rects = sink.shapes_of<RectShape>();
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0].corner_radius, CornerRadius::same(1));
    EXPECT_EQ(rects[0].stroke_kind, StrokeKind::Inside);
    EXPECT_EQ(rects[1].corner_radius, CornerRadius::same(127));
    EXPECT_EQ(rects[1].stroke_kind, StrokeKind::Middle);
    EXPECT_EQ(rects[2].corner_radius, CornerRadius::same(0));
    EXPECT_EQ(rects[2].fill, opaque);
    EXPECT_TRUE(rects[2].stroke.is_empty());
    EXPECT_TRUE(near(rects[0].rect.min, {1.4f, 1.4f}));
    EXPECT_TRUE(near(rects[0].rect.max, {12.6f, 12.6f}));
    // A NaN or huge unit saturates instead of converting out of range.
    f.unit = nan;
    // NaN must end as 0, since converting it to an integer directly is undefined behaviour in C++.
    EXPECT_EQ(icon_corner_radius(f, 2), 0);
    f.unit = 1e30f;
    EXPECT_EQ(icon_corner_radius(f, 2), 127);
    f.unit = 1;
    EXPECT_EQ(icon_corner_radius(f, 2.2f), 2);
    // Rounding halves to the nearest even number would give 2 here.
    EXPECT_EQ(icon_corner_radius(f, 2.5f), 3);  // halves away from zero
}

// For a capsule running left to right θ is 0, so points 0 to 6 sweep the half circle about (16,
// 10) from straight up to straight down in steps of 30 degrees, with point 3 at the far tip.
// Points 7 to 13 continue about (4, 10). Coincident ends have no direction to derive θ from, and a
// dot of the same half width takes the capsule's place.
TEST(IconPrimitives, CapsuleGeometryAndCoincidentEnds) {
    RecordingSink sink;
    IconFrame f = test::frame_of(sink, 1);
    paint_icon_capsule(f, 4, 10, 16, 10);
    paint_icon_capsule(f, 7, 7, 7, 7);
    ASSERT_EQ(sink.entries().size(), 2u);
    const auto& p = std::get<PathShape>(sink.entries()[0].shape);
    ASSERT_TRUE(test::is_capsule(p));
    EXPECT_TRUE(near(p.points[0], {16, 10 - 0.71f}));  // about the end first, from θ − π/2
    EXPECT_TRUE(near(p.points[3], {16.71f, 10}));
    EXPECT_TRUE(near(p.points[7], {4, 10.71f}));  // then about the start
    EXPECT_TRUE(near(p.points[10], {3.29f, 10}));
    const auto& dot = std::get<CircleShape>(sink.entries()[1].shape);
    EXPECT_TRUE(near(dot.center, {7, 7}));
    EXPECT_FLOAT_EQ(dot.radius, 0.71f);
    EXPECT_EQ(dot.fill, opaque);
}

// Open lines need two points and closed outlines three, so each call here passes one point too
// few.
TEST(IconPrimitives, TooFewPointsAddNothing) {
    RecordingSink sink;
    IconFrame f = test::frame_of(sink, 1);
    const Vec2 one[] = {{3, 3}};
    const Vec2 two[] = {{3, 3}, {9, 9}};
    stroke_icon_polyline(f, one);
    stroke_icon_polyline_rounded(f, one, 1);
    stroke_icon_points(f, {{1, 1}});
    stroke_icon_polygon(f, two, 0.45f);
    fill_icon_polygon(f, two, 0.45f);
    stroke_icon_closed_points(f, {{1, 1}, {2, 2}});
    EXPECT_TRUE(sink.entries().empty());
    stroke_icon_polyline(f, two);  // two points are an open path
    // The three entries are the path and its two caps, as the frame's colour is opaque.
    EXPECT_EQ(sink.entries().size(), 3u);
}

TEST(IconPrimitives, PointGeneratorsSampleTheirRanges) {
    RecordingSink sink;
    IconFrame f = test::frame_of(sink, 2);
    constexpr float pi = icon_pi;
    // The last three arguments are the number of steps and the first and last index, both
    // included: indices 1 to 3 of 4 steps give t = 1/4, 1/2 and 3/4. A first index above the last
    // gives an empty list.
    auto arc = arc_points(f, {10, 10}, 5, 0, pi, 4, 1, 3);
    ASSERT_EQ(arc.size(), 3u);
    EXPECT_TRUE(near(arc[1], {20, 30}));  // t = 1/2: straight down, mapped at unit 2
    EXPECT_TRUE(arc_points(f, {10, 10}, 5, 0, pi, 4, 3, 2).empty());
    auto earc = ellipse_arc_points(f, {10, 10}, 6, 2, 0, pi, 2, 0, 2);
    ASSERT_EQ(earc.size(), 3u);
    EXPECT_TRUE(near(earc[0], {32, 20}));
    EXPECT_TRUE(near(earc[1], {20, 24}));
    auto bez = bezier_points(f, {0, 0}, {0, 10}, {10, 10}, {10, 0}, 2, 0, 2);
    ASSERT_EQ(bez.size(), 3u);
    // At t = 1/2 the control points weigh 1, 3, 3 and 1 eighths, which gives (5, 7.5) on the grid
    // and (10, 15) at unit 2.
    EXPECT_TRUE(near(bez[1], {10, 15}));
    EXPECT_TRUE(near(bez[2], {20, 0}));
    // Here the end index is excluded, unlike in the three generators above. Indices 0 to 17 give
    // 18 points, and the first is not repeated at the end, as a closed path needs.
    auto ell = ellipse_points(f, {10, 10}, 3, 7, 18, 0, 18);
    ASSERT_EQ(ell.size(), 18u);
    EXPECT_TRUE(near(ell.front(), {26, 20}));
    EXPECT_FALSE(near(ell.back(), ell.front()));
}

}  // namespace
}  // namespace quarn
