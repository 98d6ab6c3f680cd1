// The window chrome page: a title-bar strip that moves the gallery window (double click
// maximizes it) with live window controls, coloured and grey; the controls' glyphs as the
// pointer shows them; and the drop overlay, with and without its text. The live overlay, over
// the whole page while a file is dragged over the window, is the gallery's own (gallery.cpp).
#include "gallery.hpp"
#include "quarn/components/window_chrome.hpp"
#include "quarn/fonts/fonts.hpp"
#include "quarn/i18n/language.hpp"
#include "quarn/i18n/product_catalog.hpp"

namespace quarn::gallery {

namespace {

constexpr float kStripHeight = 44.0f;

ViewportCommand command(ViewportCommand::Kind kind, bool flag = false) {
    ViewportCommand c;
    c.kind = kind;
    c.flag = flag;
    return c;
}

// A title-bar strip as the product's title bar lays it out: the name on the left, the window
// controls on the right, and the whole strip a drag area behind them.
void title_strip(Ui& ui, PageContext& page, std::string_view name, bool coloured, bool live) {
    Context& ctx = ui.ctx();
    const WindowChromeColors colours = window_chrome_colors(ctx);
    const bool maximized = shell_window_state(ctx).is_maximized();
    const auto [strip, strip_response] =
        ui.allocate_exact_size({ui.available_width(), kStripHeight}, Sense::hover());
    (void)strip_response;
    if (ui.is_rect_visible(strip)) {
        ui.painter().rect_filled(strip, CornerRadius::same(8), colours.background);
        ui.painter().rect_stroke(strip, CornerRadius::same(8), Stroke(1.0f, colours.border),
                                 StrokeKind::Inside);
    }
    const std::string title = std::string(name) + (live ? " (drag me)" : "");
    GalleyPtr g = ctx.layout_no_wrap(title, FontId::proportional(13.0f), colours.text);
    const Vec2 at{strip.min.x + 14.0f, strip.center().y - g->size.y * 0.5f};
    ui.painter().galley(at, g);
    page.entry(std::string("chrome.strip.") + (live ? "live" : "grey") + ".title",
               EntryKind::Sample, Rect::from_min_size(at, g->size), title);

    const WindowControlLabels labels =
        WindowControlLabels::from(window_control_labels(active_language(ctx)));
    const Rect controls =
        Rect::from_min_size({strip.max.x - 12.0f - kWindowControlsSize.x, strip.center().y - 13.0f},
                            kWindowControlsSize);
    bool close = false;
    ui.allocate_new_ui(UiBuilder{}.with_max_rect(controls), [&](Ui& c) {
        close = window_controls(c, colours, live && maximized, coloured, labels);
    });
    page.entry(std::string("chrome.controls.") + (coloured ? "coloured" : "grey"),
               EntryKind::Graphic, controls);
    if (!live) return;
    if (close) ctx.send_viewport_command(command(ViewportCommand::Kind::Close));
    // The drag area lies behind the controls: they took their own presses first.
    const Response drag =
        ui.interact(strip, Id::make("gallery-titlebar-drag"), Sense::click_and_drag());
    if (drag.double_clicked)
        ctx.send_viewport_command(command(ViewportCommand::Kind::Maximized, !maximized));
    else if (drag.drag_started && ctx.input().pointer.primary_down()) {
        ctx.stop_dragging();
        begin_window_drag(ctx);
    }
    page.entry("chrome.strip.live", EntryKind::Control, strip, title);
}

// The controls as the pointer over the group shows them, for a normal and a maximized window.
void glyph_sample(Ui& ui, PageContext& page, bool maximized, std::string_view entry) {
    const Theme& t = page.theme();
    const auto [rect, response] = ui.allocate_exact_size({140.0f, 40.0f}, Sense::hover());
    (void)response;
    if (!ui.is_rect_visible(rect)) return;
    ui.painter().rect_filled(rect, CornerRadius::same(8),
                             window_chrome_colors(ui.ctx()).background);
    ui.painter().rect_stroke(rect, CornerRadius::same(8), Stroke(1.0f, t.border),
                             StrokeKind::Inside);
    const float cy = rect.center().y;
    constexpr WindowControl kOrder[3] = {WindowControl::Minimize, WindowControl::MaximizeOrRestore,
                                         WindowControl::Close};
    const Rect group = Rect::from_center_size(rect.center(), kWindowControlsSize);
    for (int i = 0; i < 3; ++i) {
        WindowControlLook look;
        look.maximized = maximized;
        look.glyph = true;
        paint_window_control(ui.painter(), kOrder[i], {group.min.x + 6.5f + 21.0f * i, cy}, look);
    }
    page.entry(entry, EntryKind::Graphic, rect);
}

void caption(Ui& ui, const Theme& t, std::string_view text) {
    ui.label(text, FontId::proportional(12.0f), t.text_muted, false);
}

}  // namespace

void draw_chrome_page(Ui& ui, PageContext& page) {
    const Theme& t = page.theme();
    Context& ctx = ui.ctx();
    ui.label("Window chrome", heading_font(15.0f, ui), t.text, false);
    ui.add_space(6.0f);
    caption(ui, t,
            "Drag the strip to move the window, double-click it to maximize; the window's edges "
            "resize it.");
    ui.add_space(6.0f);
    title_strip(ui, page, "quarn gallery", ctx.viewport().focused, true);
    ui.add_space(10.0f);
    title_strip(ui, page, "Grey controls (an unfocused window)", false, false);
    ui.add_space(16.0f);

    ui.label("Glyphs under the pointer", heading_font(13.0f, ui), t.text, false);
    ui.add_space(6.0f);
    ui.horizontal([&](Ui& row) {
        glyph_sample(row, page, false, "chrome.glyphs.normal");
        row.add_space(12.0f);
        glyph_sample(row, page, true, "chrome.glyphs.maximized");
    });
    ui.add_space(16.0f);

    ui.label("Drop overlay", heading_font(13.0f, ui), t.text, false);
    ui.add_space(6.0f);
    const std::string text =
        format_text(product_catalog(ctx), "drop.overlay", {{"file", "capture.pcapng"}});
    ui.horizontal([&](Ui& row) {
        for (int i = 0; i < 2; ++i) {
            const auto [rect, response] = row.allocate_exact_size({560.0f, 220.0f}, Sense::hover());
            (void)response;
            // Sample content under the overlay, as the trace table would be.
            Painter p = row.painter().with_clip_rect(rect);
            p.rect_filled(rect, CornerRadius::same(10), t.surface_raised);
            for (int line = 0; line < 8; ++line)
                p.rect_filled(
                    Rect::from_min_size({rect.min.x + 16.0f, rect.min.y + 18.0f + 25.0f * line},
                                        {rect.width() * (line % 3 == 0 ? 0.7f : 0.5f), 9.0f}),
                    CornerRadius::same(4), t.border);
            paint_drop_overlay(ctx, p, rect, CornerRadius::same(10), t.dark, t.accent,
                               i == 0 ? std::string_view(text) : std::string_view());
            if (i == 0)
                page.entry("chrome.drop.sample", EntryKind::Text, rect, text);
            else
                page.entry("chrome.drop.empty", EntryKind::Graphic, rect);
            row.add_space(16.0f);
        }
    });
}

}  // namespace quarn::gallery
