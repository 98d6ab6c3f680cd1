#include "app/core/product_theme.hpp"

#include <array>
#include <utility>

namespace korvane {
namespace {

using quarn::Color32;

constexpr Color32 rgb(std::uint32_t hex) {
    return Color32::from_rgb(static_cast<std::uint8_t>(hex >> 16),
                             static_cast<std::uint8_t>(hex >> 8), static_cast<std::uint8_t>(hex));
}

constexpr ProductPalette kDark{
    rgb(0x0D1014), rgb(0x13181E), rgb(0x1A2129), rgb(0xEDF1F6), rgb(0x8A95A4),
    rgb(0x2A323D), rgb(0x189A60), rgb(0x3EE09A), rgb(0xFFFFFF), rgb(0x142C24),
    rgb(0x1F2731), rgb(0xF4566A), rgb(0x34D399), rgb(0xF5B642),
};

constexpr ProductPalette kLight{
    rgb(0xF4F6F9), rgb(0xEBEFF4), rgb(0xFFFFFF), rgb(0x12171E), rgb(0x606C7C),
    rgb(0xD6DDE6), rgb(0x12844E), rgb(0x0D6E41), rgb(0xFFFFFF), rgb(0xDEF4E9),
    rgb(0xE4EAF1), rgb(0xCC223A), rgb(0x0F8A56), rgb(0xB4660A),
};

constexpr std::array<std::pair<std::string_view, quarn::LanguageCode>, 12> kLanguageSettings{{
    {"zh", 1},
    {"zh-CN", 1},
    {"zh-Hans", 1},
    {"zh-TW", 2},
    {"zh-Hant", 2},
    {"ja", 3},
    {"ko", 4},
    {"de", 5},
    {"fr", 6},
    {"es", 7},
    {"pt", 8},
    {"ru", 9},
}};

}  // namespace

quarn::LanguageCode parse_language_setting(std::string_view setting) {
    for (const auto& [text, code] : kLanguageSettings) {
        if (text == setting) return code;
    }
    return 0;
}

const ProductPalette& product_palette(bool dark) {
    return dark ? kDark : kLight;
}

bool use_dark_palette(ThemeMode theme, std::optional<quarn::ThemePreference> system) {
    switch (theme) {
        case ThemeMode::Dark:
            return true;
        case ThemeMode::Light:
            return false;
        case ThemeMode::System:
            break;
    }
    return system != quarn::ThemePreference::Light;
}

}  // namespace korvane
