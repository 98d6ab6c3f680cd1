// Buttons and icon buttons: the text `button` (label with an optional status dot, leading and
// trailing icons and a shortcut hint) and the square `icon_button` (one icon, an optional
// status dot, the label as its tooltip). Both take their colours from `button_colors` and the
// region's theme, fade their hover in over 0.10 s, shade while pressed and ring while focused.
//
// Sizes (points; Density follows the theme's density):
//
//     button                 height  font  icon box  side inset  radius
//     Density comfortable      28    13     16         12          5
//     Density compact          24    12     14.5        9          5
//     Small                    24    12     14          9          5
//     Medium                   28    13     16         12          5
//     Large                    34    13.5   17         15          6
//
//     icon button            w x h    icon half-size   radius 6 below 32 high, else 7
//     Density comfortable    28 x 28  8
//     Density compact        24 x 24  7.25
//     Small                  24 x 24  7
//     Medium                 28 x 28  8
//     Wide                   30 x 26  7.75
//     Large                  34 x 34  8.25
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "quarn/components/icon.hpp"
#include "quarn/components/tone.hpp"
#include "quarn/theme/theme.hpp"
#include "quarn/ui.hpp"

namespace quarn {

enum class ButtonVariant : uint8_t {
    Primary = 0,
    Secondary = 1,
    Ghost = 2,
    SoftDanger = 3,
    Danger = 4
};

// The sizes of the table above; the values are the kit's size numbers.
enum class ButtonSize : uint8_t { Density = 0, Small = 1, Medium = 2, Large = 3 };
enum class IconButtonSize : uint8_t { Density = 0, Small = 1, Medium = 2, Wide = 3, Large = 4 };

struct ButtonSpec {
    std::string_view label;  // may be empty
    float min_width = 0.0f;
    std::optional<KeyboardShortcut> shortcut;  // shown as a hint after the label
    Sense sense = Sense::from_bits(5);         // click and keyboard focus
    IconKind leading_icon = kNoIcon;
    IconKind trailing_icon = kNoIcon;
    Tone indicator = Tone::None;  // a status dot before the label
    ButtonVariant variant = ButtonVariant::Secondary;
    ButtonSize size = ButtonSize::Density;
    bool selected = false;  // the active flag: selected colours, announced as selected
    bool full_width = false;
};

struct IconButtonSpec {
    std::string_view label;  // the tooltip and the accessible name; may be empty
    IconKind icon = kNoIcon;
    Tone indicator = Tone::None;
    ButtonVariant variant = ButtonVariant::Ghost;
    IconButtonSize size = IconButtonSize::Density;
    bool selected = false;
};

struct ButtonColors {
    Color32 fill;
    Color32 hover_fill;
    Color32 text;
    bool operator==(const ButtonColors&) const = default;
};

struct ButtonMetrics {
    float height;
    float font_size;
    float icon_box;
    float side_inset;
    uint8_t corner_radius;
};
ButtonMetrics button_metrics(ButtonSize size, bool comfortable);

struct IconButtonMetrics {
    Vec2 size;
    float icon_half;
    uint8_t corner_radius;
};
IconButtonMetrics icon_button_metrics(IconButtonSize size, bool comfortable);

// Resting fill, hover fill and label colour of a variant; `selected` matters only for
// Secondary and Ghost.
ButtonColors button_colors(const Theme& theme, ButtonVariant variant, bool selected);

// The colour of a status dot of `tone` on a Secondary, Ghost or SoftDanger button.
Color32 indicator_color(const Theme& theme, Tone tone);

// Allocates exactly the button's size with the sense it asks for and draws it.
Response button(const ButtonSpec& spec, Ui& ui);

// Allocates exactly the icon button's size (click and keyboard focus) and draws it.
Response icon_button(const IconButtonSpec& spec, Ui& ui);

}  // namespace quarn
