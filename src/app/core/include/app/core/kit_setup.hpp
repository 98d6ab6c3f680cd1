// What the application core asks of the kit's foundations at start-up and when
// a setting changes: the fonts, the kit's language, and the product's theme
// (the kit's dark or light defaults with the product palette below and compact
// density). The kit's operations are reached through KitSetup, so that the
// start-up order is one place and tests can record it; the program's
// implementation forwards to install_fonts, init_language, set_language and
// install_theme(product_theme(...)).
//
// Invariants: (1) the theme setting chooses the palette: dark, light, or for
// "system" light only when the toolkit reports a light system (dark when it
// reports dark or nothing); (2) the language setting maps to a kit language by
// exact, case-sensitive match, anything unknown giving English.
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "domain/settings.hpp"
#include "quarn/context.hpp"

namespace korvane {

// The kit's language code: 0 en, 1 zh-CN, 2 zh-Hant, 3 ja, 4 ko, 5 de, 6 fr,
// 7 es, 8 pt, 9 ru.
using LanguageCode = std::uint8_t;

// The settings' language text as a kit language (invariant 2).
LanguageCode parse_language_setting(std::string_view setting);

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

class KitSetup {
  public:
    virtual ~KitSetup() = default;
    virtual void install_fonts(quarn::Context& ctx) = 0;
    // The kit's language restored from the persisted UI memory, else the system's.
    virtual void init_language(quarn::Context& ctx) = 0;
    virtual void set_language(quarn::Context& ctx, LanguageCode code) = 0;
    // Builds the product theme over the kit's dark or light defaults and installs it.
    virtual void install_product_theme(quarn::Context& ctx, bool dark) = 0;
};

}  // namespace korvane
