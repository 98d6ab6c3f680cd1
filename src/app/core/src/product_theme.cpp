/*
 * Turns the theme and language settings into values for the UI library. install_product_theme
 * settles on dark or light from the mode and the system's preference, lays the product's colours
 * over the library's defaults and installs the result. Language names are looked up in a fixed
 * table.
 */
#include "app/core/product_theme.hpp"

#include <array>
#include <utility>

namespace korvane {
namespace {

using quarn::Color32;

// Each cast keeps the low eight bits: 0x189A60 gives red 0x18, green 0x9A and blue 0x60.
constexpr Color32 rgb(std::uint32_t hex) {
    return Color32::from_rgb(static_cast<std::uint8_t>(hex >> 16),
                             static_cast<std::uint8_t>(hex >> 8), static_cast<std::uint8_t>(hex));
}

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

// The match is exact and case-sensitive: "de" gives 5, while "DE" and "de-AT" are not listed and
// give 0.
quarn::LanguageCode parse_language_setting(std::string_view setting) {
    for (const auto& [text, code] : kLanguageSettings) {
        if (text == setting) return code;
    }
    return 0;
}

quarn::Theme product_theme(bool dark) {
    // The defaults fill whatever is not set below. Both branches set the same colours; one added
    // to a single branch would keep the library's default in the other.
    quarn::Theme t = dark ? quarn::dark_theme_defaults() : quarn::light_theme_defaults();
    if (dark) {
        t.background = rgb(0x0D1014);
        t.surface = rgb(0x13181E);
        t.surface_raised = rgb(0x1A2129);
        t.text = rgb(0xEDF1F6);
        t.text_muted = rgb(0x8A95A4);
        t.border = rgb(0x2A323D);
        t.accent = rgb(0x189A60);
        t.accent_strong = rgb(0x3EE09A);
        t.on_accent = rgb(0xFFFFFF);
        t.accent_soft = rgb(0x142C24);
        t.hover = rgb(0x1F2731);
        t.danger = rgb(0xF4566A);
        t.success = rgb(0x34D399);
        t.warning = rgb(0xF5B642);
    } else {
        t.background = rgb(0xF4F6F9);
        t.surface = rgb(0xEBEFF4);
        t.surface_raised = rgb(0xFFFFFF);
        t.text = rgb(0x12171E);
        t.text_muted = rgb(0x606C7C);
        t.border = rgb(0xD6DDE6);
        t.accent = rgb(0x12844E);
        t.accent_strong = rgb(0x0D6E41);
        t.on_accent = rgb(0xFFFFFF);
        t.accent_soft = rgb(0xDEF4E9);
        t.hover = rgb(0xE4EAF1);
        t.danger = rgb(0xCC223A);
        t.success = rgb(0x0F8A56);
        t.warning = rgb(0xB4660A);
    }
    t.comfortable = false;
    return t;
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
    // An unknown system preference differs from Light too, so it gives the dark palette.
    return system != quarn::ThemePreference::Light;
}

void install_product_theme(quarn::Context& ctx, ThemeMode theme) {
    quarn::install_theme(product_theme(use_dark_palette(theme, ctx.system_theme())), ctx);
}

}  // namespace korvane
