// Colour arithmetic, card colours, interaction outlines, the gradient rectangle, activation
// keys, shortcut texts and the window state.
#include "quarn/animation/drawing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "base/saturate.hpp"

namespace quarn {

namespace {

// Derives the colours shared by the widgets and paints their outlines and gradients, next to
// helpers for activation keys, shortcut texts and the window flags. Blends work on each byte as a
// float and come back through channel, which rounds and clamps to 0..255. Card colours and
// interaction outlines are built on those blends and on scale_bytes, while the gradient rectangle
// computes its own rows of vertices and submits them as one mesh. Nothing is kept between calls:
// the results follow from the arguments and the context passed in.
uint8_t channel(float v) {
    return static_cast<uint8_t>(std::clamp(korvane::saturate_round<int>(v), 0, 255));
}

// trunc(byte × factor + 0.5), clamped, for each of the four stored bytes.
Color32 scale_bytes(Color32 c, float factor) {
    auto ch = [factor](uint8_t b) {
        float v = static_cast<float>(b) * factor + 0.5f;
        // The negated test also catches NaN, so the cast below sees only values above 0 and under
        // 255. For example 200 at factor 0.42 gives 84.5, stored as 84.
        if (!(v > 0.0f)) return uint8_t{0};
        return v >= 255.0f ? uint8_t{255} : static_cast<uint8_t>(v);
    };
    return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

uint8_t add_saturating(uint8_t r, int d) {
    // The sum is taken as int, so 254 + 2 becomes 255 instead of wrapping round to 0.
    return static_cast<uint8_t>(std::min(255, r + d));
}

// The inset of a rounded corner of radius r at distance d from its edge (0 outside the arc).
float corner_inset(float r, float d) {
    // Beyond the arc, or for a radius too small to see, the edge is straight. Inside it the circle
    // equation applies: radius 6 gives an inset of 6 at distance 0, about 0.8 at distance 3 and 0
    // from distance 6 on.
    if (!(r > 0.2f) || !(d < r)) return 0.0f;
    float q = r - d;
    return std::max(r - std::sqrt(std::max(r * r - q * q, 0.0f)), 0.0f);
}

}  // namespace

// ---- colours ------------------------------------------------------------------------------------

Color32 mix_colors(Color32 a, Color32 b, float t) {
    // std::clamp would let NaN through, so it is mapped to 0 first, which selects colour a.
    if (std::isnan(t)) t = 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    auto ch = [t](uint8_t x, uint8_t y) {
        return channel(static_cast<float>(x) * (1.0f - t) + static_cast<float>(y) * t);
    };
    uint8_t alpha = channel((1.0f - t) * static_cast<float>(a.a) + t * static_cast<float>(b.a));
    return Color32::from_rgba_unmultiplied(ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), alpha);
}

// Moves the three colour bytes towards 0 or 255 and keeps alpha. A byte of 200 taken towards black
// by 0.08 becomes 184. The fraction is not clamped, only the resulting bytes are.
Color32 shade_color(Color32 c, bool toward_black, float t) {
    const float goal = toward_black ? 0.0f : 255.0f;
    auto ch = [t, goal](uint8_t x) {
        return channel(static_cast<float>(x) * (1.0f - t) + goal * t);
    };
    return Color32::from_rgba_unmultiplied(ch(c.r), ch(c.g), ch(c.b), c.a);
}

// ---- surfaces -----------------------------------------------------------------------------------

CardColors card_colors(const Theme& theme, bool raised, bool always_outlined, bool selected,
                       float h) {
    const Color32 base = raised ? theme.surface_raised : theme.surface;
    // Selection wins over hover: this return comes before h is looked at, so a selected card does
    // not change under the pointer.
    if (selected)
        return {mix_colors(base, theme.accent_soft, theme.dark ? 0.65f : 0.52f),
                mix_colors(theme.border, theme.accent, 0.78f)};
    CardColors c;
    // A NaN h fails this test and gets the resting colours.
    if (h > 0.0f) {
        c.fill = mix_colors(base, theme.surface_raised, 0.65f * h);
        c.outline = mix_colors(theme.border, theme.accent, 0.45f * h);
    } else {
        c.fill = base;
        c.outline = mix_colors(base, theme.border, theme.dark ? 0.42f : 0.34f);
    }
    // Cards without a permanent outline fade it in with h. At h = 0 all four bytes become 0, so
    // the outline is fully transparent at rest.
    if (!always_outlined) c.outline = scale_bytes(c.outline, std::isnan(h) ? 0.0f : h);
    return c;
}

void paint_interaction_state(Ui& ui, const Rect& rect, CornerRadius radii, const Theme& theme,
                             bool ring, std::optional<Color32> outline) {
    if (!ui.is_rect_visible(rect) || !ui.painter().is_visible()) return;
    if (ring) {
        // The ring is drawn outside the widget, so its corners need larger radii to follow the
        // widget's own; the saturating add keeps a radius near 255 from wrapping.
        CornerRadius grown{add_saturating(radii.nw, 2), add_saturating(radii.ne, 2),
                           add_saturating(radii.sw, 2), add_saturating(radii.se, 2)};
        Color32 c = Color32::from_rgba_unmultiplied(theme.accent.r, theme.accent.g, theme.accent.b,
                                                    theme.dark ? 36 : 26);
        ui.painter().rect_stroke(rect.expand(1.5f), grown, Stroke(2.5f, c), StrokeKind::Outside);
    }
    if (outline) {
        // Alpha is scaled together with the colour bytes, which makes the outline fainter and not
        // just darker.
        Color32 c = scale_bytes(*outline, theme.dark ? 0.42f : 0.34f);
        ui.painter().rect_stroke(rect, radii, Stroke(1.0f, c), StrokeKind::Inside);
    }
}

// Slices the rectangle into horizontal rows, puts a left and a right vertex on each row, and joins
// neighbouring rows with two triangles. Rounded corners come from moving the vertices inwards, and
// the gradient from giving each row its own colour.
void paint_gradient_rect(Painter& painter, const Rect& rect, CornerRadius radii, Color32 top,
                         Color32 bottom) {
    const float w = rect.width();
    const float h = rect.height();
    // Written as negations so that a NaN size is rejected as well.
    if (!(w > 0.5f) || !(h > 0.5f)) return;
    if (top == bottom) {
        painter.rect_filled(rect, radii, top);
        return;
    }
    // Radii are capped at half the shorter side, so corners on the same edge cannot overlap.
    const float limit = std::max(std::min(w, h) * 0.5f, 0.0f);
    const float nw = std::min(static_cast<float>(radii.nw), limit);
    const float ne = std::min(static_cast<float>(radii.ne), limit);
    const float sw = std::min(static_cast<float>(radii.sw), limit);
    const float se = std::min(static_cast<float>(radii.se), limit);
    const float y0 = rect.top();
    const float y1 = rect.bottom();
    const float top_band = std::max(nw, ne);
    const float bottom_band = std::max(sw, se);
    constexpr float kHalfPi = std::numbers::pi_v<float> * 0.5f;

    // The size is the worst case: 9 rows for the top corners, 31 between and 9 for the bottom
    // corners make 49. Raising a loop bound below means raising this too.
    std::array<float, 49> samples{};
    size_t n = 0;
    if (top_band > 0.5f) {
        // Cosine spacing crowds the rows near the outer edge, where the arc's inset changes
        // fastest; j = 0 lands on y0 and j = 8 on the end of the band.
        for (int j = 0; j <= 8; ++j)
            samples[n++] = y0 + (1.0f - std::cos(j / 8.0f * kHalfPi)) * top_band;
    } else {
        samples[n++] = y0;
    }
    const float f = std::min(y0 + top_band, (y0 + y1) * 0.5f);
    const float g = std::max(f, y1 - bottom_band);
    if (g - f > 1.0f)
        for (int j = 1; j <= 31; ++j)
            samples[n++] = f + (g - f) * static_cast<float>(j) / 32.0f;
    if (bottom_band > 0.5f) {
        for (int j = 0; j <= 8; ++j)
            samples[n++] = y1 - (1.0f - std::sin(j / 8.0f * kHalfPi)) * bottom_band;
    } else {
        samples[n++] = y1;
    }
    // The filter below compares a row only with the last one kept, and the triangles join
    // neighbours, so both need rising y values.
    std::sort(samples.begin(), samples.begin() + static_cast<long>(n));
    size_t kept = 0;
    // Compacts in place, dropping rows closer than 0.05 to the last kept one. This is sound
    // because kept never runs ahead of i.
    for (size_t i = 0; i < n; ++i)
        if (kept == 0 || samples[i] - samples[kept - 1] >= 0.05f) samples[kept++] = samples[i];
    if (kept < 2) {
        painter.rect_filled(rect, radii, top);
        return;
    }

    MeshShape mesh;
    mesh.vertices.reserve(kept * 2);
    mesh.indices.reserve((kept - 1) * 6);
    const float mid_x = rect.center().x;
    for (size_t i = 0; i < kept; ++i) {
        const float y = samples[i];
        // corner_inset is 0 outside its arc, so the larger value picks whichever corner, top or
        // bottom, affects this row.
        const float left = std::max(corner_inset(nw, y - y0), corner_inset(sw, y1 - y));
        const float right = std::max(corner_inset(ne, y - y0), corner_inset(se, y1 - y));
        const float s = std::clamp((y - y0) / std::max(h, 1.0f), 0.0f, 1.0f);
        // Smoothstep flattens the gradient at both ends: a quarter of the way down the weight is
        // 0.0625 × 2.5, about 0.156, and halfway it is 0.5.
        const float wgt = s * s * (3.0f - 2.0f * s);
        auto ch = [wgt](uint8_t a, uint8_t b) {
            return channel(static_cast<float>(a) +
                           (static_cast<float>(b) - static_cast<float>(a)) * wgt);
        };
        const Color32 c = Color32::from_premultiplied(ch(top.r, bottom.r), ch(top.g, bottom.g),
                                                      ch(top.b, bottom.b), ch(top.a, bottom.a));
        // The left vertex stops at the centre and the right one never goes left of it, so a row
        // can shrink to a point but not cross over.
        const float lx = std::min(rect.left() + left, mid_x);
        const float rx = std::max(rect.right() - right, lx);
        mesh.vertices.push_back({{lx, y}, c});
        mesh.vertices.push_back({{rx, y}, c});
    }
    for (uint32_t k = 0; k + 1 < kept; ++k) {
        const uint32_t a = 2 * k;
        // Row k owns vertices 2k (left) and 2k + 1 (right). For k = 1 the triangles are 2, 3, 5
        // and 2, 5, 4.
        mesh.indices.insert(mesh.indices.end(), {a, a + 1, a + 3, a, a + 3, a + 2});
    }
    painter.mesh(std::move(mesh));
}

// ---- keyboard -----------------------------------------------------------------------------------

void consume_activation_keys(Ui& ui, const Response& response) {
    Context& ctx = ui.ctx();
    // The keys are taken only from a focused widget that was just clicked, so that a Space or
    // Enter that activated it does not also act on something handled later in the pass.
    if (!ctx.input().focused || !ctx.has_focus(response.id) || !response.primary_clicked()) return;
    ctx.input().consume_key(Modifiers::none(), Key::Space);
    ctx.input().consume_key(Modifiers::none(), Key::Enter);
}

std::string format_shortcut_text(const Context&, const KeyboardShortcut& shortcut) {
    std::string_view glyph;
    switch (shortcut.key) {
        case Key::ArrowDown:
            glyph = "\u2193";
            break;
        case Key::ArrowLeft:
            glyph = "\u2190";
            break;
        case Key::ArrowRight:
            glyph = "\u2192";
            break;
        case Key::ArrowUp:
            glyph = "\u2191";
            break;
        default:
            glyph = key_symbol_or_name(shortcut.key);
    }
    std::string text = format_shortcut(shortcut);
    const std::string_view name = key_name(shortcut.key);
    // When the glyph is the key's plain name there is nothing to swap in.
    if (glyph == name) return text;
    // The formatted text may end in the key's name or in its symbol, so both are tried. Only that
    // ending is replaced, which leaves the modifiers in front untouched; if neither matches, the
    // text is returned as formatted.
    for (std::string_view ending : {name, key_symbol_or_name(shortcut.key)}) {
        if (!ending.empty() && std::string_view(text).ends_with(ending)) {
            text.replace(text.size() - ending.size(), ending.size(), glyph);
            return text;
        }
    }
    return text;
}

// ---- window ------------------------------------------------------------------------------------

WindowStateFlags window_state(const Context& ctx) {
    return {ctx.viewport().maximized, ctx.viewport().fullscreen};
}

}  // namespace quarn
