/*
 * Checks the options build_window_options() gives for the main window, and the icon they carry.
 * The icon is followed from the embedded PNG bytes, through decode_window_icon(), to the RGBA
 * pixels, with input that cannot be decoded giving no icon.
 */
#include "app/window_mode.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace korvane {
namespace {

TEST(WindowOptions, TheMainWindowsOptions) {
    const quarn::WindowOptions options = build_window_options("korvane", "Korvane");
    EXPECT_EQ(options.title, "Korvane");
    EXPECT_EQ(options.app_id, "com.ostrel-software.korvane");
    EXPECT_EQ(options.inner_size.x, 1380.0f);
    EXPECT_EQ(options.inner_size.y, 860.0f);
    EXPECT_EQ(options.min_inner_size.x, 960.0f);
    EXPECT_EQ(options.min_inner_size.y, 620.0f);
    EXPECT_FALSE(options.decorated);
    EXPECT_TRUE(options.centered);
    EXPECT_TRUE(options.visible);
    EXPECT_FALSE(options.dithering);
    EXPECT_FALSE(options.read_back_pixels);
    EXPECT_FALSE(options.persistence_dir);  // the host's folder under the app id
    ASSERT_TRUE(options.icon);
    EXPECT_EQ(options.icon->width, 256);
    EXPECT_EQ(options.icon->height, 256);
    ASSERT_EQ(options.icon->rgba.size(), 256u * 256u * 4u);
    // The tile's corners are transparent, its middle opaque.
    EXPECT_EQ(options.icon->rgba[3], 0);
    // Four bytes a pixel, row by row, alpha last: row 128, column 128 is pixel 32896, whose alpha
    // is byte 131587.
    EXPECT_EQ(options.icon->rgba[(128u * 256u + 128u) * 4u + 3u], 255);
}

TEST(WindowOptions, TheEmbeddedIconIsAn8BitRgbaPng) {
    const auto png = embedded_window_icon();
    // A PNG starts with an 8-byte signature and a 25-byte IHDR chunk, 33 bytes in all, so the
    // reads below stay in range.
    ASSERT_GT(png.size(), 33u);
    const std::vector<std::uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 8), signature);
    EXPECT_EQ(png[24], 8);  // bit depth
    EXPECT_EQ(png[25], 6);  // colour type: RGBA
}

TEST(WindowOptions, AnImageThatDoesNotDecodeGivesNoIcon) {
    const std::vector<std::uint8_t> empty;
    EXPECT_FALSE(decode_window_icon(empty));
    const auto png = embedded_window_icon();
    // The signature and header survive this cut, so the decoder has to notice that the image data
    // is incomplete. The embedded icon must hold at least 100 bytes for the range to be valid.
    const std::vector<std::uint8_t> cut(png.begin(), png.begin() + 100);
    EXPECT_FALSE(decode_window_icon(cut));
    const std::vector<std::uint8_t> text = {'n', 'o', 't', ' ', 'a', 'n',
                                            ' ', 'i', 'm', 'a', 'g', 'e'};
    EXPECT_FALSE(decode_window_icon(text));
}

}  // namespace
}  // namespace korvane
