/*
 * Draws the window's own title bar: brand, menus, session title and window controls on one row,
 * with a drag region behind them. Positions run from left to right: the drawn brand decides where
 * the menus start, the measured menu width decides where the title may go, and the controls have
 * room set aside at the right end. The drag region must be registered after everything else, or it
 * would take presses meant for the controls. A close click is passed back as the return value for
 * the caller to act on.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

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

namespace korvane::shell {

namespace {

// The bar height is the sum of the row and its margins, 9 + 26 + 9 = 44, so changing one of the
// three means changing another.
constexpr float kTitleBarHeight = 44.0f;
// The bar's inner margins around its one content row.
constexpr float kTitleMarginLeft = 14.0f;
constexpr float kTitleMarginRight = 12.0f;
constexpr float kTitleMarginY = 9.0f;  // above and below the row
constexpr float kTitleRowHeight = 26.0f;
// The window controls' room at the row's right end.
constexpr float kTitleControlsWidth = 55.0f;
// The brand: a 28 x 26 cell holding the 24 px mark, then the name.
constexpr quarn::Vec2 kBrandMarkCell{28.0f, 26.0f};
// Centred in its cell, the mark keeps 2 free on the left and right and 1 above and below.
constexpr quarn::Vec2 kBrandMarkSize{24.0f, 24.0f};
constexpr float kBrandNameFontSize = 13.0f;
// Added to the menu bar's measured width.
constexpr float kTitleMenusSlack = 12.0f;
// The session title shows only with more room than this beside the menus.
constexpr float kSessionTitleMinRoom = 180.0f;
constexpr float kSessionTitleGap = 16.0f;  // after the menus
constexpr float kSessionTitleMinWidth = 80.0f;
constexpr float kSessionTitlePadding = 12.0f;
// Kept free between the title and the right end of its region, so that it does not touch the
// window controls.
constexpr float kSessionTitleRightGap = 8.0f;
constexpr float kSessionTitleFontSize = 12.5f;
// The unsaved-changes dot after the title: its room, its gap and its glyph's size.
constexpr float kDirtyDotWidth = 16.0f;
// The gap is part of the dot's 16 units of room, which leaves 12 for the glyph.
constexpr float kDirtyDotGap = 4.0f;
constexpr float kDirtyDotFontSize = 8.0f;

// Takes 0xRRGGBB; each cast keeps only the low byte after the shift, so 0x38BDF8 yields 0x38, 0xBD
// and 0xF8. The alpha is given separately and is not yet multiplied into the colour.
quarn::Color32 rgb(std::uint32_t v, std::uint8_t alpha = 255) {
    return quarn::Color32::from_rgba_unmultiplied(static_cast<std::uint8_t>(v >> 16),
                                                  static_cast<std::uint8_t>(v >> 8),
                                                  static_cast<std::uint8_t>(v), alpha);
}

}  // namespace

// Paints the mark at any size from fractions of the square's width, most of them on a 64-unit
// grid. The width also scales the vertical positions, so the rectangle has to be square for the
// drawing to fit it.
void draw_brand_mark(quarn::Painter& painter, quarn::Rect square, bool dark) {
    const float s = square.width();
    auto at = [&](float fx, float fy) {
        // At a width of 24, the fraction 14/64 lands 5.25 from the edge.
        return quarn::Vec2{square.min.x + fx * s, square.min.y + fy * s};
    };
    const quarn::Color32 tile = rgb(dark ? 0x13191F : 0xE1ECF4);
    const quarn::Color32 outline = dark ? rgb(0x34D399, 84) : rgb(0x0F8A56, 110);
    const quarn::Color32 bus = rgb(dark ? 0x38BDF8 : 0x0284C7);
    const quarn::Color32 trunk = rgb(dark ? 0x22C55E : 0x0F8A56);
    const quarn::Color32 ink = rgb(dark ? 0xF1F5F9 : 0x121C28);
    const quarn::Color32 left = rgb(dark ? 0x86EFAC : 0x16A34A);
    const quarn::Color32 right = rgb(dark ? 0x7DD3FC : 0x0369A1);
    // 0.27 of a 24 wide square is 6.48, rounded to 6. The clamp keeps a very large square from
    // overflowing the byte-sized radius.
    const auto radius = quarn::CornerRadius::same(
        static_cast<std::uint8_t>(std::clamp(std::round(0.27f * s), 0.0f, 255.0f)));
    painter.rect_filled(square, radius, tile);
    painter.rect_stroke(square, radius, quarn::Stroke(1.0f, outline), quarn::StrokeKind::Inside);
    // The minimum widths keep the strokes visible at small sizes: at 24 the bus would be 1.95 and
    // is raised to 2.0, and the trunk 1.35 and is raised to 1.5.
    const float bus_w = std::max(5.2f / 64.0f * s, 2.0f);
    const float trunk_w = std::max(3.6f / 64.0f * s, 1.5f);
    painter.line_segment(at(14 / 64.f, .5f), at(50 / 64.f, .5f), quarn::Stroke(bus_w, bus));
    painter.line_segment(at(.5f, 17 / 64.f), at(.5f, 47 / 64.f), quarn::Stroke(trunk_w, trunk));
    painter.line_segment(at(21 / 64.f, 23 / 64.f), at(21 / 64.f, .5f),
                         quarn::Stroke(trunk_w, trunk));
    painter.line_segment(at(43 / 64.f, 23 / 64.f), at(43 / 64.f, .5f),
                         quarn::Stroke(trunk_w, trunk));
    // The same holds for the dots: at 24 the radii would be 1.69 and 1.43, and the minimums make
    // them 2.0 and 1.7.
    const float r1 = std::max(4.5f / 64.0f * s, 2.0f);
    const float r2 = std::max(3.8f / 64.0f * s, 1.7f);
    // The circles are painted after the lines so that they cover the line ends; drawn earlier, the
    // strokes would cut across them.
    painter.circle_filled(at(14 / 64.f, .5f), r1, bus);
    painter.circle_filled(at(.5f, 17 / 64.f), r2, trunk);
    painter.circle_filled(at(.5f, 47 / 64.f), r2, ink);
    painter.circle_filled(at(21 / 64.f, 23 / 64.f), 0.85f * r2, left);
    painter.circle_filled(at(43 / 64.f, 23 / 64.f), 0.85f * r2, right);
    painter.circle_filled(at(50 / 64.f, .5f), 0.9f * r2, ink);
}

namespace {

// The brand region (the mark and the name) over the bar's full height; where the name ends.
float draw_title_brand(quarn::Ui& bar, const quarn::Rect& brand_rect, const quarn::Theme& theme,
                       const quarn::WindowChromeColors& chrome) {
    // Starts at the left edge and is set inside the callback; the caller compares the result with
    // that edge to decide whether a gap is needed before the menus.
    float brand_right = brand_rect.min.x;
    bar.scope_builder(
        quarn::UiBuilder{}
            .with_max_rect(brand_rect)
            .with_layout(quarn::Layout::left_to_right(quarn::Align::Center)
                             .with_cross_justify(true)),  // centred in the 44 px
        [&](quarn::Ui& brand) {
            auto [mark_rect, mark] =
                brand.allocate_exact_size(kBrandMarkCell, quarn::Sense::hover());
            // The mark is only painted shapes, so it is given a name here for anything that reads
            // widget information.
            mark.widget_info([] {
                return quarn::WidgetInfo::labeled(quarn::WidgetKind::Other, true, "Korvane");
            });
            const quarn::Rect square =
                quarn::Align2::center_center().align_size_within(kBrandMarkSize, mark_rect);
            if (brand.is_rect_visible(mark_rect)) {
                quarn::Painter p = brand.painter();
                draw_brand_mark(p, square, theme.dark);
            }
            const quarn::Response name = brand.label(
                "Korvane", quarn::heading_font(kBrandNameFontSize, brand), chrome.text, false);
            brand_right = name.rect.max.x;
        });
    return brand_right;
}

// The menu bar in `rect`.
void draw_title_menus(quarn::Ui& bar, const ViewPass& pass, const quarn::Rect& rect) {
    // The child region is fixed by `rect`, which the caller has already limited to the space
    // before the window controls. The callback gives the menu buttons the title bar's look.
    bar.scope_builder(quarn::UiBuilder{}.with_max_rect(rect).with_layout(
                          quarn::Layout::left_to_right(quarn::Align::Center)),
                      [&](quarn::Ui& menus_ui) {
                          draw_menu_bar(menus_ui, pass, [&](quarn::Style& style) {
                              quarn::menu_button_style(pass.theme, style);
                          });
                      });
}

// The session's title (and the unsaved-changes dot) centred on the screen where the region
// after the menus has room for it; clipped, with the whole title on hover, where it has not.
void draw_session_title(quarn::Ui& bar, const quarn::Rect& region, float menus_width,
                        const SessionWorkspace& ws, const quarn::Theme& theme,
                        const quarn::WindowChromeColors& chrome) {
    quarn::Context& ctx = bar.ctx();
    // The trimmed title is used for measuring, drawing, the widget name and the hover text alike,
    // so the measured width matches what is drawn.
    const std::string title{unicode::trim_white_space(ws.title)};
    const float text_w = ctx.layout_no_wrap(title, quarn::heading_font(kSessionTitleFontSize, bar),
                                            chrome.text_muted)
                             ->size.x;
    const float dot = ws.dirty ? kDirtyDotWidth : 0.0f;
    // `lo` is the leftmost start, just after the menus. With the region starting at 120 and menus
    // 380 wide it is 120 + 380 + 16 = 516.
    const float lo = region.min.x + menus_width + kSessionTitleGap;
    const float room = std::max(region.max.x - lo, kSessionTitleMinWidth);
    // The title takes its natural width unless the room is smaller: a text of 150 with the dot
    // needs 150 + 16 + 12 = 178.
    const float w = std::min(text_w + dot + kSessionTitlePadding, room);
    // The rightmost start that keeps the whole title inside the region: with a right edge of 1125
    // and a width of 178 it is 939. Taking at least `lo` keeps the bounds in order, which
    // std::clamp requires.
    const float hi = std::max(lo, region.max.x - w - kSessionTitleRightGap);
    const quarn::Rect screen = ctx.viewport().inner_rect;
    // Centred on the window rather than on the free region, then pushed inside the bounds: in a
    // window from 0 to 1200, a width of 178 would start at 511 and is moved to 516, clear of the
    // menus.
    const float x = std::clamp((screen.min.x + screen.max.x) / 2.0f - w / 2.0f, lo, hi);
    bar.scope_builder(
        quarn::UiBuilder{}
            .with_max_rect(quarn::Rect{{x, region.min.y}, {x + w, region.max.y}})
            .with_layout(quarn::Layout::left_to_right(quarn::Align::Center)),
        [&](quarn::Ui& t) {
            // Without this the layout would add its own spacing between the text and the dot, on
            // top of kDirtyDotGap.
            t.set_item_spacing({0.0f, t.item_spacing().y});
            const float room_for_text = std::max(w - dot - kSessionTitlePadding, 0.0f);
            // The text cell is as wide as the text, or as wide as the dot's room allows: with `w`
            // at 100 and a dirty session, a long title is cut at 84 and the dot still fits after
            // it.
            auto [text_rect, text_resp] = t.allocate_exact_size(
                {std::min(text_w, std::max(room_for_text, w - dot)), kTitleRowHeight},
                quarn::Sense::hover());
            text_resp.widget_info(
                [&] { return quarn::WidgetInfo::labeled(quarn::WidgetKind::Label, true, title); });
            auto galley = ctx.layout_no_wrap(title, quarn::heading_font(kSessionTitleFontSize, t),
                                             chrome.text_muted);
            // This painter is limited to the text cell, which is what cuts off a long title; the
            // galley itself is laid out at full length.
            quarn::Painter clip = t.painter_at(text_rect);
            clip.galley({text_rect.min.x, text_rect.center().y - galley->size.y / 2}, galley);
            // The half unit of tolerance keeps rounding differences from adding a hover text to a
            // title that is fully visible.
            if (galley->size.x > text_rect.width() + 0.5f) {
                text_resp.on_hover_text(title);
            }
            if (ws.dirty) {
                t.add_space(kDirtyDotGap);
                t.label("●", quarn::FontId::proportional(kDirtyDotFontSize), theme.warning, false);
            }
        });
}

// The window controls at the row's right end, then the region behind the whole bar that
// moves the window and maximizes or restores it on a double click; true when close was
// clicked.
bool draw_title_controls(quarn::Ui& bar, const quarn::Rect& content, const quarn::Rect& panel,
                         float brand_max, const quarn::WindowChromeColors& chrome,
                         const quarn::WindowControlLabels& labels) {
    quarn::Context& ctx = bar.ctx();
    const quarn::ViewportInfo& viewport = ctx.viewport();
    // When the window's state is not known it is treated as not maximized, so a double click then
    // asks for maximizing.
    const bool maximized = viewport.maximized.value_or(false);
    bool close = false;
    // The child regions before are placed by rectangle: the controls start again at the
    // content's top-left corner.
    bar.set_cursor(content.min);
    bar.with_layout(quarn::Layout::left_to_right(quarn::Align::Center), [&](quarn::Ui& row) {
        // An empty spacer pushes the controls to the right end. The layout adds one item spacing
        // after it, which is why the caller has already taken that off: with a content width of
        // 1174 and a spacing of 8, 1111 + 8 + 55 = 1174.
        row.allocate_space({brand_max, kTitleRowHeight});
        close = quarn::window_controls(row, chrome, maximized, viewport.focused, labels);
    });
    // The region behind the bar: registered last, since the first control under a press
    // takes it, so every control drawn above keeps its own clicks.
    const quarn::Response drag = bar.interact(panel, quarn::Id::make("ostrel-titlebar-drag"),
                                              quarn::Sense::click_and_drag());
    // The double click is tested first, so one pass never both toggles the window size and starts
    // a move.
    if (drag.double_clicked) {
        ctx.send_viewport_command({quarn::ViewportCommand::Kind::Maximized, !maximized, {}, {}});
    } else if (drag.drag_started) {
        quarn::begin_window_drag(ctx);
    }
    return close;
}

}  // namespace

// Lays out the whole bar in one panel and returns true in the pass where close was clicked;
// nothing is closed here.
bool draw_title_bar(quarn::Ui& ui, const ViewPass& pass) {
    quarn::Context& ctx = ui.ctx();
    const quarn::LanguageCode language = quarn::active_language(ctx);
    const quarn::Catalog& product = pass.catalog;
    const quarn::Catalog& kit = pass.kit;
    // These labels are used only to measure the menu bar; draw_menu_bar does the drawing. They
    // have to match the labels shown there, or the title would be placed by a wrong width.
    const std::array<std::string_view, 6> menus{
        quarn::lookup_text(kit, "menu.file"),      quarn::lookup_text(product, "menu.capture"),
        quarn::lookup_text(product, "menu.view"),  quarn::lookup_text(product, "menu.export"),
        quarn::lookup_text(product, "menu.tools"), quarn::lookup_text(kit, "menu.help")};
    const auto labels = quarn::WindowControlLabels::from(quarn::window_control_labels(language));
    const quarn::WindowChromeColors chrome = quarn::window_chrome_colors(ctx);
    const quarn::Theme& theme = pass.theme;

    quarn::Frame fill = quarn::Frame::none();
    fill.fill = chrome.background;
    fill.inner_margin =
        quarn::Margin{kTitleMarginLeft, kTitleMarginRight, kTitleMarginY, kTitleMarginY};
    bool close = false;
    auto shown =
        quarn::Panel::top("ostrel-window-titlebar")
            .exact_size(kTitleBarHeight)
            .show_separator_line(false)
            .frame(fill)
            .show_inside(ui, [&](quarn::Ui& bar) {
                // Sets the minimum height of interactive widgets to the row height, so the
                // controls agree with the 26 high row.
                bar.style_mut().spacing.interact_size.y = kTitleRowHeight;
                const quarn::Rect content = bar.max_rect();
                // Adds the margins back to the content rectangle, so that the drag region also
                // covers the bar's edges.
                const quarn::Rect panel{
                    {content.min.x - kTitleMarginLeft, content.min.y - kTitleMarginY},
                    {content.max.x + kTitleMarginRight, content.max.y + kTitleMarginY}};
                const float spacing = bar.item_spacing().x;
                // The width left for brand, menus and title once the controls and one spacing are
                // taken off. It is never negative, so a very narrow window gives an empty region
                // instead of an inverted one.
                const float brand_max =
                    std::max(content.width() - kTitleControlsWidth - spacing, 0.0f);
                // Children are laid out on the 26 px content row, centred in the bar.
                const float row_top = content.min.y;
                const float row_bottom = content.min.y + kTitleRowHeight;
                // The brand region spans the bar's full 44 px: 9 above and below the row.
                const quarn::Rect brand_rect{
                    {content.min.x, row_top - kTitleMarginY},
                    {content.min.x + brand_max, row_bottom + kTitleMarginY}};
                const float brand_right = draw_title_brand(bar, brand_rect, theme, chrome);
                // The spacing is added only if the brand took up any width.
                const float gap = brand_right > content.min.x ? spacing : 0.0f;
                const quarn::Rect region{{brand_right + gap, row_top},
                                         {content.min.x + brand_max, row_bottom}};
                // Measured before drawing, because both the menus' rectangle and the title's
                // position depend on it.
                const float menus_width =
                    quarn::measure_menu_bar_width(bar, menus) + kTitleMenusSlack;
                // The menus fill [region.min.x, region.min.x + menus_width).
                draw_title_menus(bar, pass,
                                 quarn::Rect{region.min,
                                             {std::min(region.min.x + menus_width, region.max.x),
                                              region.max.y}});
                // With menus 380 wide the title needs a region wider than 560; below that it is
                // left out altogether instead of being squeezed in.
                if (region.width() > menus_width + kSessionTitleMinRoom) {
                    draw_session_title(bar, region, menus_width, pass.workspace, theme, chrome);
                }
                // Has to stay the last call in the panel, because it registers the drag region
                // that lies under all the others.
                close = draw_title_controls(bar, content, panel, brand_max, chrome, labels);
            });
    quarn::Painter line = ui.painter();
    const quarn::Rect r = shown.response.rect;
    // Half a unit above the bottom edge puts the middle of the 1 wide stroke at 43.5 in a bar of
    // 44, so the whole line falls inside the bar. It is painted after the panel, so the background
    // does not cover it.
    line.hline(r.min.x, r.max.x, r.max.y - 0.5f, quarn::Stroke(1.0f, chrome.border));
    return close;
}

}  // namespace korvane::shell
