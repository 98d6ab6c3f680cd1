// The modal dialog and its helpers.
#include "quarn/components/modal.hpp"

#include <algorithm>
#include <cmath>

#include "quarn/animation/drawing.hpp"
#include "quarn/components/button.hpp"
#include "quarn/containers.hpp"
#include "quarn/fonts/fonts.hpp"

namespace quarn {

namespace {

// Draws a centred modal dialog over a dimmed scrim and reports the panel's rectangle and whether
// it was asked to close. The sizing helpers run first. Then an area is opened, the scrim is
// painted, and header, scrolling body and optional footer are laid out inside one frame. Closing
// is decided after the content, so widgets inside get keys and presses first. The footer height
// and the armed state of a scrim press live in the context's temporary memory under ids derived
// from the dialog's id, which therefore has to stay the same between passes.
constexpr float kDefaultFooterHeight = 64.0f;
constexpr float kTitleSize = 15.5f;
constexpr float kSubtitleSize = 12.0f;
// Shared by the panel frame and the footer's fill; if they differed, the footer's corners would no
// longer follow the panel's.
constexpr uint8_t kRadius = 12;

// The header badge's colour: Neutral (and None) take the accent, as Accent does.
Color32 header_tone_color(const Theme& t, Tone tone) {
    return tone == Tone::Neutral || tone == Tone::None ? t.accent_strong : tone_color(t, tone);
}

// A panel-wide 1-point line in `border`.
void separator(Ui& ui, float width, Color32 border) {
    // The line takes a point of layout height as well as being painted. The footer measurement
    // adds 1 for it.
    auto [rect, r] = ui.allocate_exact_size({width, 1.0f}, Sense::hover());
    ui.painter().hline(rect.min.x, rect.max.x, rect.center().y, Stroke(1.0f, border));
}

}  // namespace

// Insets the content rectangle by a tenth of its size per side, at most 12 points across and 8
// down. A width of 800 gives min(80, 12) = 12 per side and leaves 776; a width of 100 gives 10 and
// leaves 80.
Rect modal_bounds(const Context& ctx) {
    const Rect r = ctx.content_rect();
    auto inset = [](float size, float most) {
        const float v = size * 0.1f;
        // std::clamp would pass a NaN through, so a size that isn't finite gets no inset.
        return std::isfinite(v) ? std::clamp(v, 0.0f, most) : 0.0f;
    };
    const float ix = inset(r.width(), 12.0f);
    const float iy = inset(r.height(), 8.0f);
    Rect b({r.min.x + ix, r.min.y + iy}, {r.max.x - ix, r.max.y - iy});
    // The negated comparison also catches NaN. The minimum edge stays put and the far edge moves,
    // so in a tiny window the bounds may reach past the content.
    if (!(b.width() >= 32.0f)) b.max.x = b.min.x + 32.0f;
    if (!(b.height() >= 32.0f)) b.max.y = b.min.y + 32.0f;
    return b;
}

// The width is held between 180 and the bounds, and the bounds win when they are narrower than
// 180. With bounds of 776, a request of 100 gives 180, 420 stays 420 and 900 gives 776. NaN means
// the full bounds.
float modal_panel_width(float requested, float bounds_width) {
    const float w = std::isnan(requested) ? bounds_width : requested;
    return std::max(std::min(bounds_width, 180.0f), std::min(w, bounds_width));
}

// Without a maximum the cap is the full bounds height. A smaller maximum is honoured down to 120,
// or down to the bounds if those are lower, so 50 within bounds of 600 becomes 120.
float modal_height_cap(std::optional<float> max_height, float bounds_height) {
    float h = bounds_height;
    if (max_height)
        h = std::min(bounds_height, std::isnan(*max_height) ? bounds_height : *max_height);
    return std::max(h, std::min(bounds_height, 120.0f));
}

// Has to run before the panel's frame is shown, or it would darken the panel too. The clip is set
// to the whole content rectangle because the scrim extends well beyond the panel.
void paint_modal_scrim(const Context& ctx, Ui& ui, uint8_t alpha) {
    const Rect r = ctx.content_rect();
    ui.painter().with_clip_rect(r).rect_filled(r, CornerRadius{}, Color32::black_alpha(alpha));
}

Shadow modal_shadow(bool dark) {
    return dark ? Shadow{{0.0f, 18.0f}, 44, 0, Color32::black_alpha(168)}
                : Shadow{{0.0f, 14.0f}, 36, 0, Color32::black_alpha(36)};
}

// Only ever sets closed to true, so the caller must initialise it. The returned response covers
// the margins as well, and its height is what modal_impl subtracts from the space for the body.
Response modal_header(const ModalSpec& spec, Ui& panel, const Theme& theme, float panel_width,
                      bool& closed) {
    return Frame::none()
        .with_inner_margin(Margin{18.0f, 14.0f, 14.0f, 12.0f})
        .show(panel,
              [&](Ui& header) {
                  // 32 is the left margin of 18 plus the right margin of 14.
                  header.set_min_width(std::max(panel_width - 32.0f, 40.0f));
                  header.horizontal([&](Ui& row) {
                      const float spacing = row.item_spacing().x;
                      float icon_reserve = 0.0f;
                      if (spec.icon_tone != Tone::None) {
                          const Color32 tone = header_tone_color(theme, spec.icon_tone);
                          auto [badge, r] = row.allocate_exact_size({32, 32}, Sense::hover());
                          row.painter().rect_filled(
                              badge, CornerRadius::same(8),
                              mix_colors(theme.surface, tone, theme.dark ? 0.16f : 0.11f));
                          paint_icon(spec.icon, row.painter(),
                                     Rect::from_center_size(badge.center(), Vec2::splat(17.0f)),
                                     tone);
                          row.add_space(6.0f);
                          // Badge 32 plus the extra space of 6 makes 38, and two item gaps are
                          // added. With a spacing of 8 this reserves 54.
                          icon_reserve = 2.0f * spacing + 38.0f;
                      }
                      const float close_reserve = spec.show_close ? spacing + 36.0f : 0.0f;
                      // The title gets what the badge and the close button leave. For a panel of
                      // 420 with a spacing of 8 and both present: 420 - 32 - 44 - 54 = 290. The
                      // floor of 32 keeps the column's width positive in narrow panels.
                      const float title_width =
                          std::max(panel_width - 32.0f - close_reserve - icon_reserve, 32.0f);
                      row.allocate_ui_with_layout(
                          {title_width, 0.0f}, Layout::top_down(Align::Min), [&](Ui& column) {
                              column.set_width(title_width);
                              column.set_item_spacing({column.item_spacing().x, 2.0f});
                              column.label(spec.title, heading_font(kTitleSize, column),
                                           theme.text);
                              if (spec.subtitle)
                                  column.label(*spec.subtitle, FontId::proportional(kSubtitleSize),
                                               theme.text_muted);
                          });
                      if (spec.show_close) {
                          row.with_layout(Layout::right_to_left(Align::Min), [&](Ui& right) {
                              IconButtonSpec close;
                              close.label = spec.close_label;
                              close.icon = IconKind::Close;
                              close.indicator = Tone::None;
                              close.variant = ButtonVariant::Ghost;
                              close.size = IconButtonSize::Large;
                              if (icon_button(close, right).clicked[0]) closed = true;
                          });
                      }
                  });
              })
        .response;
}

// Lays out the footer and remembers its height for the next pass. The body is sized before the
// footer exists, so footer_height is last pass's value and this pass can only correct it.
void measure_modal_footer(Context& ctx, Ui& panel, float panel_width, float content_width,
                          Vec2 item_spacing, Id footer_key, float footer_height, Color32 surface,
                          Color32 border, const ModalFooter& footer) {
    separator(panel, panel_width, border);
    Response frame =
        Frame::none()
            .with_fill(surface)
            .with_corner_radius(CornerRadius{0, 0, kRadius, kRadius})
            .with_inner_margin(Margin{18.0f, 18.0f, 12.0f, 12.0f})
            .show(panel,
                  [&](Ui& f) {
                      // The panel sets its vertical spacing to zero, so the caller's spacing is
                      // put back for the footer's own widgets.
                      f.set_item_spacing(item_spacing);
                      const float h = std::max(f.style().spacing.interact_size.y, 24.0f);
                      const Rect row = Rect::from_min_size(f.cursor(), {content_width, h});
                      f.scope_builder(UiBuilder{}.with_max_rect(row), [&](Ui& r) {
                          r.set_min_width(content_width);
                          footer(r);
                      });
                  })
            .response;
    // The extra 1 is the separator. A frame of 52 measures 53 and is raised to 64, which matches
    // the default and stores nothing; a frame of 80 stores 81 and asks for another pass.
    const float measured = std::max(frame.rect.height() + 1.0f, kDefaultFooterHeight);
    // The tolerance ends the cycle: once the stored height agrees to within half a point, no
    // further repaint is requested.
    if (std::abs(measured - footer_height) > 0.5f) {
        ctx.memory().insert_temp(footer_key, measured);
        ctx.request_repaint();
    }
}

// A click counts only when it both starts and ends on the scrim. A press inside the panel that is
// dragged out, such as a text selection, leaves the flag unarmed, and a release over the panel
// fails the outside test. Without a pointer position, outside is false.
bool modal_scrim_clicked(Context& ctx, Id id, const Response& backdrop, const Rect& panel_rect) {
    const Id armed_key = id.with("scrim-armed");
    const PointerState& ptr = ctx.input().pointer;
    const std::optional<Vec2> pos = ptr.pos;
    const bool outside = pos && ctx.content_rect().contains(*pos) && !panel_rect.contains(*pos);
    bool uncovered = true;
    if (pos) {
        const std::optional<LayerId> under = ctx.layer_id_at(*pos);
        // The dialog's own layer counts as uncovered, since the scrim belongs to it. The id must
        // match area_id in modal_impl. Another layer above the middle order, such as a popup,
        // keeps the press from arming.
        uncovered = !under || under->id == id.with("dialog") || under->order == Order::Background ||
                    under->order == Order::Middle;
    }
    // Comes before the release check so that a press and release arriving in the same pass still
    // work.
    if (ptr.primary_pressed()) ctx.memory().insert_temp(armed_key, outside && uncovered);
    if (backdrop.clicked[0] && (!pos || !panel_rect.contains(*pos))) {
        // Disarms here so that the same gesture can't close the dialog a second time on a later
        // release.
        ctx.memory().insert_temp(armed_key, false);
        return true;
    }
    if (ptr.primary_released()) {
        const bool armed = ctx.memory().get_temp<bool>(armed_key).value_or(false);
        ctx.memory().insert_temp(armed_key, false);
        return outside && armed;
    }
    return false;
}

namespace detail {

ModalResult<void> modal_impl(Context& ctx, const ModalSpec& spec,
                             const std::function<void(Ui&)>& content, const ModalFooter* footer) {
    const Theme theme = context_theme(ctx);
    const uint8_t scrim_alpha = theme.dark ? 156 : 88;
    const Rect bounds = modal_bounds(ctx);
    const float panel_width = modal_panel_width(spec.width, bounds.width());
    const float cap = modal_height_cap(spec.max_height, bounds.height());
    // Taken before the content runs, so a popup that closes itself on Escape during this pass
    // still protects the dialog from that Escape.
    const bool popup_open = ctx.memory().any_popup_open();
    float content_width = panel_width - 36.0f;
    // Side margins of 18 each make the 36. The negated test sends NaN to 40 as well.
    if (!(content_width >= 40.0f)) content_width = 40.0f;
    const Id footer_key = spec.id.with("footer-height");
    // Until a footer has been measured, the default of 64 stands in for its height.
    const float footer_height =
        footer ? ctx.memory().get_temp<float>(footer_key).value_or(kDefaultFooterHeight) : 0.0f;

    const Id area_id = spec.id.with("dialog");
    // The size the area recorded in the previous pass (none: first shown, invariant 3).
    const std::optional<AreaState> before = ctx.area_state(area_id);
    const bool measured = before && before->size;
    const Vec2 previous_size = measured ? *before->size : Vec2{};
    Area area(area_id);
    area.order(Order::Foreground)
        .anchor(Align2::center_center(), {0.0f, 0.0f})
        .interactable(true)
        .constrain_to(ctx.content_rect())
        .modal(true);

    ModalResult<void> result;
    std::unique_ptr<Ui> layer = area.begin(ctx);
    const bool topmost = area.is_topmost_modal(ctx);
    layer->scope_builder(UiBuilder{}.with_sense(Sense::from_bits(1 | 2)), [&](Ui& panel) {
        // On a sizing pass the dialog has no settled size yet, so a spec that wants measuring
        // first asks for the pass to be discarded.
        if (spec.measure_first && panel.is_sizing_pass())
            ctx.request_discard(std::string(kMeasureDialogReason));
        paint_modal_scrim(ctx, panel, scrim_alpha);
        panel.set_max_height(cap);
        const Frame frame = Frame::none()
                                .with_fill(theme.surface_raised)
                                .with_stroke(Stroke(1.0f, theme.border))
                                .with_corner_radius(CornerRadius::same(kRadius))
                                .with_shadow(modal_shadow(theme.dark));
        result.panel_rect =
            frame
                .show(
                    panel,
                    [&](Ui& inner) {
                        const Vec2 spacing = inner.item_spacing();
                        inner.set_width(panel_width);
                        // Zero vertical spacing lets header, separators, body and footer touch.
                        // The saved spacing goes back to the body and the footer.
                        inner.set_item_spacing({spacing.x, 0.0f});
                        const float header_height =
                            modal_header(spec, inner, theme, panel_width, result.closed)
                                .rect.height();
                        // 28 and 32 are the body's top and bottom margins, 14 + 14 with a footer
                        // and 14 + 18 without. A cap of 600, a header of 60 and a footer of 64
                        // leave 600 - 60 - 28 - 64 - 3 = 445 for scrolling.
                        const float body_max = std::max(
                            cap - header_height - (footer ? 28.0f : 32.0f) - footer_height - 3.0f,
                            0.0f);
                        separator(inner, panel_width, theme.border);
                        Frame::none()
                            .with_inner_margin(Margin{18.0f, 18.0f, 14.0f, footer ? 14.0f : 18.0f})
                            .show(inner, [&](Ui& body) {
                                body.set_item_spacing(spacing);
                                body.set_width(content_width);
                                ScrollArea::vertical()
                                    .auto_shrink(false, true)
                                    .max_height(body_max)
                                    .min_scrolled_height(0.0f)
                                    .id_salt(spec.id.with("modal-body"))
                                    .show(body, content);
                            });
                        if (footer)
                            measure_modal_footer(ctx, inner, panel_width, content_width, spacing,
                                                 footer_key, footer_height, theme.surface,
                                                 theme.border, *footer);
                    })
                .response.rect;
    });
    // After the panel, so the panel's widgets take their presses first.
    const Response backdrop =
        layer->interact(ctx.content_rect(), area_id.with("backdrop"), Sense::from_bits(1 | 2));
    // The key is consumed only when the other conditions hold, so a dialog that is covered or
    // ignores Escape leaves it for others. Content that consumed Escape earlier in the pass also
    // keeps the dialog open.
    if (topmost && spec.close_on_escape && !popup_open &&
        ctx.input().count_and_consume_key(Modifiers::none(), Key::Escape) > 0)
        result.closed = true;
    area.end(ctx, *layer);
    // Skipped on the first pass, when no earlier size exists, so the click that opened the dialog
    // can't close it at once. A size change of over half a point asks for another pass to let the
    // placement settle.
    if (measured) {
        const std::optional<AreaState> now = ctx.area_state(area_id);
        if (now && now->size &&
            (std::abs(now->size->x - previous_size.x) > 0.5f ||
             std::abs(now->size->y - previous_size.y) > 0.5f))
            ctx.request_repaint();
        if (spec.close_on_scrim_click &&
            modal_scrim_clicked(ctx, spec.id, backdrop, result.panel_rect))
            result.closed = true;
    }
    return result;
}

}  // namespace detail

}  // namespace quarn
