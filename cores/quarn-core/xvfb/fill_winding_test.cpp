// Window test: a filled closed path gives the same pixels whether its points run clockwise or
// counter-clockwise on screen, with its anti-aliased fringe outside the edge (a pixel row just
// outside a straight edge is only partly covered); and a painter's clip narrower than the
// panel's still cuts what it paints. Run by CTest through run.sh; prints "N passed, N
// failed".
#include <cstdio>
#include <cstdlib>

#include "pixel_test.hpp"
#include "quarn/containers.hpp"
#include "quarn/host.hpp"

using namespace quarn;

namespace {

xvfb::Checks check;

// The red channel at pixel (x, y), y down.
int red(const std::vector<uint8_t>& px, int w, int h, int x, int y) {
    return px[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
}

}  // namespace

int main() {
    WindowOptions o;
    o.title = "quarn fill winding test";
    o.app_id = "quarn-fill-winding-test";
    o.inner_size = {400, 200};
    o.min_inner_size = {400, 200};
    auto host = xvfb::open_pixel_window(o);
    if (!host) return xvfb::kSkipped;
    // The same triangle twice, 200 px apart; its lower edge lies a quarter pixel into row 150.
    const float base = 150.25f;
    auto draw = [&](Ui& ui) {
        central_panel(ui, Frame::none().with_fill(Color32::black()), [&](Ui& c) {
            std::vector<Vec2> clockwise{{100, 30}, {170, base}, {30, base}};
            std::vector<Vec2> counter{{300, 30}, {230, base}, {370, base}};
            c.painter().path(clockwise, true, Color32::white(), Stroke());
            c.painter().path(counter, true, Color32::white(), Stroke());
            Painter left = c.painter().with_clip_rect(Rect({0, 0}, {200, 200}));
            left.rect_filled(Rect({20, 165}, {380, 190}), {}, Color32::white());
        });
    };
    for (int i = 0; i < 3; ++i)
        host->step(draw);
    int w = 0, h = 0;
    std::vector<uint8_t> px = host->read_pixels(&w, &h);
    check(w == 400 && h == 200, "the window is 400 x 200");
    if (w != 400 || h != 200) return 1;
    int worst = 0;
    for (int y = 20; y < 160; ++y)
        for (int x = 20; x < 180; ++x)
            worst = std::max(worst, std::abs(red(px, w, h, x, y) - red(px, w, h, x + 200, y)));
    std::printf("largest difference between the two windings: %d\n", worst);
    check(worst <= 2, "both windings give the same pixels");
    check(red(px, w, h, 100, 100) > 250 && red(px, w, h, 300, 100) > 250,
          "the inside is filled in both");
    const int below_cw = red(px, w, h, 100, 150);
    const int below_ccw = red(px, w, h, 300, 150);
    std::printf("row just outside the lower edge: %d (clockwise), %d (counter-clockwise)\n",
                below_cw, below_ccw);
    check(below_ccw < 160 && below_cw < 160, "the fringe lies outside the edge in both windings");
    check(red(px, w, h, 100, 178) > 250 && red(px, w, h, 300, 178) < 5,
          "a narrower clip cuts the band at x = 200");
    return check.finish();
}
