// Kinds 100..130: sliders, audio, transport, music, cameras.
#include <cmath>

#include "icons/primitives.hpp"

namespace quarn {

namespace {

using P = Vec2;

constexpr P play[] = {{6, 3.9f}, {16.2f, 10}, {6, 16.1f}};
// skip_forward is this triangle mirrored about x 10, with its corners listed in another order; the
// bars at x 4.8 and 15.2 mirror in the same way.
constexpr P skip_back[] = {{14.8f, 4.8f}, {14.8f, 15.2f}, {6.8f, 10}};
constexpr P skip_forward[] = {{5.2f, 4.8f}, {13.2f, 10}, {5.2f, 15.2f}};
// The tip of rewind_b, (10, 10), touches the back edge of rewind_a, so the two triangles read as
// one sign. The forward pair is the mirror image.
constexpr P rewind_a[] = {{10, 5}, {10, 15}, {2.6f, 10}};
constexpr P rewind_b[] = {{17.4f, 5}, {17.4f, 15}, {10, 10}};
constexpr P forward_a[] = {{2.6f, 5}, {10, 10}, {2.6f, 15}};
constexpr P forward_b[] = {{10, 5}, {17.4f, 10}, {10, 15}};

// The tip (16.6, 5.6) is also the last point of repeat_loop_a, and the tip of repeat_head_b is the
// last point of repeat_loop_b. Move a tip and its loop end together, or the arrow comes apart.
constexpr P repeat_head_a[] = {{13.6f, 2.6f}, {16.6f, 5.6f}, {13.6f, 8.6f}};
constexpr P repeat_head_b[] = {{6.4f, 17.4f}, {3.4f, 14.4f}, {6.4f, 11.4f}};
constexpr P repeat_loop_a[] = {{3.4f, 10}, {3.4f, 5.6f}, {16.6f, 5.6f}};
// repeat_loop_a given a half turn about (10, 10): each coordinate is 20 minus its partner, so
// {3.4, 5.6} becomes {16.6, 14.4}.
constexpr P repeat_loop_b[] = {{16.6f, 10}, {16.6f, 14.4f}, {3.4f, 14.4f}};
// The digit is centred on y 10, between the loop's lines at 5.6 and 14.4.
constexpr P repeat_one[] = {{8.9f, 9.1f}, {10.3f, 8}, {10.3f, 12}};

// Both heads have their tips at x 17.2, where shuffle_rise and shuffle_fall_b end.
constexpr P shuffle_head_a[] = {{14.4f, 2.8f}, {17.2f, 5.6f}, {14.4f, 8.4f}};
constexpr P shuffle_head_b[] = {{14.4f, 11.6f}, {17.2f, 14.4f}, {14.4f, 17.2f}};
constexpr P shuffle_rise[] = {{2.8f, 14.4f}, {5.8f, 14.4f}, {11.2f, 5.6f}, {17.2f, 5.6f}};
// The falling line is split so that the rising one appears to pass over it. They would cross at
// (8.5, 10), which is the middle of the gap from (7.6, 8.5) to (9.4, 11.5).
constexpr P shuffle_fall_a[] = {{2.8f, 5.6f}, {5.8f, 5.6f}, {7.6f, 8.5f}};
constexpr P shuffle_fall_b[] = {{9.4f, 11.5f}, {11.2f, 14.4f}, {17.2f, 14.4f}};

// One stroke goes up the left stem, along the sloping beam and down the right stem; it ends at the
// heights of the two note heads.
constexpr P music_stems[] = {{8.2f, 15.2f}, {8.2f, 4.4f}, {16.2f, 3}, {16.2f, 13.8f}};

// Symmetric about y 10, the height on which the sound waves and the mute cross are centred as
// well.
constexpr P speaker_cone[] = {{3.5f, 8},   {6.8f, 8},  {11, 4.5f},
                              {11, 15.5f}, {6.8f, 12}, {3.5f, 12}};

constexpr P metronome_body[] = {{7.6f, 2.8f}, {12.4f, 2.8f}, {15.8f, 17.2f}, {4.2f, 17.2f}};

constexpr P loop_plus_loop[] = {
    {15.6f, 9.6f}, {15.6f, 4}, {4.4f, 4}, {4.4f, 14.6f}, {10.4f, 14.6f}};
constexpr P loop_plus_head[] = {{8, 12.2f}, {10.4f, 14.6f}, {8, 17}};

constexpr P jack_body[] = {{7.4f, 8.8f},   {12.6f, 8.8f}, {12.6f, 13},
                           {11.4f, 14.6f}, {8.6f, 14.6f}, {7.4f, 13}};

// The lens starts at x 13.6, which is 0.4 to the right of the body's edge at 13.2.
constexpr P video_lens[] = {{13.6f, 8.4f}, {17.6f, 6}, {17.6f, 14}, {13.6f, 11.6f}};
// The raised part of the top edge, y 4 between x 7.6 and 12.4, is the viewfinder hump.
constexpr P camera_body[] = {{2.6f, 6.4f},  {6.2f, 6.4f},  {7.6f, 4},   {12.4f, 4},
                             {13.8f, 6.4f}, {17.4f, 6.4f}, {17.4f, 16}, {2.6f, 16}};

// A slider track split by its knob at `at` (across the track).
void vertical_slider(IconFrame& f, float x, float at) {
    // The gap reaches 1.3 to either side of the knob's centre. With at = 12.6 the track stops at
    // 11.3 and resumes at 13.9, the top and bottom of the box that the case draws separately. Keep
    // at between 4.3 and 15.7, or one part of the track runs backwards past its end.
    paint_icon_capsule(f, x, 3, x, at - 1.3f);
    paint_icon_capsule(f, x, at + 1.3f, x, 17);
}

void horizontal_slider(IconFrame& f, float y, float at) {
    // The same split along x, with the same limits on at.
    paint_icon_capsule(f, 3, y, at - 1.3f, y);
    paint_icon_capsule(f, at + 1.3f, y, 17, y);
}

// The microphone head as an outline of two half circles and two sides, for MicOff.
void mic_head_outline(IconFrame& f) {
    // y grows downwards, so angles from pi to 2 pi give the upper half. It peaks at y 2.6 and the
    // lower arc bottoms out at 12, which makes the outline cover the same box as the rounded
    // rectangle in Mic.
    stroke_icon_arc(f, {10, 5.2f}, 2.6f, icon_pi, 2 * icon_pi, 10);
    stroke_icon_arc(f, {10, 9.4f}, 2.6f, 0, icon_pi, 10);
    paint_icon_capsule(f, 7.4f, 5.2f, 7.4f, 9.4f);
    paint_icon_capsule(f, 12.6f, 5.2f, 12.6f, 9.4f);
}

}  // namespace

// Works as a lookup by kind: one case draws and returns true, and an unlisted kind returns false
// before anything is painted.
bool paint_media_icons(IconKind kind, IconFrame& f) {
    switch (kind) {
        case IconKind::SlidersVertical:
            vertical_slider(f, 4.6f, 12.6f);
            vertical_slider(f, 10, 6.6f);
            vertical_slider(f, 15.4f, 11);
            // Each knob must be centred on its track and position by hand: x 2.8 to 6.4 is centred
            // on 4.6, and y 11.3 to 13.9 on 12.6. A new position in the slider call needs new
            // numbers here.
            stroke_icon_round_rect_centred(f, 2.8f, 11.3f, 6.4f, 13.9f, 0.8f);
            stroke_icon_round_rect_centred(f, 8.2f, 5.3f, 11.8f, 7.9f, 0.8f);
            stroke_icon_round_rect_centred(f, 13.6f, 9.7f, 17.2f, 12.3f, 0.8f);
            return true;
        case IconKind::SlidersHorizontal:
            horizontal_slider(f, 4.6f, 12.6f);
            horizontal_slider(f, 10, 6.6f);
            horizontal_slider(f, 15.4f, 11);
            // The boxes of SlidersVertical with x and y swapped.
            stroke_icon_round_rect_centred(f, 11.3f, 2.8f, 13.9f, 6.4f, 0.8f);
            stroke_icon_round_rect_centred(f, 5.3f, 8.2f, 7.9f, 11.8f, 0.8f);
            stroke_icon_round_rect_centred(f, 9.7f, 13.6f, 12.3f, 17.2f, 0.8f);
            return true;
        case IconKind::AudioWaveform:
            // Bars 3.3 apart, each centred on y 10: the two y values add up to 20, as in 8.2 and
            // 11.8.
            paint_icon_capsule(f, 3.4f, 8.2f, 3.4f, 11.8f);
            paint_icon_capsule(f, 6.7f, 5.2f, 6.7f, 14.8f);
            paint_icon_capsule(f, 10, 2.8f, 10, 17.2f);
            paint_icon_capsule(f, 13.3f, 6.2f, 13.3f, 13.8f);
            paint_icon_capsule(f, 16.6f, 8.6f, 16.6f, 11.4f);
            return true;
        case IconKind::AudioLevels:
            // The bars share the base y 16.4 and grow upwards, so a smaller second y means a
            // higher level.
            paint_icon_capsule(f, 3.6f, 16.4f, 3.6f, 11, 1.75f);
            paint_icon_capsule(f, 6.8f, 16.4f, 6.8f, 6.4f, 1.75f);
            paint_icon_capsule(f, 10, 16.4f, 10, 3.6f, 1.75f);
            paint_icon_capsule(f, 13.2f, 16.4f, 13.2f, 8.4f, 1.75f);
            paint_icon_capsule(f, 16.4f, 16.4f, 16.4f, 12.4f, 1.75f);
            return true;
        case IconKind::Play:
            fill_icon_polygon(f, play, 1.15f);
            return true;
        case IconKind::Pause:
            // Two bars 3 wide with a gap of 3, centred on x 10.
            fill_icon_round_rect(f, 5.5f, 4.5f, 8.5f, 15.5f, 1.2f);
            fill_icon_round_rect(f, 11.5f, 4.5f, 14.5f, 15.5f, 1.2f);
            return true;
        case IconKind::Stop:
            fill_icon_round_rect(f, 5, 5, 15, 15, 2.2f);
            return true;
        case IconKind::Record:
            paint_icon_dot(f, 10, 10, 4.6f);
            stroke_icon_ring(f, 10, 10, 7.2f);
            return true;
        case IconKind::SkipBack:
            paint_icon_capsule(f, 4.8f, 4.8f, 4.8f, 15.2f, 1.6f);
            stroke_icon_polygon(f, skip_back, 0.45f);
            return true;
        case IconKind::SkipForward:
            stroke_icon_polygon(f, skip_forward, 0.45f);
            paint_icon_capsule(f, 15.2f, 4.8f, 15.2f, 15.2f, 1.6f);
            return true;
        case IconKind::Rewind:
            stroke_icon_polygon(f, rewind_a, 0.45f);
            stroke_icon_polygon(f, rewind_b, 0.45f);
            return true;
        case IconKind::FastForward:
            stroke_icon_polygon(f, forward_a, 0.45f);
            stroke_icon_polygon(f, forward_b, 0.45f);
            return true;
        case IconKind::Repeat:
            stroke_icon_polyline(f, repeat_head_a);
            stroke_icon_polyline(f, repeat_head_b);
            stroke_icon_polyline_rounded(f, repeat_loop_a, 1.6f);
            stroke_icon_polyline_rounded(f, repeat_loop_b, 1.6f);
            return true;
        case IconKind::RepeatOne:
            stroke_icon_polyline(f, repeat_head_a);
            stroke_icon_polyline(f, repeat_head_b);
            // The digit is the only difference from Repeat; the arrows and loops are the same
            // arrays.
            stroke_icon_polyline(f, repeat_one);
            stroke_icon_polyline_rounded(f, repeat_loop_a, 1.6f);
            stroke_icon_polyline_rounded(f, repeat_loop_b, 1.6f);
            return true;
        case IconKind::Shuffle:
            stroke_icon_polyline(f, shuffle_head_a);
            stroke_icon_polyline(f, shuffle_head_b);
            stroke_icon_polyline(f, shuffle_rise);
            stroke_icon_polyline(f, shuffle_fall_a);
            stroke_icon_polyline(f, shuffle_fall_b);
            return true;
        case IconKind::Music:
            stroke_icon_polyline(f, music_stems);
            // A second beam exactly 3 below the one in music_stems, at both ends, so the two stay
            // parallel.
            paint_icon_capsule(f, 8.2f, 7.4f, 16.2f, 6);
            // Both heads lie 2.1 to the left of their stems, less than their radius of 2.3, so
            // head and stem overlap.
            paint_icon_dot(f, 6.1f, 15.2f, 2.3f);
            paint_icon_dot(f, 14.1f, 13.8f, 2.3f);
            return true;
        case IconKind::VolumeHigh:
            stroke_icon_polygon(f, speaker_cone, 0.45f);
            // The waves span 0.8 radians, about 46 degrees, above and below the direction to the
            // right. VolumeLow keeps only this inner one.
            stroke_icon_arc(f, {11.5f, 10}, 3, -0.8f, 0.8f, 8);
            stroke_icon_arc(f, {11.5f, 10}, 5.3f, -0.8f, 0.8f, 10);
            return true;
        case IconKind::VolumeLow:
            stroke_icon_polygon(f, speaker_cone, 0.45f);
            stroke_icon_arc(f, {11.5f, 10}, 3, -0.8f, 0.8f, 8);
            return true;
        case IconKind::VolumeMute:
            stroke_icon_polygon(f, speaker_cone, 0.45f);
            // The cross is centred on (15.5, 10) and takes the place of the waves.
            paint_icon_capsule(f, 13.4f, 7.8f, 17.6f, 12.2f);
            paint_icon_capsule(f, 17.6f, 7.8f, 13.4f, 12.2f);
            return true;
        case IconKind::Mic:
            // The corner radius 2.6 is half the width of 5.2, so the ends are full half circles.
            stroke_icon_round_rect_centred(f, 7.4f, 2.6f, 12.6f, 12, 2.6f);
            stroke_icon_arc(f, {10, 9.4f}, 5, 0, icon_pi, 12);
            // The stand starts at y 14.4, the lowest point of the arc: 9.4 plus the radius 5.
            paint_icon_capsule(f, 10, 14.4f, 10, 17.4f);
            paint_icon_capsule(f, 7, 17.4f, 13, 17.4f);
            return true;
        case IconKind::MicOff:
            mic_head_outline(f);
            stroke_icon_arc(f, {10, 9.4f}, 5, 0, icon_pi, 12);
            paint_icon_capsule(f, 10, 14.4f, 10, 17.4f);
            // The strike-through is the same diagonal that other crossed-out icons use; the foot
            // bar of Mic is left out here.
            paint_icon_capsule(f, 3.4f, 3.4f, 16.6f, 16.6f);
            return true;
        case IconKind::Headphones:
            stroke_icon_arc(f, {10, 10}, 6.8f, icon_pi, 2 * icon_pi, 16);
            // The band ends at (3.2, 10) and (16.8, 10); these short capsules carry it down to the
            // cups, whose outer edges lie on the same x.
            paint_icon_capsule(f, 3.2f, 10, 3.2f, 11.8f);
            paint_icon_capsule(f, 16.8f, 10, 16.8f, 11.8f);
            stroke_icon_round_rect_centred(f, 3.2f, 11.8f, 7, 16.8f, 1.3f);
            stroke_icon_round_rect_centred(f, 13, 11.8f, 16.8f, 16.8f, 1.3f);
            return true;
        case IconKind::Speaker:
            stroke_icon_round_rect(f, 4.4f, 2.6f, 15.6f, 17.4f, 2);
            paint_icon_dot(f, 10, 6.2f, 1.05f);
            paint_icon_dot(f, 10, 12.2f, 0.9f);
            // The ring shares its centre with the lower dot, so both have to move together.
            stroke_icon_ring(f, 10, 12.2f, 2.9f);
            return true;
        case IconKind::Piano:
            stroke_icon_round_rect(f, 2.6f, 3.6f, 17.4f, 16.4f, 1.6f);
            // The lines between the white keys start at y 10, while the black keys reach down to
            // 10.6, so no gap shows between them. Each line lies under the middle of its black
            // key: 4.6 to 8 is centred on 6.3.
            paint_icon_capsule(f, 6.3f, 10, 6.3f, 16.4f);
            paint_icon_capsule(f, 10, 10, 10, 16.4f);
            paint_icon_capsule(f, 13.7f, 10, 13.7f, 16.4f);
            fill_icon_round_rect(f, 4.6f, 3.6f, 8, 10.6f, 0.6f);
            fill_icon_round_rect(f, 8.3f, 3.6f, 11.7f, 10.6f, 0.6f);
            fill_icon_round_rect(f, 12, 3.6f, 15.4f, 10.6f, 0.6f);
            return true;
        case IconKind::Metronome:
            stroke_icon_polygon(f, metronome_body, 0.6f);
            // The ends follow the slanted sides, which are at about x 5.1 and 14.9 at this height.
            // Moving the bar up or down needs new x values.
            paint_icon_capsule(f, 5.2f, 13.4f, 14.8f, 13.4f);
            paint_icon_capsule(f, 10, 13.4f, 14.6f, 5.2f);
            // The weight lies on the arm: at x 12.5 the arm's height is about 8.94.
            paint_icon_dot(f, 12.5f, 9, 1.2f);
            return true;
        case IconKind::LoopPlus:
            stroke_icon_polyline_rounded(f, loop_plus_loop, 1.8f);
            stroke_icon_polyline(f, loop_plus_head);
            paint_icon_capsule(f, 15.4f, 11.8f, 15.4f, 17.4f);
            paint_icon_capsule(f, 12.6f, 14.6f, 18.2f, 14.6f);
            return true;
        case IconKind::TuningFork:
            paint_icon_capsule(f, 7.4f, 2.8f, 7.4f, 8.6f);
            paint_icon_capsule(f, 12.6f, 2.8f, 12.6f, 8.6f);
            // The lower half circle joins the prongs at y 8.6 and reaches 11.2, where the handle
            // begins.
            stroke_icon_arc(f, {10, 8.6f}, 2.6f, 0, icon_pi, 10);
            paint_icon_capsule(f, 10, 11.2f, 10, 16);
            paint_icon_dot(f, 10, 16.4f, 1.3f);
            return true;
        case IconKind::MidiPort:
            stroke_icon_round_rect_centred(f, 8.8f, 14, 11.2f, 15.8f, 0.4f);
            stroke_icon_ring(f, 10, 10, 7.2f);
            for (int k = 0; k <= 4; ++k) {
                // Five pins at 45 degree steps over the upper half: k = 0 gives (5.8, 10.6), k = 2
                // gives (10, 6.4) and k = 4 gives (14.2, 10.6). Their centre is 0.6 below the
                // ring's, which lowers the whole row.
                const float a = icon_pi + static_cast<float>(k) * icon_pi / 4;
                paint_icon_dot(f, 10 + 4.2f * std::cos(a), 10.6f + 4.2f * std::sin(a), 0.9f);
            }
            return true;
        case IconKind::Jack:
            paint_icon_capsule(f, 10, 2.6f, 10, 5.4f);
            paint_icon_capsule(f, 7.4f, 7, 12.6f, 7);
            stroke_icon_polygon(f, jack_body, 0.45f);
            // The cable leaves from the middle of the body's bottom edge at y 14.6.
            paint_icon_capsule(f, 10, 14.6f, 10, 17.6f, 1.8f);
            return true;
        case IconKind::Video:
            stroke_icon_round_rect(f, 2.4f, 5, 13.2f, 15, 1.8f);
            stroke_icon_polygon(f, video_lens, 0.6f);
            return true;
        case IconKind::Camera:
            stroke_icon_polygon(f, camera_body, 1.2f);
            // The ring's centre is below 10 because the body itself, without the hump, runs from y
            // 6.4 to 16.
            stroke_icon_ring(f, 10, 11, 3);
            return true;
        default:
            return false;
    }
}

}  // namespace quarn
