// The card and its header row.
#include "quarn/components/card.hpp"

#include <algorithm>
#include <string>

#include "quarn/animation/describe.hpp"
#include "quarn/animation/drawing.hpp"
#include "quarn/animation/transition.hpp"
#include "quarn/fonts/fonts.hpp"

namespace quarn {

namespace {
constexpr float kHoverSeconds = 0.1f;
constexpr float kBadge = 28.0f;
constexpr float kBadgeIcon = 14.5f;
constexpr float kTitleSize = 13.5f;
constexpr float kSubtitleSize = 12.0f;

Shadow card_shadow(const Theme& t) {
    return t.dark ? Shadow{{0.0f, 4.0f}, 14, 0, Color32::black_alpha(72)}
                  : Shadow{{0.0f, 2.0f}, 10, 0, Color32::black_alpha(12)};
}

// Only interactive cards use this id, as the key for hover memory and the hover animation. The
// explicit id wins, then the title, then a constant, so two interactive cards in one parent need
// different ids or titles; otherwise they share hover state. A card keyed by its title starts with
// fresh state when the title changes.
Id card_id(const Ui& ui, const CardSpec& spec) {
    if (spec.id) return ui.id().with(*spec.id);
    if (spec.title) return ui.id().with(*spec.title);
    return ui.id().with("card");
}

// Steps of the frame: fill, outline, shadow, padding, width rules, header and body; then the
// interaction state on the frame's rectangle. Returns the frame's response.
Response card_frame(Ui& ui, const CardSpec& spec, const Theme& theme, float hover,
                    const CardContents& body, const CardContents& header_actions) {
    const CardColors colors =
        card_colors(theme, spec.raised, spec.always_outlined, spec.selected, hover);
    const Vec2 pad = card_padding(spec.size, theme.comfortable);
    const CornerRadius radius = CornerRadius::same(spec.corner_radius);
    // The margin is the padding plus 1 for the outline on each side. The width and height rules
    // below subtract the same amount, 2 * pad + 2, so these must change together.
    Frame frame = Frame::none()
                      .with_fill(colors.fill)
                      .with_stroke(Stroke(1.0f, colors.outline))
                      .with_corner_radius(radius)
                      .with_inner_margin(Margin::symmetric(pad.x + 1.0f, pad.y + 1.0f));
    if (spec.raised) frame.with_shadow(card_shadow(theme));
    // Read from the parent before the frame opens, because the width rule depends on how the card
    // itself is being placed.
    const bool horizontal = ui.layout().is_horizontal();
    Response r =
        frame
            .show(ui,
                  [&](Ui& content) {
                      if (spec.max_width) {
                          // The limit is for the whole card, so padding and outline come off
                          // first: max_width 300 with pad.x 14 leaves 300 - 28 - 2 = 270 for the
                          // content. Both sides of the min are at least 40, so a tiny limit or a
                          // full parent still gives 40.
                          const float w =
                              std::min(std::max(*spec.max_width - 2.0f * pad.x - 2.0f, 40.0f),
                                       std::max(content.available_width(), 40.0f));
                          content.set_width(w);
                      } else if (!horizontal) {
                          // Without a limit the card fills its parent, except in a horizontal one,
                          // where filling would take the rest of the row from the widgets after
                          // it.
                          content.set_width(content.available_width());
                      }
                      // Same conversion from outer to inner size: min_height 100 with pad.y 12
                      // gives 100 - 24 - 2 = 74.
                      if (spec.min_height)
                          content.set_min_height(
                              std::max(*spec.min_height - 2.0f * pad.y - 2.0f, 16.0f));
                      // The header and the body stack top-down in any parent.
                      content.with_layout(Layout::top_down(Align::Min), [&](Ui& column) {
                          // An icon alone does not open a header row; it needs a title, a subtitle
                          // or actions.
                          if (spec.title || spec.subtitle || header_actions)
                              card_header_row(column, theme,
                                              {spec.title, spec.subtitle, spec.icon,
                                               header_actions ? &header_actions : nullptr});
                          if (body) body(column);
                      });
                  })
            .response;
    // Comes after show() because the frame's rectangle depends on the size of its contents.
    paint_interaction_state(ui, r.rect, radius, theme, spec.selected, spec.outline);
    return r;
}

}  // namespace

Vec2 card_padding(CardSize size, bool comfortable) {
    switch (size) {
        case CardSize::Small:
            return comfortable ? Vec2{12, 10} : Vec2{10, 8};
        case CardSize::Large:
            return comfortable ? Vec2{22, 18} : Vec2{18, 16};
        // Medium leaves the switch and shares the final return, which also covers a value outside
        // the enum.
        case CardSize::Medium:
            break;
    }
    return comfortable ? Vec2{16, 14} : Vec2{14, 12};
}

void card_header_row(Ui& ui, const Theme& theme, const CardHeader& header) {
    ui.horizontal([&](Ui& row) {
        row.set_min_height(row.style().spacing.interact_size.y);
        if (has_icon(header.icon)) {
            // The space is allocated before the visibility test, so the row keeps its layout when
            // the badge is scrolled out of view and only the painting is skipped.
            auto [badge, response] = row.allocate_exact_size(Vec2::splat(kBadge), Sense::hover());
            if (row.is_rect_visible(badge)) {
                row.painter().rect_filled(
                    badge, CornerRadius::same(7),
                    mix_colors(theme.surface, theme.accent, theme.dark ? 0.14f : 0.09f));
                paint_icon(header.icon, row.painter(),
                           Rect::from_center_size(badge.center(), Vec2::splat(kBadgeIcon)),
                           mix_colors(theme.accent_strong, theme.text, 0.28f));
            }
            row.add_space(5.0f);
        }
        if (header.title || header.subtitle) {
            row.with_layout(Layout::top_down(Align::Min), [&](Ui& column) {
                // Tightens only the vertical gap between title and subtitle; the horizontal
                // spacing is kept.
                column.set_item_spacing({column.item_spacing().x, 2.0f});
                if (header.title)
                    column.label(*header.title, heading_font(kTitleSize, column), theme.text,
                                 false);
                if (header.subtitle)
                    column.label(*header.subtitle, FontId::proportional(kSubtitleSize),
                                 theme.text_muted, false);
            });
        }
        // The pointer is null when card_frame() has no actions, and another caller could point it
        // at an empty function, so both are tested. The actions come last and run from the right
        // edge inwards: the first widget added is the rightmost.
        if (header.actions && *header.actions)
            row.with_layout(Layout::right_to_left(Align::Center), *header.actions);
    });
    // Added to the outer ui, not to the row, so it separates the header from the body below.
    ui.add_space(10.0f);
}

Response card(Ui& ui, const CardSpec& spec, const CardContents& body,
              const CardContents& header_actions) {
    const Theme theme = current_theme(ui);
    // A plain card stops here: no click sense, no hover memory, no widget description and no focus
    // ring.
    if (!spec.interactive) return card_frame(ui, spec, theme, 0.0f, body, header_actions);

    Context& ctx = ui.ctx();
    const Id id = card_id(ui, spec);
    const Id hovered_key = id.with("hovered");
    // The fill is painted before this frame's response exists, so the hover colour is driven by
    // the state stored on the previous frame.
    const bool was_hovered = ctx.memory().get_temp<bool>(hovered_key).value_or(false);
    const float hover =
        animate_hover_amount(theme, ctx, id.with("hover"), was_hovered, kHoverSeconds,
                             static_cast<uint8_t>(TransitionEasing::EaseOutCubic));
    Rect frame_rect;
    // The click sense belongs to the surrounding scope, whose response is returned, while the
    // frame's own rectangle is kept for the focus ring.
    Response r = ui.scope_builder(UiBuilder{}.with_sense(Sense::click()), [&](Ui& inner) {
                       frame_rect =
                           card_frame(inner, spec, theme, hover, body, header_actions).rect;
                   }).response;
    const std::string_view name = spec.title ? *spec.title : std::string_view("Card");
    WidgetDescription d = button_description(ui, name);
    d.selected = spec.selected;
    describe_widget(r, d);
    // This frame was drawn with the old hover state, so a change is stored and another frame is
    // requested; otherwise the highlight could wait for the next input event.
    if (r.hovered != was_hovered) {
        ctx.memory().insert_temp(hovered_key, r.hovered);
        ctx.request_repaint();
    }
    if (r.hovered && ui.is_enabled()) ctx.set_cursor_icon(CursorIcon::PointingHand);
    if (r.has_focus) {
        // The ring sits just outside the card, so its radius is one larger. 255 is kept as it is,
        // since 256 would wrap to 0 in a uint8_t and give square corners.
        const uint8_t rr = spec.corner_radius == 255 ? 255 : spec.corner_radius + 1;
        ui.painter().rect_stroke(frame_rect.expand(1.5f), CornerRadius::same(rr),
                                 Stroke(1.5f, theme.accent), StrokeKind::Inside);
    }
    consume_activation_keys(ui, r);
    return r;
}

}  // namespace quarn
