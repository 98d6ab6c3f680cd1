// PNG writing and reading with stb (the implementations compiled here, private to this file).
#include "quarn/testing/png.hpp"

#include <cstring>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace quarn::testing {

// Flips the rows. A size of zero or less, or too few bytes, gives an empty 0 × 0 image; surplus
// bytes are ignored.
Image image_from_gl_rows(const std::vector<uint8_t>& rows, int width, int height) {
    Image img;
    if (width <= 0 || height <= 0 ||
        rows.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
        return img;
    img.width = width;
    img.height = height;
    const size_t stride = static_cast<size_t>(width) * 4;
    img.rgba.resize(stride * static_cast<size_t>(height));
    // With a height of 3, image row 0 comes from source row 2 and row 2 from source row 0.
    for (int y = 0; y < height; ++y)
        std::memcpy(&img.rgba[static_cast<size_t>(y) * stride],
                    &rows[static_cast<size_t>(height - 1 - y) * stride], stride);
    return img;
}

korvane::Result<korvane::Unit, std::string> write_png(const std::string& path, const Image& image) {
    // The byte count must match exactly, and an empty image, such as a failed flip returns, ends
    // here as an error.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4)
        return korvane::make_error(std::string("no pixels to write"));
    if (!stbi_write_png(path.c_str(), image.width, image.height, 4, image.rgba.data(),
                        image.width * 4))
        return korvane::make_error("could not write " + path);
    return korvane::Unit{};
}

korvane::Result<Image, std::string> read_png(const std::string& path) {
    int w = 0, h = 0, n = 0;
    // The final 4 asks for RGBA whatever the file holds; n receives the file's own channel count
    // and is not used.
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!data) return korvane::make_error("could not read " + path + ": " + stbi_failure_reason());
    Image img;
    img.width = w;
    img.height = h;
    // The pixels are copied into the image because the buffer belongs to stb and is freed next.
    img.rgba.assign(data, data + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    stbi_image_free(data);
    return img;
}

}  // namespace quarn::testing
