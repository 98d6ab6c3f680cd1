// Colours, ids, key names and the built-in visuals.
#include <array>
#include <cmath>
#include <string>

#include "quarn/geometry.hpp"
#include "quarn/id.hpp"
#include "quarn/input.hpp"
#include "quarn/style.hpp"

namespace quarn {

namespace {

// Truncates, so callers that want rounding add 0.5 first. The negated test also sends NaN to 0,
// because converting NaN to an integer is undefined.
uint8_t clamp_byte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v);
}

// Decodes one sRGB byte to linear light in 0..1. Bytes 0 to 10 fall on the straight segment and
// the rest on the power curve, so 128 gives about 0.216.
float linear_from_byte(uint8_t b) {
    float s = b / 255.0f;
    return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
}

// Inverse of linear_from_byte. Values outside 0..1 saturate and NaN becomes 0, so callers may pass
// products above 1.
uint8_t byte_from_linear(float l) {
    if (!(l > 0.0f)) return 0;
    if (l >= 1.0f) return 255;
    float s = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
    return clamp_byte(s * 255.0f + 0.5f);
}

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

// Bijective mixer that spreads each input bit over the whole word. It maps 0 to 0, which is why
// the id code below guards against zero.
uint64_t mix64(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

// FNV-1a over the bytes, then a final mix. Reading them as unsigned char matters: a signed char
// above 127 would sign-extend and flip the upper bits of h.
uint64_t hash_text(std::string_view text) {
    uint64_t h = kFnvOffset;
    for (unsigned char c : text) {
        h ^= c;
        h *= kFnvPrime;
    }
    return mix64(h);
}

}  // namespace

// ---- colours ------------------------------------------------------------------------------

Color32 Color32::gamma_multiply(float factor) const {
    // The negated comparison catches NaN together with factors of 1 and more: NaN gives
    // transparent, the others return the colour unchanged. Negative factors pass through and clamp
    // to 0.
    if (!(factor < 1.0f)) return factor >= 1.0f ? *this : transparent();
    // Alpha is scaled along with the colour channels because they are stored premultiplied. A
    // channel of 200 at factor 0.5 becomes 100.
    auto m = [factor](uint8_t c) { return clamp_byte(c * factor + 0.5f); };
    return {m(r), m(g), m(b), m(a)};
}

Color32 Color32::linear_multiply(float factor) const {
    // NaN and infinity count as 0. Unlike gamma_multiply, factors above 1 are kept and brighten
    // until the channels saturate.
    float f = std::isfinite(factor) ? std::max(factor, 0.0f) : 0.0f;
    // Colour is scaled in linear light but alpha directly, so opaque white at 0.5 becomes 188 in
    // each colour channel with alpha 128.
    return {byte_from_linear(linear_from_byte(r) * f), byte_from_linear(linear_from_byte(g) * f),
            byte_from_linear(linear_from_byte(b) * f), clamp_byte(a * f + 0.5f)};
}

void Color32::to_unmultiplied(uint8_t out[4]) const {
    // The division below needs a nonzero alpha. Colour held in a zero-alpha value is dropped.
    if (a == 0) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    if (a == 255) {
        out[0] = r, out[1] = g, out[2] = b, out[3] = 255;
        return;
    }
    auto un = [this](uint8_t c) {
        // Adding a / 2 rounds to nearest: channel 64 at alpha 128 gives (16320 + 64) / 128 = 128.
        // The min covers channels larger than alpha, which would exceed a byte.
        return static_cast<uint8_t>(std::min(255u, (c * 255u + a / 2u) / a));
    };
    out[0] = un(r), out[1] = un(g), out[2] = un(b), out[3] = a;
}

uint32_t Color32::to_imgui() const {
    uint8_t u[4];
    // The packed result carries straight alpha with red in the lowest byte, so opaque red is
    // 0xff0000ff.
    to_unmultiplied(u);
    return static_cast<uint32_t>(u[0]) | (static_cast<uint32_t>(u[1]) << 8) |
           (static_cast<uint32_t>(u[2]) << 16) | (static_cast<uint32_t>(u[3]) << 24);
}

Margin Shadow::margin() const {
    // Half the blur plus the spread reaches out on each side, and the offset moves that reach from
    // one side to the other. Offset (10, 20), blur 15 and spread 0 give -2.5, 17.5, -12.5 and
    // 27.5, so a side can be negative.
    float b = blur * 0.5f;
    float s = static_cast<float>(spread);
    return {b + s - offset.x, b + s + offset.x, b + s - offset.y, b + s + offset.y};
}

// ---- ids ------------------------------------------------------------------------------------

Id Id::make(std::string_view text) {
    uint64_t v = hash_text(text);
    // Zero is never produced here or in with_value; a hash of 0 becomes 1.
    return Id(v == 0 ? 1 : v);
}

Id Id::with_value(uint64_t v) const {
    // The parent value and the salt enter differently, so nesting order matters: a.with(b) and
    // b.with(a) normally differ.
    uint64_t h = mix64(value_ ^ (mix64(v) + 0x9e3779b97f4a7c15ull + (value_ << 6) + (value_ >> 2)));
    return Id(h == 0 ? 1 : h);
}

Id Id::with(std::string_view salt) const {
    return with_value(hash_text(salt));
}
Id Id::with(uint64_t index) const {
    // The constant keeps index 0 from mixing to 0 and moves integer salts away from plain
    // with_value inputs.
    return with_value(mix64(index ^ 0x5bd1e9955bd1e995ull));
}

uint32_t Id::imgui_id() const {
    // Folds both halves into 32 bits, so two different ids can collide here. Dear ImGui reads id 0
    // as no item, hence the replacement by 1.
    uint32_t v = static_cast<uint32_t>(value_ ^ (value_ >> 32));
    return v == 0 ? 1u : v;
}

// ---- keys -----------------------------------------------------------------------------------

namespace {
// Indexed by the numeric value of Key, so the order must follow the enum. Too many entries fail to
// compile, but too few silently leave empty names at the end.
constexpr std::array<std::string_view, static_cast<size_t>(Key::Count)> kKeyNames = {
    "",         "Down",        "Left",
    "Right",    "Up",          "Escape",
    "Tab",      "Backspace",   "Enter",
    "Space",    "Insert",      "Delete",
    "Home",     "End",         "PageUp",
    "PageDown", "Minus",       "Plus",
    "Equals",   "Comma",       "Period",
    "Slash",    "Backslash",   "Semicolon",
    "Quote",    "OpenBracket", "CloseBracket",
    "Backtick", "0",           "1",
    "2",        "3",           "4",
    "5",        "6",           "7",
    "8",        "9",           "A",
    "B",        "C",           "D",
    "E",        "F",           "G",
    "H",        "I",           "J",
    "K",        "L",           "M",
    "N",        "O",           "P",
    "Q",        "R",           "S",
    "T",        "U",           "V",
    "W",        "X",           "Y",
    "Z",        "F1",          "F2",
    "F3",       "F4",          "F5",
    "F6",       "F7",          "F8",
    "F9",       "F10",         "F11",
    "F12"};
}  // namespace

std::string_view key_name(Key key) {
    auto i = static_cast<size_t>(key);
    // A value outside the table, Key::Count included, yields an empty view. The views point at
    // string literals and stay valid for the whole run.
    return i < kKeyNames.size() ? kKeyNames[i] : std::string_view();
}

std::string_view key_symbol_or_name(Key key) {
    switch (key) {
        case Key::ArrowDown:
            return "\u23f7";
        case Key::ArrowLeft:
            return "\u23f4";
        case Key::ArrowRight:
            return "\u23f5";
        case Key::ArrowUp:
            return "\u23f6";
        case Key::Minus:
            return "-";
        case Key::Plus:
            return "+";
        case Key::Equals:
            return "=";
        case Key::Comma:
            return ",";
        case Key::Period:
            return ".";
        case Key::Slash:
            return "/";
        default:
            // Keys without a symbol of their own use the table name.
            return key_name(key);
    }
}

std::string format_shortcut(const KeyboardShortcut& s) {
    std::string out;
    // Puts the separator in front of every part but the first, so no trailing plus has to be
    // removed.
    auto add = [&out](std::string_view part) {
        if (!out.empty()) out += '+';
        out += part;
    };
    // Either flag, or both together, prints a single "Ctrl". The modifier order is fixed, so ctrl,
    // shift and S always read "Ctrl+Shift+S".
    if (s.modifiers.ctrl || s.modifiers.command) add("Ctrl");
    if (s.modifiers.alt) add("Alt");
    if (s.modifiers.shift) add("Shift");
    if (s.modifiers.mac_cmd) add("Cmd");
    add(key_symbol_or_name(s.key));
    return out;
}

// ---- visuals ----------------------------------------------------------------------------------

namespace {
Color32 gray(uint8_t v) {
    return Color32::from_rgb(v, v, v);
}
}  // namespace

Visuals Visuals::dark() {
    Visuals v;
    v.dark_mode = true;
    // These aggregates are filled by position. Each holds two colours and two strokes of the same
    // types, so reordering the struct's fields would swap values without a compile error.
    v.widgets.noninteractive = {
        gray(27), gray(27), Stroke(1.0f, gray(60)), CornerRadius::same(2), Stroke(1.0f, gray(140)),
        0.0f};
    v.widgets.inactive = {
        gray(60), gray(60), Stroke(), CornerRadius::same(2), Stroke(1.0f, gray(180)), 0.0f};
    v.widgets.hovered = {
        gray(70), gray(70), Stroke(1.0f, gray(150)), CornerRadius::same(3), Stroke(1.5f, gray(240)),
        1.0f};
    v.widgets.active = {
        gray(55), gray(55), Stroke(1.0f, gray(255)), CornerRadius::same(2), Stroke(2.0f, gray(255)),
        1.0f};
    v.widgets.open = {
        gray(45), gray(27), Stroke(1.0f, gray(60)), CornerRadius::same(2), Stroke(1.0f, gray(210)),
        0.0f};
    v.selection = {Color32::from_rgb(0, 92, 128), Stroke(1.0f, Color32::from_rgb(192, 222, 255))};
    v.weak_text_color = gray(110);
    v.hyperlink_color = Color32::from_rgb(90, 170, 255);
    // Premultiplied colour with zero alpha is additive: it lifts what lies beneath by 5 per
    // channel instead of covering it.
    v.faint_bg_color = Color32::from_premultiplied(5, 5, 5, 0);
    v.extreme_bg_color = gray(10);
    v.text_edit_bg_color = gray(10);
    v.code_bg_color = gray(64);
    v.warn_fg_color = Color32::from_rgb(255, 143, 0);
    v.error_fg_color = Color32::from_rgb(255, 0, 0);
    v.window_corner_radius = CornerRadius::same(6);
    v.window_shadow = {{10, 20}, 15, 0, Color32::black_alpha(96)};
    // Same fill and outline greys as the noninteractive widgets above; keep them in step so that
    // those widgets blend into windows and panels.
    v.window_fill = gray(27);
    v.window_stroke = Stroke(1.0f, gray(60));
    v.menu_corner_radius = CornerRadius::same(6);
    v.panel_fill = gray(27);
    v.popup_shadow = {{6, 10}, 8, 0, Color32::black_alpha(96)};
    v.text_cursor = {Stroke(2.0f, Color32::from_rgb(192, 222, 255)), true, 0.5f, 0.5f};
    // Copied from the selection and weak text colours, so both must be assigned before these two
    // lines.
    v.text_selection_range_stroke = Stroke(1.0f, v.selection.stroke.color);
    v.text_preedit_range_stroke = Stroke(1.0f, v.weak_text_color);
    return v;
}

Visuals Visuals::light() {
    Visuals v;
    v.dark_mode = false;
    // Same field order as in dark(). A field added to one theme needs a value in the other too, or
    // it keeps its default there.
    v.widgets.noninteractive = {gray(248),
                                gray(248),
                                Stroke(1.0f, gray(190)),
                                CornerRadius::same(2),
                                Stroke(1.0f, gray(80)),
                                0.0f};
    v.widgets.inactive = {
        gray(230), gray(230), Stroke(), CornerRadius::same(2), Stroke(1.0f, gray(60)), 0.0f};
    v.widgets.hovered = {gray(220),
                         gray(220),
                         Stroke(1.0f, gray(105)),
                         CornerRadius::same(3),
                         Stroke(1.5f, Color32::black()),
                         1.0f};
    v.widgets.active = {gray(165),
                        gray(165),
                        Stroke(1.0f, Color32::black()),
                        CornerRadius::same(2),
                        Stroke(2.0f, Color32::black()),
                        1.0f};
    v.widgets.open = {gray(220),
                      gray(220),
                      Stroke(1.0f, gray(160)),
                      CornerRadius::same(2),
                      Stroke(1.0f, Color32::black()),
                      0.0f};
    v.selection = {Color32::from_rgb(144, 209, 255), Stroke(1.0f, Color32::from_rgb(0, 83, 125))};
    v.weak_text_color = gray(160);
    v.hyperlink_color = Color32::from_rgb(0, 155, 255);
    v.faint_bg_color = Color32::from_premultiplied(5, 5, 5, 0);
    v.extreme_bg_color = gray(255);
    v.text_edit_bg_color = gray(255);
    v.code_bg_color = gray(230);
    v.warn_fg_color = Color32::from_rgb(255, 100, 0);
    v.error_fg_color = Color32::from_rgb(255, 0, 0);
    v.window_corner_radius = CornerRadius::same(6);
    // Same geometry as the dark theme but alpha 25 instead of 96, since black shows far more
    // strongly on a light ground.
    v.window_shadow = {{10, 20}, 15, 0, Color32::black_alpha(25)};
    v.window_fill = gray(248);
    v.window_stroke = Stroke(1.0f, gray(190));
    v.menu_corner_radius = CornerRadius::same(6);
    v.panel_fill = gray(248);
    v.popup_shadow = {{6, 10}, 8, 0, Color32::black_alpha(25)};
    v.text_cursor = {Stroke(2.0f, Color32::from_rgb(0, 83, 125)), true, 0.5f, 0.5f};
    // As in dark(), this depends on the selection and weak text colours set earlier.
    v.text_selection_range_stroke = Stroke(1.0f, v.selection.stroke.color);
    v.text_preedit_range_stroke = Stroke(1.0f, v.weak_text_color);
    return v;
}

Style Style::with_visuals(const Visuals& visuals) {
    Style s;
    // Only the visuals and font sizes are set; the other style fields keep their defaults. The
    // sizes are the same for both themes, so switching theme does not change text size.
    s.visuals = visuals;
    s.text_styles = {{TextStyle::Small, FontId::proportional(9.0f)},
                     {TextStyle::Body, FontId::proportional(12.5f)},
                     {TextStyle::Monospace, FontId::monospace(12.0f)},
                     {TextStyle::Button, FontId::proportional(12.5f)},
                     {TextStyle::Heading, FontId::proportional(18.0f)}};
    return s;
}

}  // namespace quarn
