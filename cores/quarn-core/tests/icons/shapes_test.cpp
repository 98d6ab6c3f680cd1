// The kinds with tabulated or computed geometry, checked against their numbers.
#include <gtest/gtest.h>

#include "recorded_icon.hpp"

namespace quarn {
namespace {

using test::near;
using test::paint_recorded;
using test::sort_parts;

constexpr float pi = icon_pi;
// At unit 1 with the origin at (0, 0), grid coordinates and pixels are the same numbers, so point
// lists can be compared without mapping.
const Rect unit1({0, 0}, {20, 20});
// The offset and the side of 40 make a forgotten origin or a forgotten scale visible, which unit1
// cannot do.
const Rect unit2({100, 50}, {140, 90});

// The list is taken by value, so the caller's points stay in grid units while the copy is moved
// and scaled.
std::vector<Vec2> mapped(std::vector<Vec2> grid, Vec2 origin, float unit) {
    for (Vec2& p : grid)
        p = origin + p * unit;
    return grid;
}

void expect_points(const std::vector<Vec2>& got, const std::vector<Vec2>& want) {
    // A failed ASSERT leaves only this helper, not the test that called it. It keeps the loop
    // below from indexing past the shorter list.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(near(got[i], want[i], 2e-3f)) << i << ": " << got[i].x << ", " << got[i].y;
}

// The second argument differs between the closed and the open outline, 12 against 11, and the
// expected sizes hold only for these pairs.
TEST(IconShapes, CloudOutlines) {
    const auto closed = cloud_outline_points(false, 12);
    const auto open = cloud_outline_points(true, 11);
    ASSERT_EQ(closed.size(), 37u);
    ASSERT_EQ(open.size(), 39u);
    EXPECT_TRUE(near(open.front(), {6.6f, 14.2f}));
    EXPECT_TRUE(near(open.back(), {13.4f, 14.2f}));
    EXPECT_TRUE(near(closed.front(), {5.8f, 15.2f}));  // the left lobe from straight down

    auto cloud = sort_parts(paint_recorded(IconKind::Cloud, unit1));
    ASSERT_EQ(cloud.closed_paths.size(), 1u);
    expect_points(cloud.closed_paths[0].points, round_polyline_corners(closed, 0.35f, true));

    for (IconKind k : {IconKind::CloudUpload, IconKind::CloudDownload}) {
        auto parts = sort_parts(paint_recorded(k, unit1));
        ASSERT_EQ(parts.open_paths.size(), 2u);
        // Both open paths carry a cap at each end, hence four. The cloud outline has to be painted
        // before the other open path, because it is looked up at index 0.
        ASSERT_EQ(parts.caps, 4);
        expect_points(parts.open_paths[0].points, round_polyline_corners(open, 0.35f, false));
        // Rounding leaves the ends of an open list untouched, so the raw end points of the outline
        // must reappear in the painted path.
        EXPECT_TRUE(near(parts.open_paths[0].points.front(), {6.6f, 14.2f}));
        EXPECT_TRUE(near(parts.open_paths[0].points.back(), {13.4f, 14.2f}));
    }
}

// The closing edge comes from the closed flag, so the 18 points go once around without repeating
// the first. Point 0 lies at angle 0, the rightmost point of the ellipse.
TEST(IconShapes, EllipsesAreClosedPathsOf18Points) {
    auto globe = sort_parts(paint_recorded(IconKind::Globe, unit1));
    ASSERT_EQ(globe.closed_paths.size(), 1u);
    ASSERT_EQ(globe.closed_paths[0].points.size(), 18u);
    EXPECT_TRUE(near(globe.closed_paths[0].points[0], {13.4f, 10}));
    auto db = sort_parts(paint_recorded(IconKind::Database, unit1));
    ASSERT_EQ(db.closed_paths.size(), 1u);
    const auto& top = db.closed_paths[0].points;
    ASSERT_EQ(top.size(), 18u);
    EXPECT_TRUE(near(top[0], {16.2f, 5.2f}));
    EXPECT_FALSE(near(top.back(), top.front()));
    ASSERT_EQ(db.open_paths.size(), 2u);  // the two lower rims, 0 to pi in 12 steps
    EXPECT_EQ(db.open_paths[1].points.size(), 13u);
    // Index 6 of 12 steps is the angle pi / 2, which is the lowest point of the rim because y
    // grows downwards.
    EXPECT_TRUE(near(db.open_paths[1].points[6], {10, 17}));
}

TEST(IconShapes, ComputedOutlines) {
    const auto gear = gear_points();
    // The 32 points are eight groups of four, one group every pi / 4. Index 6 is therefore the
    // third point of the second group, on the outer radius 7.35 and just past that group's middle
    // angle.
    ASSERT_EQ(gear.size(), 32u);
    EXPECT_TRUE(near(gear[0], {10 + 5.45f * std::cos(-0.215f), 10 + 5.45f * std::sin(-0.215f)}));
    EXPECT_TRUE(near(
        gear[6], {10 + 7.35f * std::cos(pi / 4 + 0.145f), 10 + 7.35f * std::sin(pi / 4 + 0.145f)}));
    const auto eye = eye_points();
    // Each of the two lids takes 16 points. Index 8 is thus halfway along the top curve, and index
    // 16 is the right corner, where the lower curve begins.
    ASSERT_EQ(eye.size(), 32u);
    EXPECT_TRUE(near(eye[0], {2.2f, 10}));
    EXPECT_TRUE(near(eye[8], {10, 5.35f}));  // the top Bezier at t = 1/2
    EXPECT_TRUE(near(eye[16], {17.8f, 10}));
    const auto clip = paperclip_points();
    ASSERT_EQ(clip.size(), 26u);
    EXPECT_TRUE(near(clip.front(), {5.3462677f, 10.488909f}));
    // After the free end at index 0 comes the first point of an arc of radius 2.45 at the angle -3
    // pi / 4, roughly (11.003, 4.832).
    EXPECT_TRUE(near(clip[1], {12.735534f + 2.45f * std::cos(-3 * pi / 4),
                               6.5644665f + 2.45f * std::sin(-3 * pi / 4)}));
    EXPECT_TRUE(near(clip.back(), {12.169848f, 7.1301517f}));
    const auto palette = palette_points();
    ASSERT_EQ(palette.size(), 43u);
    EXPECT_TRUE(near(palette[0], {10, 17.2f}));
    // Angle 0 on this small arc would be (17.2, 10), on the circle of radius 7.2 about (10, 10)
    // that point 0 also lies on. The point at index 21 is one step of pi / 14 beyond it.
    EXPECT_TRUE(near(palette[21], {15 + 2.2f * std::cos(pi / 14), 10 + 2.2f * std::sin(pi / 14)}));
    EXPECT_TRUE(near(palette[28], {13.4f, 12.2f}));
    EXPECT_TRUE(
        near(palette[42], {10 + 1.8f * std::cos(3 * pi / 7), 15.4f + 1.8f * std::sin(3 * pi / 7)}));
    const auto drop = droplet_points();
    // The tip is index 0 and the remaining 17 points lie on the circle, so index 9 is the middle
    // one.
    ASSERT_EQ(drop.size(), 18u);
    EXPECT_TRUE(near(drop[0], {10, 2.6f}));
    EXPECT_TRUE(near(drop[9], {10, 17}));  // the bottom of the circle, a = pi / 2

    // The painted kinds round exactly these lists.
    struct Case {
        IconKind kind;
        std::vector<Vec2> points;
        // The corner radius in grid units, the same as pixels here because the cases are painted
        // at unit 1.
        float radius;
    };
    for (const Case& c :
         {Case{IconKind::Settings, gear, 0.42f}, Case{IconKind::Eye, eye, 0.45f},
          Case{IconKind::Palette, palette, 0.15f}, Case{IconKind::Droplet, drop, 0.45f}}) {
        auto parts = sort_parts(paint_recorded(c.kind, unit1));
        ASSERT_EQ(parts.closed_paths.size(), 1u) << icon_kind_name(c.kind);
        expect_points(parts.closed_paths[0].points,
                      round_polyline_corners(c.points, c.radius, true));
    }
    // The paperclip is checked apart from the loop because it is an open path, whose two ends must
    // stay unrounded.
    auto paperclip = sort_parts(paint_recorded(IconKind::Paperclip, unit1));
    ASSERT_EQ(paperclip.open_paths.size(), 1u);
    expect_points(paperclip.open_paths[0].points, round_polyline_corners(clip, 0.2f, false));
}

// The 4 by 4 rectangle has unit 0.2, so the dot is 4.6 * 0.2 = 0.92 and the ring 7.2 * 0.2 = 1.44.
// The dot is above the 0.75 minimum and is not enlarged.
TEST(IconShapes, RecordAndStopSizes) {
    auto record = sort_parts(paint_recorded(IconKind::Record, Rect({0, 0}, {4, 4})));
    ASSERT_EQ(record.dots.size(), 1u);
    ASSERT_EQ(record.rings.size(), 1u);
    EXPECT_FLOAT_EQ(record.dots[0].radius, 0.92f);
    EXPECT_FLOAT_EQ(record.rings[0].radius, 1.44f);
    auto stop = sort_parts(paint_recorded(IconKind::Stop, unit1));
    ASSERT_EQ(stop.filled_rects.size(), 1u);
    EXPECT_EQ(stop.filled_rects[0].corner_radius, CornerRadius::same(2));
    EXPECT_EQ(stop.filled_rects[0].rect, Rect({5, 5}, {15, 15}));
}

// The dashes run from radius 4 to radius 7.2 about (10, 10), 45 degrees apart. Dash 2 is at 90
// degrees and points down. The second painting is compared exactly, so an outline that changed
// from call to call would fail.
TEST(IconShapes, LoaderIsEightFixedDashes) {
    auto a = sort_parts(paint_recorded(IconKind::Loader, unit1));
    ASSERT_EQ(a.capsules.size(), 8u);
    EXPECT_TRUE(near(test::capsule_start(a.capsules[0]), {14, 10}));
    EXPECT_TRUE(near(test::capsule_end(a.capsules[0]), {17.2f, 10}));
    EXPECT_TRUE(near(test::capsule_end(a.capsules[2]), {10, 17.2f}));  // clockwise on screen
    auto b = sort_parts(paint_recorded(IconKind::Loader, unit1));
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(a.capsules[i].points, b.capsules[i].points);
}

// Kinds 31, 51, 65 and 87 at unit 2 with the origin at (100, 50).
TEST(IconShapes, TabulatedKindsAtUnit2) {
    const Vec2 o{100, 50};
    // Maps a grid point to pixels for unit2, for example (2.4, 3.2) to (104.8, 56.4).
    auto at = [&](float x, float y) { return o + Vec2{x, y} * 2; };
    {
        auto p = sort_parts(paint_recorded(IconKind::PanelLeft, unit2));
        ASSERT_EQ(p.rects.size(), 1u);
        EXPECT_TRUE(near(p.rects[0].rect.min, at(2.4f, 3.2f)));
        EXPECT_TRUE(near(p.rects[0].rect.max, at(17.6f, 16.8f)));
        EXPECT_EQ(p.rects[0].corner_radius, CornerRadius::same(4));
        EXPECT_FLOAT_EQ(p.rects[0].stroke.width, 2.84f);
        // Each row is the start and end of one capsule, in the order in which they are painted.
        const Vec2 ends[3][2] = {{at(7.4f, 3.2f), at(7.4f, 16.8f)},
                                 {at(4.4f, 7), at(5.6f, 7)},
                                 {at(4.4f, 9.8f), at(5.6f, 9.8f)}};
        ASSERT_EQ(p.capsules.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(near(test::capsule_start(p.capsules[i]), ends[i][0])) << i;
            EXPECT_TRUE(near(test::capsule_end(p.capsules[i]), ends[i][1])) << i;
            EXPECT_NEAR(test::capsule_half_width(p.capsules[i]), 1.42f, 1e-4f);
        }
    }
    {
        auto p = sort_parts(paint_recorded(IconKind::FolderOpen, unit2));
        ASSERT_EQ(p.open_paths.size(), 1u);
        ASSERT_EQ(p.closed_paths.size(), 1u);
        const std::vector<Vec2> back{{2.6f, 15.8f}, {2.6f, 4.4f},  {7.6f, 4.4f},
                                     {9.4f, 6.2f},  {15.8f, 6.2f}, {15.8f, 8.6f}};
        const std::vector<Vec2> front{{2.6f, 15.8f}, {5, 8.8f}, {17.6f, 8.8f}, {15.2f, 15.8f}};
        // The corners are rounded in grid units and mapped afterwards, so the radius 1.3 stands
        // for 2.6 pixels.
        expect_points(p.open_paths[0].points,
                      mapped(round_polyline_corners(back, 1.3f, false), o, 2));
        expect_points(p.closed_paths[0].points,
                      mapped(round_polyline_corners(front, 1.2f, true), o, 2));
        // Each rounded corner becomes six points. The back has four inner corners and two
        // untouched ends, 4 * 6 + 2 = 26, and the closed front has four corners, 4 * 6 = 24. A
        // corner left sharp would lower these counts.
        EXPECT_EQ(p.open_paths[0].points.size(), 26u);
        EXPECT_EQ(p.closed_paths[0].points.size(), 24u);
    }
    {
        auto p = sort_parts(paint_recorded(IconKind::Save, unit2));
        ASSERT_EQ(p.closed_paths.size(), 1u);
        const std::vector<Vec2> outline{
            {3.2f, 3.2f}, {14, 3.2f}, {16.8f, 6}, {16.8f, 16.8f}, {3.2f, 16.8f}};
        expect_points(p.closed_paths[0].points,
                      mapped(round_polyline_corners(outline, 0.45f, true), o, 2));
        ASSERT_EQ(p.centred_rects.size(), 2u);
        // The top edge of this rectangle lies on the outline's top edge at y = 3.2, and the bottom
        // edge of the next one on the outline's bottom edge at y = 16.8. With strokes centred on
        // the edge the lines coincide there.
        EXPECT_EQ(p.centred_rects[0].rect, Rect(at(6.2f, 3.2f), at(12.8f, 7.8f)));
        EXPECT_EQ(p.centred_rects[1].rect, Rect(at(5.8f, 11.8f), at(14.2f, 16.8f)));
        EXPECT_EQ(p.centred_rects[0].corner_radius, CornerRadius::same(1));
    }
    {
        auto p = sort_parts(paint_recorded(IconKind::Split, unit2));
        ASSERT_EQ(p.rects.size(), 1u);
        EXPECT_TRUE(near(p.rects[0].rect.min, at(2.4f, 4.2f)));
        EXPECT_TRUE(near(p.rects[0].rect.max, at(17.6f, 15.8f)));
        EXPECT_EQ(p.rects[0].corner_radius, CornerRadius::same(3));  // round(2.8)
        ASSERT_EQ(p.capsules.size(), 3u);
        // Three dashes of length 3.2 with gaps of 2.6. The first and the last cross the frame's
        // edges at y = 4.2 and y = 15.8.
        const float ys[3][2] = {{2.6f, 5.8f}, {8.4f, 11.6f}, {14.2f, 17.4f}};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(near(test::capsule_start(p.capsules[i]), at(10, ys[i][0])));
            EXPECT_TRUE(near(test::capsule_end(p.capsules[i]), at(10, ys[i][1])));
        }
    }
}

TEST(IconShapes, UsbArrowHeadIsTheOnlyFilledPolygonBesidePlay) {
    int filled = 0;
    // A kind counts once however many filled polygons it has. sort_parts tests for capsules first,
    // so a filled path of exactly 14 points would be missed, but a rounded triangle has 3 * 6 =
    // 18.
    for (int k = 0; k < icon_kind_count; ++k)
        if (!sort_parts(paint_recorded(static_cast<IconKind>(k), unit1)).filled_polygons.empty())
            ++filled;
    EXPECT_EQ(filled, 2);
    auto usb = sort_parts(paint_recorded(IconKind::Usb, unit1));
    ASSERT_EQ(usb.filled_polygons.size(), 1u);
    const Vec2 head[] = {{10, 2.6f}, {8.2f, 5.2f}, {11.8f, 5.2f}};
    expect_points(usb.filled_polygons[0].points, round_polyline_corners(head, 0.55f, true));
}

}  // namespace
}  // namespace quarn
