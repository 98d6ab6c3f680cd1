// The kit's theme: one palette of fourteen colours and three switches that every component
// paints with, the two built-in palettes, installing a theme into the runtime (by rewriting
// its style), finding the theme that applies where a region draws, and deriving a theme from
// whatever style the runtime has when none was installed.
//
// Invariants:
//   (1) The installed pair {style, theme} lives in the context's per-id memory under
//       "quarn-theme"; its style handle is compared by identity (is it the very style now in
//       use), never by contents.
//   (2) install_theme and apply_theme allocate nothing when nothing changed (same theme, same
//       context style object, same dark/light mode); current_theme never allocates.
//   (3) A theme attached to a child region ("quarn-scoped-theme") wins over the installed one
//       for that region and all its descendants.
// UI thread only.
#pragma once

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "quarn/context.hpp"
#include "quarn/ui.hpp"

namespace quarn {

// ---- the record ------------------------------------------------------------------------------

struct Theme {
    Color32 background;      // panel (window) background
    Color32 surface;         // inactive widget fills, faint striping
    Color32 surface_raised;  // windows, popups, text-input backgrounds
    Color32 text;
    Color32 text_muted;
    Color32 border;
    Color32 accent;         // selection fill, accent tints
    Color32 accent_strong;  // hovered and pressed foreground, hyperlinks, text cursor
    Color32 on_accent;      // drawn on top of the accent
    Color32 accent_soft;    // pressed and open widget fills
    Color32 hover;
    Color32 danger;
    Color32 success;
    Color32 warning;
    bool reduce_motion = false;  // every kit animation jumps to its end
    bool dark = true;            // dark base visuals and the runtime's dark mode
    bool comfortable = true;     // comfortable density, else compact
    bool operator==(const Theme&) const = default;
};

// A theme with the shared handle of the style it was installed (or attached) with.
struct InstalledTheme {
    StyleHandle style;
    Theme theme;
};
using StoredTheme = InstalledTheme;

inline constexpr std::string_view kThemeKey = "quarn-theme";
inline constexpr std::string_view kScopedThemeTag = "quarn-scoped-theme";

// ---- palettes ----------------------------------------------------------------------------------

Theme dark_theme_defaults();
Theme light_theme_defaults();

// ---- colour blend of the style rules ----------------------------------------------------------

// a·x + (1 − a)·y for red, green and blue, rounded halves away from zero and clamped, alpha 255.
uint8_t mix(float a, uint8_t x, uint8_t y);
Color32 mix(float a, Color32 x, Color32 y);

// ---- installing --------------------------------------------------------------------------------

// Makes `theme` the theme of the whole window; does nothing when it already is (invariant 2).
void install_theme(const Theme& theme, Context& ctx);
// install_theme, then the region draws the rest of the pass with the context's new style.
void apply_theme(const Theme& theme, Ui& ui);
// Rewrites `style` from the theme: base visuals, widget colours, fills, strokes, shadows,
// spacing by density, motion.
void theme_to_style(const Theme& theme, Style& style);

// ---- finding the theme that applies ------------------------------------------------------------

// The scoped theme of the nearest tagged region, else the installed one (both refreshed
// against the region's style), else a theme derived from the region's style.
Theme current_theme(const Ui& ui);
// As current_theme without the region step, against the context's style.
Theme context_theme(const Context& ctx);
// The pair install_theme stored, absent when none was stored (or another type sits there).
std::optional<InstalledTheme> load_theme(const Context& ctx);
// The builder with the pair attached as its "quarn-scoped-theme" tag.
UiBuilder attach_scoped_theme(UiBuilder builder, InstalledTheme installed);

// Runs `body` in a child of the popup's region that carries {popup's style, theme}, so every
// widget inside resolves `theme` though the popup layer is not below the opener's region.
// Returns the body's result.
template <class F>
auto show_scoped_popup(Ui& popup, const Theme& theme, F&& body) {
    UiBuilder builder =
        attach_scoped_theme(UiBuilder{}, InstalledTheme{popup.style_handle(), theme});
    using R = std::invoke_result_t<F, Ui&>;
    if constexpr (std::is_void_v<R>) {
        popup.scope_builder(builder, std::forward<F>(body));
    } else {
        return popup.scope_builder(builder, std::forward<F>(body)).inner;
    }
}

// ---- derivation from the runtime's style -------------------------------------------------------

// A complete theme from whatever style the runtime has.
Theme theme_from_visuals(const Style& style);
// `stored` with every colour whose source setting differs between the two styles taken from
// `current`; a flip of dark/light derives everything anew.
Theme refresh_theme_from_visuals(const Theme& stored, const Style& installed, const Style& current);

// ---- hover -------------------------------------------------------------------------------------

// The eased hover amount 0..1 of a hover-highlighted element under `id` (the kit's
// transition toward 1 while hovered, toward 0 otherwise), honouring reduce_motion.
float animate_hover_amount(const Theme& theme, Context& ctx, Id id, bool hovered, float duration,
                           uint8_t easing);

// ---- window chrome -----------------------------------------------------------------------------

struct WindowChromeColors {
    Color32 background;
    Color32 text;
    Color32 text_muted;
    Color32 accent;
    Color32 border;
    bool operator==(const WindowChromeColors&) const = default;
};
// The five colours a theme derived from the context's style would take for these fields.
WindowChromeColors window_chrome_colors(const Context& ctx);

}  // namespace quarn
