// The palettes, installing a theme and finding the theme that applies to a region.
#include "quarn/theme/theme.hpp"

#include <cmath>
#include <memory>

#include "base/saturate.hpp"
#include "quarn/animation/transition.hpp"

namespace quarn {

namespace {

// Each cast keeps the low eight bits, so 0x4F5DF0 shifted by 8 is 0x4F5D and yields green 0x5D.
constexpr Color32 hex(uint32_t rgb) {
    return Color32::from_rgb(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                             static_cast<uint8_t>(rgb));
}

// Built once, on first use. Installing and every lookup share this key, so they all reach the same
// slot of the context's memory.
const Id& theme_id() {
    static const Id id = Id::make(kThemeKey);
    return id;
}

// The pair of the nearest region (this one or an ancestor) whose scoped-theme tag holds one.
const InstalledTheme* scoped_theme(const Ui& ui) {
    for (const Ui* u = &ui; u; u = u->parent()) {
        const std::any* tag = u->tag(kScopedThemeTag);
        if (!tag) continue;
        // The cast matches this exact pointer type, const included, which is what
        // attach_scoped_theme makes. A tag of another type or a null pointer does not end the
        // search; the walk goes on to the parent. The result is a plain pointer to an object the
        // tag owns, so use it while the region lives.
        if (auto* p = std::any_cast<std::shared_ptr<const InstalledTheme>>(tag); p && *p)
            return p->get();
    }
    return nullptr;
}

// Without a pair, or with a pair that has no style to compare against, the theme comes from the
// current style alone.
Theme resolve(const InstalledTheme* pair, const Style& current) {
    if (!pair || !pair->style) return theme_from_visuals(current);
    return refresh_theme_from_visuals(pair->theme, *pair->style, current);
}

}  // namespace

// ---- palettes -----------------------------------------------------------------------------------

Theme dark_theme_defaults() {
    Theme t;
    t.background = hex(0x0E0F14);
    t.surface = hex(0x15171E);
    t.surface_raised = hex(0x1D202A);
    t.text = hex(0xF4F5FA);
    t.text_muted = hex(0x9CA2B2);
    t.border = hex(0x2D313F);
    t.accent = hex(0x4F5DF0);
    t.accent_strong = hex(0x94A3FF);
    t.on_accent = hex(0xFFFFFF);
    // The accent at 14% over the surface, as soft_factor weights it in dark mode: red 0.14 × 79 +
    // 0.86 × 21 = 29.12, so 0x1D. A change to accent or surface calls for a new value here.
    t.accent_soft = hex(0x1D213B);
    t.hover = hex(0x262A36);
    t.danger = hex(0xFB7185);
    t.success = hex(0x34D399);
    t.warning = hex(0xFBBF24);
    t.reduce_motion = false;
    t.dark = true;
    t.comfortable = true;
    return t;
}

Theme light_theme_defaults() {
    Theme t;
    t.background = hex(0xF8F9FC);
    t.surface = hex(0xF0F2F7);
    t.surface_raised = hex(0xFFFFFF);
    t.text = hex(0x17191F);
    t.text_muted = hex(0x5C616E);
    t.border = hex(0xDFE3EC);
    t.accent = hex(0x4353FF);
    t.accent_strong = hex(0x3442D4);
    t.on_accent = hex(0xFFFFFF);
    // The same blend at the light weight of 8%: red 0.08 × 67 + 0.92 × 240 = 226.16, so 0xE2.
    t.accent_soft = hex(0xE2E5F8);
    t.hover = hex(0xE8EBF3);
    t.danger = hex(0xC41A38);
    t.success = hex(0x0A7248);
    t.warning = hex(0xA44800);
    t.reduce_motion = false;
    t.dark = false;
    t.comfortable = true;
    return t;
}

// ---- blend
// ---------------------------------------------------------------------------------------

uint8_t mix(float a, uint8_t x, uint8_t y) {
    // The weight a belongs to x: 1 gives x, 0 gives y. The clamp below keeps a weight outside 0 to
    // 1 from wrapping the byte.
    float v = a * static_cast<float>(x) + (1.0f - a) * static_cast<float>(y);
    return static_cast<uint8_t>(std::clamp(korvane::saturate_round<int>(v), 0, 255));
}

Color32 mix(float a, Color32 x, Color32 y) {
    // The alphas of x and y are not read, so blending a translucent colour treats it as if it were
    // solid.
    return Color32::from_rgb(mix(a, x.r, y.r), mix(a, x.g, y.g), mix(a, x.b, y.b));
}

// ---- installing
// ----------------------------------------------------------------------------------

void install_theme(const Theme& theme, Context& ctx) {
    const StyleHandle& current = ctx.style();
    const bool dark_mode = ctx.theme() == ThemePreference::Dark;
    const InstalledTheme* stored = ctx.memory().find_temp<InstalledTheme>(theme_id());
    // Makes a repeated install cheap: nothing happens when mode, theme and style object are all as
    // the last install left them. The style is compared by pointer, so a replaced style leads to a
    // new install even if its contents are equal.
    if (dark_mode == theme.dark && stored && stored->theme == theme &&
        stored->style.get() == current.get())
        return;
    // Works on a copy, because the old style may still be held elsewhere, and a stored pair relies
    // on its style staying as it was at install time.
    auto style = std::make_shared<Style>(*current);
    theme_to_style(theme, *style);
    ctx.set_theme(theme.dark ? ThemePreference::Dark : ThemePreference::Light);
    StyleHandle handle = std::move(style);
    ctx.set_style(handle);
    // The pair holds the same handle the context was given. That identity lets the test above and
    // the shortcut in refresh_theme_from_visuals see that nothing has changed.
    ctx.memory().insert_temp(theme_id(), InstalledTheme{std::move(handle), theme});
}

void apply_theme(const Theme& theme, Ui& ui) {
    install_theme(theme, ui.ctx());
    // The region holds a style handle of its own, so one that already exists must be given the new
    // style too.
    if (ui.style_handle().get() != ui.ctx().style().get()) ui.set_style(ui.ctx().style());
}

// ---- finding
// ---------------------------------------------------------------------------------------

std::optional<InstalledTheme> load_theme(const Context& ctx) {
    if (const InstalledTheme* p = ctx.memory().find_temp<InstalledTheme>(theme_id())) return *p;
    return std::nullopt;
}

// A scoped theme wins over the installed one. Either is refreshed against the region's own style,
// so local style edits show in the result.
Theme current_theme(const Ui& ui) {
    if (const InstalledTheme* scoped = scoped_theme(ui)) return resolve(scoped, ui.style());
    return resolve(ui.ctx().memory().find_temp<InstalledTheme>(theme_id()), ui.style());
}

// Has no region to search from, so scoped themes play no part and the context's style is the one
// compared.
Theme context_theme(const Context& ctx) {
    return resolve(ctx.memory().find_temp<InstalledTheme>(theme_id()), *ctx.style());
}

// The pair is moved into a shared constant object, in the pointer type scoped_theme looks for.
UiBuilder attach_scoped_theme(UiBuilder builder, InstalledTheme installed) {
    builder.with_tag(std::string(kScopedThemeTag),
                     std::make_shared<const InstalledTheme>(std::move(installed)));
    return builder;
}

// ---- hover
// -------------------------------------------------------------------------------------------

float animate_hover_amount(const Theme& theme, Context& ctx, Id id, bool hovered, float duration,
                           uint8_t easing) {
    // The target is 1 while hovered and 0 otherwise; the theme's reduce_motion is handed on to the
    // transition.
    return transition(duration, easing, ctx, id, hovered ? 1.0f : 0.0f, theme.reduce_motion, true);
}

// ---- window chrome
// -----------------------------------------------------------------------------------

WindowChromeColors window_chrome_colors(const Context& ctx) {
    // Reads the context's style directly, not the stored theme, so edits to the style show here
    // without a refresh.
    const Visuals& v = ctx.style()->visuals;
    return {v.panel_fill, v.text_color(), v.weak_text_color, v.selection.bg_fill,
            v.widgets.noninteractive.bg_stroke.color};
}

}  // namespace quarn
