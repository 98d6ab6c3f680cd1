// Pieces the kit's inputs and choosers share: the size table of the fields, arithmetic that
// keeps the other operand when one is not a number, halo colours and the focus ring of the
// select. Private to src/components.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/saturate.hpp"
#include "quarn/icons/icons.hpp"
#include "quarn/painter.hpp"
#include "quarn/ui.hpp"

namespace quarn::detail {

// Height, label or editor font size and corner radius of a text field, search field or select
// of size byte `size` (0 follows the density).
struct FieldMetrics {
    float height = 28.0f;
    float font = 13.0f;
    float radius = 5.0f;
};
inline FieldMetrics field_metrics(uint8_t size, bool comfortable) {
    switch (size) {
        case 0:
            return comfortable ? FieldMetrics{28.0f, 13.0f, 5.0f}
                               : FieldMetrics{24.0f, 12.0f, 5.0f};
        case 1:
            return {24.0f, 12.0f, 5.0f};
        case 3:
            return {34.0f, 13.5f, 6.0f};
        default:
            return {28.0f, 13.0f, 5.0f};
    }
}

// The width of a field that asks for `wanted` points (infinite: the whole row) where the row
// has `available` (infinite: no bound): at least `least` where the row allows it, never more
// than the row, and 240 when neither is finite.
inline float field_width(float wanted, float available, float least) {
    float W = wanted;
    float A = available;
    if (std::isfinite(A)) {
        A = std::max(A, 24.0f);
        if (!std::isfinite(W)) W = A;
    } else if (std::isfinite(W)) {
        A = std::max(W, least);
    } else {
        W = A = 240.0f;
    }
    return std::min(A, std::max(W, std::min(A, least)));
}

inline constexpr IconKind kNoIcon = static_cast<IconKind>(icon_kind_count);
inline bool has_icon(IconKind kind) {
    return static_cast<int>(kind) < icon_kind_count;
}
// A kind given by its number in the icon table.
inline constexpr IconKind icon(uint8_t kind) {
    return static_cast<IconKind>(kind);
}

// The minimum and maximum of two values, the other operand where one is not a number.
inline float min_of(float a, float b) {
    return std::fmin(a, b);
}
inline float max_of(float a, float b) {
    return std::fmax(a, b);
}

// A corner radius of `r` points (rounded, clamped to 0..255).
inline CornerRadius radius(float r) {
    return CornerRadius::same(korvane::saturate_round<uint8_t>(r));
}

// An alpha byte from a fraction of `scale` (rounded, clamped).
inline uint8_t alpha_of(float amount) {
    return korvane::saturate_round<uint8_t>(amount);
}

// `c`'s red, green and blue at alpha `a` (straight channels, premultiplied by the constructor).
inline Color32 with_alpha(Color32 c, uint8_t a) {
    return Color32::from_rgba_unmultiplied(c.r, c.g, c.b, a);
}

// `painter` (a painter of `ui`) at `opacity` of the undisabled look while `ui` is disabled: the
// region already paints at the visuals' disabled opacity, so only the rest is applied.
inline void fade_disabled_to(Painter& painter, const Ui& ui, float opacity) {
    if (ui.is_enabled()) return;
    const float region = ui.visuals().disabled_alpha;
    painter.multiply_opacity(region > 0.0f ? std::min(opacity / region, 1.0f) : opacity);
}

// An icon in the square of half-size `half` centred at `centre`.
inline void paint_icon_at(IconKind kind, const Painter& painter, Vec2 centre, float half,
                          Color32 color) {
    if (!has_icon(kind)) return;
    paint_icon(kind, painter, Rect::from_center_size(centre, {half * 2.0f, half * 2.0f}), color);
}

}  // namespace quarn::detail
