// The clip a painter hands the renderer: the renderer's scissor keeps the pixels from the
// clip's corner truncated to whole pixels, for its size truncated to whole pixels. Whatever the
// painter's clip, those pixels cover it, so a text set flush against its edge keeps its last
// stroke, and they stay on the screen.
#include <gtest/gtest.h>

#include "runtime/draw_list_sink.hpp"

namespace quarn::detail {
namespace {

TEST(RendererClip, TheScissorCoversTheWholeClipWithinTheScreen) {
    const Rect screen({0.0f, 0.0f}, {960.0f, 620.0f});
    const Rect clips[] = {
        Rect({727.3f, 262.0f}, {748.6f, 290.0f}),  // a right-aligned cell in a narrowed column
        Rect({10.0f, 5.0f}, {50.0f, 30.0f}),       // whole pixels stay as they are
        Rect({0.5f, 0.5f}, {0.9f, 0.7f}),          // within one pixel
        Rect({-4.2f, 600.5f}, {970.1f, 640.0f}),   // past the screen's edges
    };
    for (const Rect& clip : clips) {
        const Rect r = renderer_clip(clip, screen);
        const int x = static_cast<int>(r.min.x), y = static_cast<int>(r.min.y);
        const int w = static_cast<int>(r.max.x - r.min.x), h = static_cast<int>(r.max.y - r.min.y);
        SCOPED_TRACE(::testing::Message() << clip.min.x << "," << clip.min.y << " .. " << clip.max.x
                                          << "," << clip.max.y);
        EXPECT_LE(x, std::max(clip.min.x, screen.min.x));
        EXPECT_LE(y, std::max(clip.min.y, screen.min.y));
        EXPECT_GE(x + w, std::min(clip.max.x, screen.max.x));
        EXPECT_GE(y + h, std::min(clip.max.y, screen.max.y));
        EXPECT_GE(r.min.x, screen.min.x);
        EXPECT_GE(r.min.y, screen.min.y);
        EXPECT_LE(r.max.x, screen.max.x);
        EXPECT_LE(r.max.y, screen.max.y);
    }
    const Rect whole = renderer_clip(clips[1], screen);
    EXPECT_EQ(whole.min.x, 10.0f);
    EXPECT_EQ(whole.max.y, 30.0f);
}

}  // namespace
}  // namespace quarn::detail
