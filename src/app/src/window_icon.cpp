// The window icon, embedded at build time from src/app/assets (path from CMake), and its
// decoder.
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <climits>

#include "app/window_mode.hpp"

#define KORVANE_STR2(x) #x
#define KORVANE_STR(x) KORVANE_STR2(x)

// The read-only data section, as the object format names it; COFF knows no section stack,
// so the code section is taken up again by name.
#ifdef _WIN32
#define KORVANE_ICON_SECTION ".section .rdata$korvane_window_icon,\"dr\"\n"
#define KORVANE_ICON_SECTION_END ".text\n"
#else
#define KORVANE_ICON_SECTION ".section .rodata\n"
#define KORVANE_ICON_SECTION_END ".previous\n"
#endif

__asm__(KORVANE_ICON_SECTION
        ".global korvane_window_icon_begin\n"
        ".balign 16\n"
        "korvane_window_icon_begin:\n"
        ".incbin \"" KORVANE_STR(KORVANE_WINDOW_ICON) "\"\n"
        ".global korvane_window_icon_end\n"
        "korvane_window_icon_end:\n"
        ".byte 0\n"
        KORVANE_ICON_SECTION_END);
extern "C" const std::uint8_t korvane_window_icon_begin[];
extern "C" const std::uint8_t korvane_window_icon_end[];

namespace korvane {

std::span<const std::uint8_t> embedded_window_icon() {
    return {korvane_window_icon_begin,
            static_cast<std::size_t>(korvane_window_icon_end - korvane_window_icon_begin)};
}

std::optional<quarn::WindowIcon> decode_window_icon(std::span<const std::uint8_t> image) {
    if (image.empty() || image.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(image.data(), static_cast<int>(image.size()), &width,
                                            &height, &channels, 4);
    if (!pixels) return std::nullopt;
    quarn::WindowIcon icon;
    icon.width = width;
    icon.height = height;
    icon.rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
    stbi_image_free(pixels);
    return icon;
}

}  // namespace korvane
