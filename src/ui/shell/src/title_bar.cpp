#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "app/core/product_catalog.hpp"
#include "base/unicode.hpp"
#include "domain/workspace.hpp"
#include "quarn/components/window_chrome.hpp"
#include "quarn/containers.hpp"
#include "quarn/fonts/fonts.hpp"
#include "quarn/i18n/language.hpp"
#include "quarn/menu/menu.hpp"
#include "quarn/theme/theme.hpp"
#include "ui/shell/menus.hpp"
#include "ui/shell/shell.hpp"

namespace korvane {

namespace {

constexpr float kTitleBarHeight = 44.0f;

quarn::Color32 rgb(std::uint32_t v, std::uint8_t alpha = 255) {
    return quarn::Color32::from_rgba_unmultiplied(static_cast<std::uint8_t>(v >> 16),
                                                  static_cast<std::uint8_t>(v >> 8),
                                                  static_cast<std::uint8_t>(v), alpha);
}

}  // namespace

void draw_brand_mark(quarn::Painter& painter, quarn::Rect square, bool dark) {
    const float s = square.width();
    auto at = [&](float fx, float fy) {
        return quarn::Vec2{square.min.x + fx * s, square.min.y + fy * s};
    };
    const quarn::Color32 tile = rgb(dark ? 0x13191F : 0xE1ECF4);
    const quarn::Color32 outline = dark ? rgb(0x34D399, 84) : rgb(0x0F8A56, 110);
    const quarn::Color32 bus = rgb(dark ? 0x38BDF8 : 0x0284C7);
    const quarn::Color32 trunk = rgb(dark ? 0x22C55E : 0x0F8A56);
    const quarn::Color32 ink = rgb(dark ? 0xF1F5F9 : 0x121C28);
    const quarn::Color32 left = rgb(dark ? 0x86EFAC : 0x16A34A);
    const quarn::Color32 right = rgb(dark ? 0x7DD3FC : 0x0369A1);
    const auto radius = quarn::CornerRadius::same(
        static_cast<std::uint8_t>(std::clamp(std::round(0.27f * s), 0.0f, 255.0f)));
    painter.rect_filled(square, radius, tile);
    painter.rect_stroke(square, radius, quarn::Stroke(1.0f, outline), quarn::StrokeKind::Inside);
    const float bus_w = std::max(5.2f / 64.0f * s, 2.0f);
    const float trunk_w = std::max(3.6f / 64.0f * s, 1.5f);
    painter.line_segment(at(14 / 64.f, .5f), at(50 / 64.f, .5f), quarn::Stroke(bus_w, bus));
    painter.line_segment(at(.5f, 17 / 64.f), at(.5f, 47 / 64.f), quarn::Stroke(trunk_w, trunk));
    painter.line_segment(at(21 / 64.f, 23 / 64.f), at(21 / 64.f, .5f),
                         quarn::Stroke(trunk_w, trunk));
    painter.line_segment(at(43 / 64.f, 23 / 64.f), at(43 / 64.f, .5f),
                         quarn::Stroke(trunk_w, trunk));
    const float r1 = std::max(4.5f / 64.0f * s, 2.0f);
    const float r2 = std::max(3.8f / 64.0f * s, 1.7f);
    painter.circle_filled(at(14 / 64.f, .5f), r1, bus);
    painter.circle_filled(at(.5f, 17 / 64.f), r2, trunk);
    painter.circle_filled(at(.5f, 47 / 64.f), r2, ink);
    painter.circle_filled(at(21 / 64.f, 23 / 64.f), 0.85f * r2, left);
    painter.circle_filled(at(43 / 64.f, 23 / 64.f), 0.85f * r2, right);
    painter.circle_filled(at(50 / 64.f, .5f), 0.9f * r2, ink);
}

bool draw_title_bar(quarn::Ui& ui, const ShellFrameContext& frame, ShellState& draft,
                    Actions& actions) {
    quarn::Context& ctx = ui.ctx();
    const quarn::LanguageCode language = quarn::active_language(ctx);
    const quarn::Catalog product = product_catalog(ctx);
    const quarn::Catalog kit = quarn::kit_catalog(ctx);
    const std::array<std::string_view, 6> menus{
        quarn::lookup_text(kit, "menu.file"),      quarn::lookup_text(product, "menu.capture"),
        quarn::lookup_text(product, "menu.view"),  quarn::lookup_text(product, "menu.export"),
        quarn::lookup_text(product, "menu.tools"), quarn::lookup_text(kit, "menu.help")};
    const auto labels = quarn::WindowControlLabels::from(quarn::window_control_labels(language));
    const quarn::WindowChromeColors chrome = quarn::window_chrome_colors(ctx);
    const quarn::Theme theme = quarn::current_theme(ui);
    const quarn::ViewportInfo& viewport = ctx.viewport();
    const bool maximized = viewport.maximized.value_or(false);
    const SessionWorkspace& ws = frame.workspace;

    quarn::Frame fill = quarn::Frame::none();
    fill.fill = chrome.background;
    fill.inner_margin = quarn::Margin{14.0f, 12.0f, 9.0f, 9.0f};
    bool close = false;
    auto shown =
        quarn::Panel::top("ostrel-window-titlebar")
            .exact_size(kTitleBarHeight)
            .show_separator_line(false)
            .frame(fill)
            .show_inside(ui, [&](quarn::Ui& bar) {
                bar.style_mut().spacing.interact_size.y = 26.0f;
                const quarn::Rect content = bar.max_rect();
                const quarn::Rect panel{{content.min.x - 14.0f, content.min.y - 9.0f},
                                        {content.max.x + 12.0f, content.max.y + 9.0f}};
                const float spacing = bar.item_spacing().x;
                const float brand_max = std::max(content.width() - 55.0f - spacing, 0.0f);
                // Children are laid out on the 26 px content row, centred in the bar.
                const float row_top = content.min.y;
                const float row_bottom = content.min.y + 26.0f;
                // The brand region spans the bar's full 44 px: 9 above and below the row.
                const quarn::Rect brand_rect{{content.min.x, row_top - 9.0f},
                                             {content.min.x + brand_max, row_bottom + 9.0f}};
                float brand_right = content.min.x;
                bar.scope_builder(
                    quarn::UiBuilder{}
                        .with_max_rect(brand_rect)
                        .with_layout(quarn::Layout::left_to_right(quarn::Align::Center)
                                         .with_cross_justify(true)),  // centred in the 44 px
                    [&](quarn::Ui& brand) {
                        auto [mark_rect, mark] =
                            brand.allocate_exact_size({28.0f, 26.0f}, quarn::Sense::hover());
                        mark.widget_info([] {
                            return quarn::WidgetInfo::labeled(quarn::WidgetKind::Other, true,
                                                              "Korvane");
                        });
                        const quarn::Rect square = quarn::Align2::center_center().align_size_within(
                            {24.0f, 24.0f}, mark_rect);
                        if (brand.is_rect_visible(mark_rect)) {
                            quarn::Painter p = brand.painter();
                            draw_brand_mark(p, square, theme.dark);
                        }
                        const quarn::Response name = brand.label(
                            "Korvane", quarn::heading_font(13.0f, brand), chrome.text, false);
                        brand_right = name.rect.max.x;
                    });
                const float gap = brand_right > content.min.x ? spacing : 0.0f;
                const quarn::Rect region{{brand_right + gap, row_top},
                                         {content.min.x + brand_max, row_bottom}};
                const float menus_width = quarn::measure_menu_bar_width(bar, menus) + 12.0f;
                // The menus fill [region.min.x, region.min.x + menus_width).
                bar.scope_builder(
                    quarn::UiBuilder{}
                        .with_max_rect(quarn::Rect{
                            region.min,
                            {std::min(region.min.x + menus_width, region.max.x), region.max.y}})
                        .with_layout(quarn::Layout::left_to_right(quarn::Align::Center)),
                    [&](quarn::Ui& menus_ui) {
                        draw_menu_bar(
                            menus_ui,
                            [&](quarn::Style& style) { quarn::menu_button_style(theme, style); },
                            frame.workspace, draft, actions);
                    });
                if (region.width() > menus_width + 180.0f) {
                    const std::string title{unicode::trim_white_space(ws.title)};
                    const float text_w = ctx.layout_no_wrap(title, quarn::heading_font(12.5f, bar),
                                                            chrome.text_muted)
                                             ->size.x;
                    const float dot = ws.dirty ? 16.0f : 0.0f;
                    const float lo = region.min.x + menus_width + 16.0f;
                    const float room = std::max(region.max.x - lo, 80.0f);
                    const float w = std::min(text_w + dot + 12.0f, room);
                    const float hi = std::max(lo, region.max.x - w - 8.0f);
                    const quarn::Rect screen = ctx.viewport().inner_rect;
                    const float x =
                        std::clamp((screen.min.x + screen.max.x) / 2.0f - w / 2.0f, lo, hi);
                    bar.scope_builder(
                        quarn::UiBuilder{}
                            .with_max_rect(quarn::Rect{{x, region.min.y}, {x + w, region.max.y}})
                            .with_layout(quarn::Layout::left_to_right(quarn::Align::Center)),
                        [&](quarn::Ui& t) {
                            t.set_item_spacing({0.0f, t.item_spacing().y});
                            const float room_for_text = std::max(w - dot - 12.0f, 0.0f);
                            auto [text_rect, text_resp] = t.allocate_exact_size(
                                {std::min(text_w, std::max(room_for_text, w - dot)), 26.0f},
                                quarn::Sense::hover());
                            text_resp.widget_info([&] {
                                return quarn::WidgetInfo::labeled(quarn::WidgetKind::Label, true,
                                                                  title);
                            });
                            auto galley = ctx.layout_no_wrap(title, quarn::heading_font(12.5f, t),
                                                             chrome.text_muted);
                            quarn::Painter clip = t.painter_at(text_rect);
                            clip.galley(
                                {text_rect.min.x, text_rect.center().y - galley->size.y / 2},
                                galley);
                            if (galley->size.x > text_rect.width() + 0.5f) {
                                text_resp.on_hover_text(title);
                            }
                            if (ws.dirty) {
                                t.add_space(4.0f);
                                t.label("●", quarn::FontId::proportional(8.0f), theme.warning,
                                        false);
                            }
                        });
                }
                // The child regions above are placed by rectangle: the controls start again
                // at the content's top-left corner.
                bar.set_cursor(content.min);
                bar.with_layout(quarn::Layout::left_to_right(quarn::Align::Center),
                                [&](quarn::Ui& row) {
                                    row.allocate_space({brand_max, 26.0f});
                                    close = quarn::window_controls(row, chrome, maximized,
                                                                   viewport.focused, labels);
                                });
                // The region behind the bar: registered last, since the first control under
                // a press takes it, so every control drawn above keeps its own clicks.
                const quarn::Response drag = bar.interact(
                    panel, quarn::Id::make("ostrel-titlebar-drag"), quarn::Sense::click_and_drag());
                if (drag.double_clicked) {
                    ctx.send_viewport_command(
                        {quarn::ViewportCommand::Kind::Maximized, !maximized, {}, {}});
                } else if (drag.drag_started) {
                    quarn::begin_window_drag(ctx);
                }
            });
    quarn::Painter line = ui.painter();
    const quarn::Rect r = shown.response.rect;
    line.hline(r.min.x, r.max.x, r.max.y - 0.5f, quarn::Stroke(1.0f, chrome.border));
    return close;
}

}  // namespace korvane
