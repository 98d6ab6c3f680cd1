// The product's theme and language: product_theme (the kit's dark or light defaults with
// the product's fourteen colours and compact density), the palette chosen by the theme
// setting, its installation for the whole window, and the language setting as a kit
// language. Start-up and the theme action share these.
// Invariants: (1) "dark" and "light" choose their palette; "system" (and any other stored
// value) is light only when the toolkit reports a light system; (2) the language setting is
// matched exactly and case-sensitively, anything unknown giving English. UI thread only.
#pragma once

#include <optional>
#include <string_view>

#include "domain/settings.hpp"
#include "quarn/context.hpp"
#include "quarn/i18n/catalog.hpp"
#include "quarn/theme/theme.hpp"

namespace korvane {

// The settings' language text as a kit language (invariant 2).
quarn::LanguageCode parse_language_setting(std::string_view setting);

// The kit's defaults of that side with the product palette; reduce_motion and dark as the
// defaults set them, comfortable off.
quarn::Theme product_theme(bool dark);

// Invariant 1.
bool use_dark_palette(ThemeMode theme, std::optional<quarn::ThemePreference> system);

// product_theme of the setting's choice (invariant 1, with the toolkit's report of the
// system's preference), installed for the whole window.
void install_product_theme(quarn::Context& ctx, ThemeMode theme);

}  // namespace korvane
