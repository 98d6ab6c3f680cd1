// PNG files of window pixels, for the kit gallery's screenshots and the window tests: the back
// buffer that WindowHost::read_pixels returns (bottom row first) turned into an image (top row
// first), written and read back with stb.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace quarn::testing {

// 8-bit RGBA, top row first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    const uint8_t* pixel(int x, int y) const {
        return &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) +
                      static_cast<size_t>(x)) *
                     4];
    }
};

// The image of OpenGL rows (bottom row first), as read back from a window.
Image image_from_gl_rows(const std::vector<uint8_t>& rows, int width, int height);

korvane::Result<korvane::Unit, std::string> write_png(const std::string& path, const Image& image);
korvane::Result<Image, std::string> read_png(const std::string& path);

}  // namespace quarn::testing
