// Window test: a 1380 x 860 frameless window renders a frame with Latin and Chinese text, a
// framed panel and a shadow; the pixels are read back and checked for ink; a second window,
// opened after the first was closed, draws too; repaint requests from a thread that outlives the
// first window reach no GLFW call. Run by CTest through run.sh (xvfb-run when
// no display); prints "N passed, N failed".
#include <GLFW/glfw3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "pixel_test.hpp"
#include "quarn/containers.hpp"
#include "quarn/host.hpp"

using namespace quarn;

namespace {

std::atomic<int> late_glfw_calls{0};
xvfb::Checks check;

// Counts pixels inside a rect (points, y down) that differ from `bg` by more than 40 in a channel.
int ink(const std::vector<uint8_t>& px, int w, int h, Rect r, const uint8_t bg[3]) {
    int count = 0;
    for (int y = static_cast<int>(r.min.y); y < static_cast<int>(r.max.y) && y < h; ++y) {
        int row = h - 1 - y;  // GL rows start at the bottom
        for (int x = static_cast<int>(r.min.x); x < static_cast<int>(r.max.x) && x < w; ++x) {
            const uint8_t* p = &px[(static_cast<size_t>(row) * w + x) * 4];
            if (std::abs(p[0] - bg[0]) > 40 || std::abs(p[1] - bg[1]) > 40 ||
                std::abs(p[2] - bg[2]) > 40)
                ++count;
        }
    }
    return count;
}

}  // namespace

int main() {
    WindowOptions o;
    o.title = "quarn window test";
    o.app_id = "quarn-window-test";
    auto host = xvfb::open_pixel_window(o);
    if (!host) return xvfb::kSkipped;
    Context& ctx = host->ctx();
    ctx.add_font("inter", FontData{embedded_fonts::inter_regular(), 0, {}},
                 {{FontFamily::proportional(), FontPriority::Highest}});
    ctx.add_font("cjk", FontData{embedded_fonts::noto_sans_cjk(), 0, {}},
                 {{FontFamily::proportional(), FontPriority::Lowest}});
    const std::string latin = "Korvane USB capture";
    const std::string chinese = "松开以在中分析";
    ctx.register_glyph_text(chinese);

    Rect latin_rect, chinese_rect, panel_rect;
    auto draw = [&](Ui& ui) {
        central_panel(ui, Frame::none().with_fill(Color32::from_rgb(13, 16, 20)), [&](Ui& c) {
            Frame panel;
            panel.inner_margin = Margin::same(24);
            panel.outer_margin = Margin::same(60);
            panel.fill = Color32::from_rgb(26, 33, 41);
            panel.stroke = Stroke(1.0f, Color32::from_rgb(42, 50, 61));
            panel.corner_radius = CornerRadius::same(12);
            panel.shadow = Shadow{{0, 18}, 44, 0, Color32::black_alpha(168)};
            auto r = panel.show(c, [&](Ui& p) {
                latin_rect =
                    p.label(latin, FontId::proportional(22), Color32::from_rgb(237, 241, 246)).rect;
                chinese_rect =
                    p.label(chinese, FontId::proportional(22), Color32::from_rgb(62, 224, 154))
                        .rect;
                p.allocate_exact_size({400, 100}, Sense::hover());
            });
            panel_rect = r.response.rect;
        });
    };
    FrameOutput out;
    for (int i = 0; i < 4; ++i)
        out = host->step(draw);
    int w = 0, h = 0;
    std::vector<uint8_t> px = host->read_pixels(&w, &h);
    check(w == 1380 && h == 860, "the window is 1380 x 860");
    const uint8_t bg[3] = {13, 16, 20};
    const uint8_t panel_bg[3] = {26, 33, 41};
    check(ink(px, w, h, Rect({0, 0}, {static_cast<float>(w), static_cast<float>(h)}), bg) > 1000,
          "the frame is not blank");
    check(ink(px, w, h, latin_rect, panel_bg) > 50, "the Latin text has ink");
    check(ink(px, w, h, chinese_rect, panel_bg) > 50, "the Chinese text has ink");
    // The shadow darkens the background just below the panel.
    Rect below({panel_rect.min.x + 40, panel_rect.max.y + 4},
               {panel_rect.max.x - 40, panel_rect.max.y + 20});
    int row = h - 1 - static_cast<int>(below.center().y);
    const uint8_t* p = &px[(static_cast<size_t>(row) * w + static_cast<int>(below.center().x)) * 4];
    check(p[0] < bg[0] && p[2] < bg[2], "the shadow darkens the background under the panel");
    // Threads that outlive the window keep asking for repaints while it closes and after:
    // none of those requests reaches GLFW once it is terminated (GLFW would report
    // GLFW_NOT_INITIALIZED through its error callback).
    glfwSetErrorCallback([](int code, const char*) {
        if (code == GLFW_NOT_INITIALIZED) ++late_glfw_calls;
    });
    RepaintHandle outliving = ctx.repaint_handle();
    std::atomic<bool> stop{false};
    std::atomic<long> requests{0};
    std::thread requester([&] {
        while (!stop.load()) {
            outliving.request_repaint();
            ++requests;
        }
    });
    // A second window after the first was closed (GLFW terminated and initialised again).
    host.reset();
    outliving.request_repaint();
    // The thread has made requests after the close (however busy the machine is) before it
    // stops; the deadline only bounds a thread that never runs.
    const long at_close = requests.load();
    const auto start = std::chrono::steady_clock::now();
    while (requests.load() < at_close + 1000 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    requester.join();
    check(requests.load() >= at_close + 1000, "the thread asked for repaints after the close");
    check(late_glfw_calls == 0, "repaint requests after the window closed touch no GLFW call");
    auto reopened = xvfb::open_pixel_window(o);
    check(reopened != nullptr, "a second window opens after the first was closed");
    if (reopened) {
        for (int i = 0; i < 4; ++i)
            reopened->step(draw);
        px = reopened->read_pixels(&w, &h);
        check(
            ink(px, w, h, Rect({0, 0}, {static_cast<float>(w), static_cast<float>(h)}), bg) > 1000,
            "the second window draws its frames");
    }
    return check.finish();
}
