// The product's theme and language: the two product palettes of the kit theme's
// fourteen colours, the choice of palette from the theme setting, the mapping of
// the language setting to a kit language, and the installation of the product
// theme (the kit's dark or light defaults with the product palette and compact
// density), reached through ProductThemeInstaller so that start-up and the
// theme action call one place and tests can record it.
//
// Invariants: (1) the theme setting chooses the palette: dark, light, or for
// "system" (and any other stored value) light only when the toolkit reports a
// light system, dark when it reports dark or nothing; (2) the language setting
// maps to a kit language by exact, case-sensitive match, anything unknown giving
// English. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "domain/settings.hpp"
#include "quarn/context.hpp"
#include "quarn/i18n/catalog.hpp"

namespace korvane {

// The settings' language text as a kit language (invariant 2).
quarn::LanguageCode parse_language_setting(std::string_view setting);

// The fourteen colours of one product palette, opaque, in the kit theme's
// field order.
struct ProductPalette {
    quarn::Color32 background;
    quarn::Color32 surface;
    quarn::Color32 surface_raised;
    quarn::Color32 text;
    quarn::Color32 text_muted;
    quarn::Color32 border;
    quarn::Color32 accent;
    quarn::Color32 accent_strong;
    quarn::Color32 on_accent;
    quarn::Color32 accent_soft;
    quarn::Color32 hover;
    quarn::Color32 danger;
    quarn::Color32 success;
    quarn::Color32 warning;

    friend bool operator==(const ProductPalette&, const ProductPalette&) = default;
};

const ProductPalette& product_palette(bool dark);

// Invariant 1.
bool use_dark_palette(ThemeMode theme, std::optional<quarn::ThemePreference> system);

class ProductThemeInstaller {
  public:
    virtual ~ProductThemeInstaller() = default;
    // Builds the product theme over the kit's dark or light defaults and installs it
    // for the whole window.
    virtual void install_product_theme(quarn::Context& ctx, bool dark) = 0;
};

}  // namespace korvane
