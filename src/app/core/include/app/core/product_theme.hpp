// The product's theme and language: the two product palettes of the kit theme's fourteen
// colours, the palette chosen by the theme setting, the language setting as a kit language,
// and the product theme's installation (kit defaults, product palette, compact density)
// through ProductThemeInstaller, which start-up and the theme action share.
// Invariants: (1) "dark" and "light" choose their palette; "system" (and any other stored
// value) is light only when the toolkit reports a light system; (2) the language setting is
// matched exactly and case-sensitively, anything unknown giving English. UI thread only.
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
