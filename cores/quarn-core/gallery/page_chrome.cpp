// The window chrome page: a title-bar strip that moves the gallery window (double click
// maximizes it) with live window controls (coloured while the window has focus), a strip with
// grey controls; the controls' glyphs as the pointer shows them; and the drop overlay, with and
// without its text. Over every page (draw_window_chrome_frame): the live overlay while a file is
// dragged over the window, and the resize bands along the window's edges.
#include "gallery.hpp"
#include "quarn/components/window_chrome.hpp"
#include "quarn/fonts/fonts.hpp"
#include "quarn/i18n/language.hpp"
#include "sample_catalog.hpp"

namespace quarn::gallery {

namespace {

constexpr float kStripHeight = 44.0f;
constexpr WindowControl kControlOrder[3] = {WindowControl::Minimize,
                                            WindowControl::MaximizeOrRestore, WindowControl::Close};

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

    const Rect controls =
        Rect::from_min_size({strip.max.x - 12.0f - kWindowControlsSize.x, strip.center().y - 13.0f},
                            kWindowControlsSize);
    page.entry(live ? "chrome.controls.live" : "chrome.controls.grey", EntryKind::Graphic,
               controls);
    if (!live) {
        // A picture of the controls: the live ones own the controls' ids.
        for (int i = 0; i < 3; ++i) {
            WindowControlLook look;
            look.coloured = coloured;
            paint_window_control(
                ui.painter(), kControlOrder[i],
                {controls.min.x + 6.5f + 21.0f * static_cast<float>(i), controls.center().y}, look);
        }
        return;
    }
    const WindowControlLabels labels =
        WindowControlLabels::from(window_control_labels(active_language(ctx)));
    bool close = false;
    ui.allocate_new_ui(UiBuilder{}.with_max_rect(controls), [&](Ui& c) {
        close = window_controls(c, colours, maximized, coloured, labels);
    });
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

// The controls as the pointer over the group shows them, for a normal and a maximized window,
// with the name of the middle control (maximize or restore) beside them.
void glyph_sample(Ui& ui, PageContext& page, bool maximized, std::string_view entry) {
    const Theme& t = page.theme();
    Context& ctx = ui.ctx();
    const WindowControlLabels labels =
        WindowControlLabels::from(window_control_labels(active_language(ctx)));
    const std::string_view name = maximized ? labels.restore : labels.maximize;
    GalleyPtr g = ctx.layout_no_wrap(std::string(name), FontId::proportional(12.0f), t.text_muted);
    const auto [rect, response] = ui.allocate_exact_size(
        {16.0f + kWindowControlsSize.x + 12.0f + g->size.x + 16.0f, 40.0f}, Sense::hover());
    (void)response;
    if (!ui.is_rect_visible(rect)) return;
    ui.painter().rect_filled(rect, CornerRadius::same(8), window_chrome_colors(ctx).background);
    ui.painter().rect_stroke(rect, CornerRadius::same(8), Stroke(1.0f, t.border),
                             StrokeKind::Inside);
    const float cy = rect.center().y;
    const float left = rect.min.x + 16.0f;
    for (int i = 0; i < 3; ++i) {
        WindowControlLook look;
        look.maximized = maximized;
        look.glyph = true;
        paint_window_control(ui.painter(), kControlOrder[i],
                             {left + 6.5f + 21.0f * static_cast<float>(i), cy}, look);
    }
    const Vec2 at{left + kWindowControlsSize.x + 12.0f, cy - g->size.y * 0.5f};
    ui.painter().galley(at, g);
    page.entry(entry, EntryKind::Graphic, rect);
    page.entry(std::string(entry) + ".label", EntryKind::Text, Rect::from_min_size(at, g->size),
               name);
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
        format_text(sample_catalog(ctx), "drop.file", {{"file", "capture.pcapng"}});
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

// Over every page: while a file is dragged over the window the overlay names it, as the
// product's shell does; the frameless window's edges resize it.
void draw_window_chrome_frame(Ui& ui, PageContext& page, const Rect& page_rect) {
    Context& ctx = ui.ctx();
    if (!ctx.hovered_files().empty()) {
        const std::string_view path = ctx.hovered_files().front().path;
        const size_t slash = path.find_last_of('/');
        const std::string_view name =
            slash == std::string_view::npos ? path : path.substr(slash + 1);
        const std::string text = format_text(sample_catalog(ctx), "drop.file", {{"file", name}});
        const Theme& t = page.theme();
        paint_drop_overlay(ctx,
                           ctx.layer_painter({Order::Foreground, Id::make("gallery-drop-overlay")}),
                           page_rect, CornerRadius::same(10), t.dark, t.accent, text);
        page.entry("drop.live", EntryKind::Text, page_rect, text);
    }
    handle_window_resize_edges(ctx);
}

}  // namespace quarn::gallery
