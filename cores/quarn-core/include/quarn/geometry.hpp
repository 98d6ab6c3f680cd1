// Geometry and colour values of the GUI layer: points, rectangles, premultiplied colours,
// corner radii, strokes and shadows. Plain values, copied freely; no toolkit types leak here.
//
// Invariants:
//   (1) A Color32 holds its channels premultiplied by alpha, as the kit computes them; the
//       conversion to the straight alpha that ImGui draws with happens only when emitted.
//   (2) Rect is min-inclusive, max-inclusive for containment; a rect with min > max is empty.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quarn {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
    static constexpr Vec2 splat(float v) { return {v, v}; }

    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
    constexpr Vec2 operator-() const { return {-x, -y}; }
    Vec2& operator+=(Vec2 o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    Vec2& operator-=(Vec2 o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    constexpr bool operator==(const Vec2&) const = default;

    float length() const { return std::sqrt(x * x + y * y); }
    Vec2 normalized() const {
        float l = length();
        return l > 0.0f ? Vec2{x / l, y / l} : Vec2{};
    }
    Vec2 rot90() const { return {y, -x}; }
    constexpr Vec2 max(Vec2 o) const { return {std::max(x, o.x), std::max(y, o.y)}; }
    constexpr Vec2 min(Vec2 o) const { return {std::min(x, o.x), std::min(y, o.y)}; }
    bool is_finite() const { return std::isfinite(x) && std::isfinite(y); }
};

struct Rect {
    Vec2 min;
    Vec2 max;

    constexpr Rect() = default;
    constexpr Rect(Vec2 mn, Vec2 mx) : min(mn), max(mx) {}
    static constexpr Rect from_min_size(Vec2 mn, Vec2 size) { return {mn, mn + size}; }
    static constexpr Rect from_center_size(Vec2 c, Vec2 size) {
        return {c - size * 0.5f, c + size * 0.5f};
    }
    static constexpr Rect nothing() {
        constexpr float inf = std::numeric_limits<float>::infinity();
        return {{inf, inf}, {-inf, -inf}};
    }
    static constexpr Rect everything() {
        constexpr float inf = std::numeric_limits<float>::infinity();
        return {{-inf, -inf}, {inf, inf}};
    }

    constexpr float width() const { return max.x - min.x; }
    constexpr float height() const { return max.y - min.y; }
    constexpr Vec2 size() const { return max - min; }
    constexpr Vec2 center() const { return (min + max) * 0.5f; }
    constexpr float left() const { return min.x; }
    constexpr float right() const { return max.x; }
    constexpr float top() const { return min.y; }
    constexpr float bottom() const { return max.y; }
    constexpr Vec2 left_top() const { return min; }
    constexpr Vec2 right_top() const { return {max.x, min.y}; }
    constexpr Vec2 left_bottom() const { return {min.x, max.y}; }
    constexpr Vec2 right_bottom() const { return max; }

    constexpr bool is_positive() const { return max.x > min.x && max.y > min.y; }
    constexpr bool is_empty() const { return !(max.x >= min.x && max.y >= min.y); }
    constexpr bool contains(Vec2 p) const {
        return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
    }
    constexpr bool intersects(const Rect& o) const {
        return min.x <= o.max.x && o.min.x <= max.x && min.y <= o.max.y && o.min.y <= max.y;
    }
    constexpr Rect intersect(const Rect& o) const { return {min.max(o.min), max.min(o.max)}; }
    constexpr Rect union_with(const Rect& o) const { return {min.min(o.min), max.max(o.max)}; }
    constexpr Rect expand(float a) const { return {min - Vec2{a, a}, max + Vec2{a, a}}; }
    constexpr Rect expand2(Vec2 a) const { return {min - a, max + a}; }
    constexpr Rect shrink(float a) const { return expand(-a); }
    constexpr Rect translate(Vec2 d) const { return {min + d, max + d}; }
    constexpr bool operator==(const Rect&) const = default;
};

// Four-sided margins (left, right, top, bottom), as frames and menus use them.
struct Margin {
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;

    static constexpr Margin same(float v) { return {v, v, v, v}; }
    static constexpr Margin symmetric(float x, float y) { return {x, x, y, y}; }
    constexpr Vec2 sum() const { return {left + right, top + bottom}; }
    constexpr Vec2 left_top() const { return {left, top}; }
    constexpr Vec2 right_bottom() const { return {right, bottom}; }
    constexpr bool operator==(const Margin&) const = default;
};

// A colour with premultiplied alpha (invariant 1). Byte order r, g, b, a.
struct Color32 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;

    static constexpr Color32 transparent() { return {0, 0, 0, 0}; }
    static constexpr Color32 black() { return {0, 0, 0, 255}; }
    static constexpr Color32 white() { return {255, 255, 255, 255}; }
    static constexpr Color32 from_rgb(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }
    static constexpr Color32 from_premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        return {r, g, b, a};
    }
    // Builds a colour from straight (unmultiplied) channels: alpha 0 gives all zero bytes,
    // alpha 255 the channels as given, any other alpha multiplies each channel by a / 255
    // rounded to the nearest integer.
    static constexpr Color32 from_rgba_unmultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        if (a == 0) return transparent();
        if (a == 255) return {r, g, b, 255};
        auto mul = [a](uint8_t c) {
            return static_cast<uint8_t>((static_cast<unsigned>(c) * a + 127u) / 255u);
        };
        return {mul(r), mul(g), mul(b), a};
    }
    static constexpr Color32 black_alpha(uint8_t a) { return {0, 0, 0, a}; }
    static constexpr Color32 white_alpha(uint8_t a) { return {a, a, a, a}; }

    // Every stored byte times `factor` (rounded, clamped): the byte-wise dimming of the kit.
    Color32 gamma_multiply(float factor) const;
    // The four channels converted to linear light, multiplied and converted back.
    Color32 linear_multiply(float factor) const;
    // Straight-alpha channels (alpha 0 gives 0, 0, 0, 0).
    void to_unmultiplied(uint8_t out[4]) const;
    // The 32-bit value ImGui draws with: straight alpha, IM_COL32 byte layout.
    uint32_t to_imgui() const;

    constexpr bool operator==(const Color32&) const = default;
};

// Per-corner radii in points: north-west, north-east, south-west, south-east.
struct CornerRadius {
    uint8_t nw = 0;
    uint8_t ne = 0;
    uint8_t sw = 0;
    uint8_t se = 0;

    static constexpr CornerRadius same(uint8_t r) { return {r, r, r, r}; }
    constexpr bool is_zero() const { return nw == 0 && ne == 0 && sw == 0 && se == 0; }
    constexpr uint8_t max_radius() const { return std::max(std::max(nw, ne), std::max(sw, se)); }
    constexpr bool operator==(const CornerRadius&) const = default;
};

struct Stroke {
    float width = 0.0f;
    Color32 color;

    constexpr Stroke() = default;
    constexpr Stroke(float w, Color32 c) : width(w), color(c) {}
    static constexpr Stroke none() { return {}; }
    constexpr bool is_empty() const { return !(width > 0.0f) || color == Color32::transparent(); }
    constexpr bool operator==(const Stroke&) const = default;
};

// Where a closed shape's stroke lies relative to its edge.
enum class StrokeKind : uint8_t { Inside, Middle, Outside };

// A drop shadow: offset, blur width, spread and colour (premultiplied).
struct Shadow {
    Vec2 offset;
    uint8_t blur = 0;
    uint8_t spread = 0;
    Color32 color;

    static constexpr Shadow none() { return {}; }
    constexpr bool operator==(const Shadow&) const = default;
    // How far the shadow reaches beyond the rectangle it is cast by, per side.
    Margin margin() const;
};

inline float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

}  // namespace quarn
