// The style of the GUI layer: visuals (colours, strokes, radii, shadows per widget state),
// spacing, interaction timing and text styles. A Ui holds a shared handle to an immutable
// Style; a kit that wants other values copies the style, edits the copy and installs the new
// handle (so identity comparisons of handles tell whether a style was replaced).
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "quarn/geometry.hpp"
#include "quarn/text.hpp"

namespace quarn {

struct WidgetVisuals {
    Color32 bg_fill;       // background of framed widgets
    Color32 weak_bg_fill;  // background of buttons and other weakly framed widgets
    Stroke bg_stroke;      // outline
    CornerRadius corner_radius;
    Stroke fg_stroke;  // text and icon colour
    float expansion = 0.0f;
    constexpr bool operator==(const WidgetVisuals&) const = default;
};

struct WidgetsVisuals {
    WidgetVisuals noninteractive;
    WidgetVisuals inactive;
    WidgetVisuals hovered;
    WidgetVisuals active;
    WidgetVisuals open;
    constexpr bool operator==(const WidgetsVisuals&) const = default;
};

struct Selection {
    Color32 bg_fill;
    Stroke stroke;
    constexpr bool operator==(const Selection&) const = default;
};

struct TextCursorStyle {
    Stroke stroke;
    bool blink = true;
    float on_duration = 0.5f;
    float off_duration = 0.5f;
    constexpr bool operator==(const TextCursorStyle&) const = default;
};

enum class CursorIcon : uint8_t {
    Default,
    PointingHand,
    Text,
    Grab,
    Grabbing,
    Move,
    NotAllowed,
    Crosshair,
    ResizeHorizontal,
    ResizeVertical,
    ResizeNwSe,
    ResizeNeSw
};

// The one further enumerated display setting (how the text cursor of an editor is drawn).
enum class NumericColorSpace : uint8_t { GammaByte, Linear };

struct Visuals {
    bool dark_mode = true;
    std::optional<Color32> override_text_color;
    Color32 weak_text_color;
    WidgetsVisuals widgets;
    Selection selection;
    Color32 hyperlink_color;
    Color32 faint_bg_color;
    Color32 extreme_bg_color;
    Color32 text_edit_bg_color;
    Color32 code_bg_color;
    Color32 warn_fg_color;
    Color32 error_fg_color;
    CornerRadius window_corner_radius;
    Shadow window_shadow;
    Color32 window_fill;
    Stroke window_stroke;
    CornerRadius menu_corner_radius;
    Color32 panel_fill;
    Shadow popup_shadow;
    float resize_corner_size = 12.0f;
    TextCursorStyle text_cursor;
    bool clip_rect_margin_zero = false;
    bool button_frame = true;
    bool collapsing_header_frame = false;
    bool indent_has_left_vline = true;
    bool striped = false;
    bool slider_trailing_fill = false;
    std::optional<CursorIcon> interact_cursor;
    bool image_loading_spinners = true;
    // The opacity of everything painted inside a disabled region (its faded look).
    float disabled_alpha = 0.5f;
    NumericColorSpace numeric_color_space = NumericColorSpace::GammaByte;
    // The strokes with which an editor marks ranges of its text: the selected range and the
    // composition (pre-edit) range of an input method.
    Stroke text_selection_range_stroke;
    Stroke text_preedit_range_stroke;

    static Visuals dark();
    static Visuals light();

    // Text colour of non-interactive text: the override, else the noninteractive foreground.
    Color32 text_color() const {
        return override_text_color ? *override_text_color : widgets.noninteractive.fg_stroke.color;
    }
    bool operator==(const Visuals&) const = default;
};

struct ScrollStyle {
    bool floating = true;
    float bar_width = 10.0f;
    float handle_min_length = 12.0f;
    float bar_inner_margin = 4.0f;
    float bar_outer_margin = 0.0f;
    float floating_width = 2.0f;
    float floating_allocated_width = 0.0f;
    bool foreground_color = true;
    float dormant_background_opacity = 0.0f;
    float active_background_opacity = 0.4f;
    float interact_background_opacity = 0.7f;
    float dormant_handle_opacity = 0.0f;
    float active_handle_opacity = 0.6f;
    float interact_handle_opacity = 1.0f;
    float fade_strength = 0.5f;  // content fade at a scrolled edge
    float fade_size = 20.0f;
    float extra = 0.0f;  // reserved value of the scroll style
    // The width the bar takes beside the content when it is not floating.
    float allocated_width() const {
        return floating ? floating_allocated_width
                        : bar_inner_margin + bar_width + bar_outer_margin;
    }
    bool operator==(const ScrollStyle&) const = default;
};

struct Spacing {
    Vec2 item_spacing{8.0f, 3.0f};
    Margin window_margin = Margin::same(6.0f);
    Vec2 button_padding{4.0f, 1.0f};
    Margin menu_margin = Margin::same(6.0f);
    float indent = 18.0f;
    Vec2 interact_size{40.0f, 18.0f};
    float slider_width = 100.0f;
    float slider_rail_height = 8.0f;
    float combo_width = 100.0f;
    float text_edit_width = 280.0f;
    float icon_width = 14.0f;
    float icon_width_inner = 8.0f;
    float icon_spacing = 4.0f;
    float default_area_size_x = 600.0f;
    float tooltip_width = 500.0f;
    float menu_width = 400.0f;
    float menu_spacing = 2.0f;
    float combo_height = 200.0f;
    ScrollStyle scroll;
    bool operator==(const Spacing&) const = default;
};

struct Interaction {
    float interact_radius = 5.0f;
    float resize_grab_radius_side = 5.0f;
    float resize_grab_radius_corner = 10.0f;
    bool show_tooltips_only_when_still = true;
    float tooltip_delay = 0.5f;
    float tooltip_grace_time = 0.2f;
    bool selectable_labels = true;
    bool multi_widget_text_select = true;
    bool operator==(const Interaction&) const = default;
};

struct ScrollAnimation {
    float points_per_second = 1000.0f;
    float min_duration = 0.1f;
    float max_duration = 0.3f;
    bool operator==(const ScrollAnimation&) const = default;
};

enum class TextStyle : uint8_t { Small, Body, Monospace, Button, Heading };

struct Style {
    std::optional<FontId> override_font_id;
    std::map<TextStyle, FontId> text_styles;
    Spacing spacing;
    Interaction interaction;
    Visuals visuals = Visuals::dark();
    float animation_time = 1.0f / 12.0f;
    ScrollAnimation scroll_animation;
    bool wrap = true;

    // The default style with the given visuals and the standard text styles.
    static Style with_visuals(const Visuals& visuals);
    std::optional<FontId> text_style_font(TextStyle style) const {
        auto it = text_styles.find(style);
        if (it == text_styles.end()) return std::nullopt;
        return it->second;
    }
    bool operator==(const Style&) const = default;
};

using StyleHandle = std::shared_ptr<const Style>;

}  // namespace quarn
