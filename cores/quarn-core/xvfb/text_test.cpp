// Window tests of text. (1) Text drawn at a size that is not baked (scaled from the nearest
// larger bake size) keeps the whole of its glyphs: a row of "E" is drawn at 10 px from the
// 13 px bake at several fractional heights; the capital's bottom bar, on the baseline, must be
// as strong as its top bar, and nothing may be lost under the baseline's row. Baked text stays
// as it was. (2) The frame that adds a character never drawn before to the font atlas shows
// the window as every other frame does, the new character included (its draw commands sample
// the texture as updated).
// Run by CTest through run.sh; prints "N passed, N failed".
#include <algorithm>
#include <cstdio>
#include <vector>

#include "pixel_test.hpp"
#include "quarn/containers.hpp"
#include "quarn/host.hpp"

using namespace quarn;

namespace {

xvfb::Checks check;

// The ink of each pixel row of the band [x0, x1) x [y0, y1), y down (red channel summed).
std::vector<int> row_ink(const std::vector<uint8_t>& px, int w, int h, int x0, int x1, int y0,
                         int y1) {
    std::vector<int> rows;
    for (int y = y0; y < y1; ++y) {
        int sum = 0;
        for (int x = x0; x < x1; ++x)
            sum += px[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
        rows.push_back(sum);
    }
    return rows;
}

}  // namespace

int main() {
    WindowOptions o;
    o.title = "quarn scaled text test";
    o.app_id = "quarn-scaled-text-test";
    o.inner_size = {400, 200};
    o.min_inner_size = {400, 200};
    auto host = xvfb::open_pixel_window(o);
    if (!host) return xvfb::kSkipped;
    // Four bands 40 px apart; the text's top falls on, a quarter, a half and three quarters
    // past a pixel edge. The last band is drawn at a baked size.
    const float tops[] = {10.0f, 50.25f, 90.5f, 130.75f};
    const float sizes[] = {10.0f, 10.0f, 10.0f, 13.0f};
    auto draw = [&](Ui& ui) {
        central_panel(ui, Frame::none().with_fill(Color32::black()), [&](Ui& c) {
            for (int i = 0; i < 4; ++i) {
                auto g = c.ctx().layout_no_wrap("EEEEEEEEEE", FontId::proportional(sizes[i]),
                                                Color32::white());
                c.painter().galley({20.0f, tops[i]}, g, Color32::white());
            }
        });
    };
    for (int i = 0; i < 3; ++i)
        host->step(draw);
    int w = 0, h = 0;
    std::vector<uint8_t> px = host->read_pixels(&w, &h);
    if (w != 400 || h != 200) {
        check(false, "the window is 400 x 200");
        return 1;
    }
    for (int i = 0; i < 4; ++i) {
        const int y0 = static_cast<int>(tops[i]) - 4;
        const std::vector<int> rows = row_ink(px, w, h, 10, 200, y0, y0 + 30);
        const int strongest = *std::max_element(rows.begin(), rows.end());
        int first = -1, last = -1;
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            if (rows[r] > strongest / 10) {
                if (first < 0) first = r;
                last = r;
            }
        }
        std::printf("band %d: ink rows %d..%d, first %d, last %d, strongest %d\n", i, first, last,
                    first >= 0 ? rows[first] : 0, last >= 0 ? rows[last] : 0, strongest);
        check(first >= 0 && last > first, "the text is drawn");
        if (first < 0 || last <= first) continue;
        // The bottom bar sits on a whole pixel row and is one of the strongest rows.
        check(rows[last] * 10 >= strongest * 9, "the bottom bar is drawn whole");
        // Under the baseline's row nothing but background (no fringe cut in half, no bleed
        // from the glyph under this one in the atlas).
        check(last + 1 < static_cast<int>(rows.size()) && rows[last + 1] < strongest / 10,
              "nothing under the bottom bar");
    }

    // A character the atlas does not hold yet: the frame after it was first laid out adds it to
    // the atlas and must still show the panel's fill, and the character.
    bool greek = false;
    auto green_panel = [&](Ui& ui) {
        central_panel(ui, Frame::none().with_fill(Color32::from_rgb(0, 128, 0)), [&](Ui& c) {
            if (greek) c.label("\u03a9 \u03a8", FontId::proportional(13.0f), Color32::white());
        });
    };
    host->step(green_panel);
    greek = true;
    bool added = false;
    for (int i = 0; i < 4; ++i) {
        const FrameOutput out = host->step(green_panel);
        if (!out.fonts_changed && out.font_rows_added.empty()) continue;
        added = true;
        px = host->read_pixels(&w, &h);
        const size_t at = (static_cast<size_t>(h - 1 - 150) * w + 300) * 4;
        std::printf("atlas frame: pixel (300, 150) = %d %d %d\n", px[at], px[at + 1], px[at + 2]);
        check(px[at] < 5 && px[at + 1] > 120 && px[at + 2] < 5,
              "the frame that adds to the atlas shows the panel");
        // The label's glyphs are drawn from the texture as uploaded in that frame.
        int ink = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 120; ++x)
                if (px[(static_cast<size_t>(h - 1 - y) * w + x) * 4] > 160) ++ink;
        check(ink > 10, "the frame that adds to the atlas draws the new characters");
    }
    check(added, "a new character reaches the atlas");
    return check.finish();
}
