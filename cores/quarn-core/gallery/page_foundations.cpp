// The foundations page: the fourteen theme colours, the font families at the kit's sizes in
// Latin and Chinese, kit and sample texts in the active language, the hover transition,
// gradients and focus rings.
#include <algorithm>
#include <array>
#include <cstdio>

#include "gallery.hpp"
#include "quarn/animation/drawing.hpp"
#include "quarn/animation/transition.hpp"
#include "quarn/fonts/fonts.hpp"
#include "startup.hpp"

namespace quarn::gallery {

namespace {

// Used twice between three columns: 400 + 440 + 440 + 2 * 28 = 1336 points, before any item
// spacing the row adds.
constexpr float kColumnGap = 28.0f;

struct Painted {
    Rect rect;
    GalleyPtr galley;
};

// Paints at an absolute position and reserves no layout space, so the caller must have allocated
// the area first. The text is not wrapped and may run past that area; the returned rectangle has
// the text's own size, not that of the allocated row.
Painted paint_text(Ui& ui, Vec2 pos, std::string text, FontId font, Color32 color) {
    GalleyPtr g = ui.ctx().layout_no_wrap(std::move(text), std::move(font), color);
    ui.painter().galley(pos, g);
    return {Rect::from_min_size(pos, g->size), g};
}

void section(Ui& ui, const Theme& t, std::string_view title) {
    ui.add_space(4.0f);
    ui.label(title, heading_font(15.0f, ui), t.text, false);
    ui.add_space(2.0f);
}

// Alpha is left out, so two colours that differ only in alpha give the same text. Red 10, green
// 255, blue 0 becomes "#0AFF00": seven characters and the terminator, well within the buffer.
std::string hex_of(Color32 c) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "#%02X%02X%02X", c.r, c.g, c.b);
    return buf;
}

template <class F>
void column(Ui& row, float width, F&& f) {
    // The requested height of zero lets the column grow with its content. Setting the width inside
    // keeps a column with narrow content at its full width, so the next column starts at the same
    // place whatever is drawn here.
    row.allocate_ui_with_layout({width, 0.0f}, Layout::top_down(Align::Min), [&](Ui& c) {
        c.set_width(width);
        f(c);
    });
}

// ---- colours
// -------------------------------------------------------------------------------------

void swatch(Ui& ui, PageContext& page, std::string_view name, Color32 colour) {
    const Theme& t = page.theme();
    auto [rect, r] = ui.allocate_exact_size({196.0f, 40.0f}, Sense::hover());
    // The 32-point chip sits in a 40-point cell with 4 points above and below. The texts start 32
    // + 10 = 42 points from the cell's left edge, the name 4 points down and the hex value 22.
    Rect chip = Rect::from_min_size({rect.min.x, rect.min.y + 4.0f}, {32.0f, 32.0f});
    ui.painter().rect(chip, CornerRadius::same(8), colour, Stroke(1.0f, t.border),
                      StrokeKind::Inside);
    const float x = chip.max.x + 10.0f;
    paint_text(ui, {x, rect.min.y + 4.0f}, std::string(name), FontId::proportional(12.5f), t.text);
    const std::string hex = hex_of(colour);
    paint_text(ui, {x, rect.min.y + 22.0f}, hex, FontId::monospace(11.0f), t.text_muted);
    // The entry covers the whole cell and carries the same hex text that is painted, so it can be
    // compared with the colour of the chip.
    page.entry("swatch." + std::string(name), EntryKind::Swatch, rect, hex);
}

void draw_colours(Ui& ui, PageContext& page) {
    const Theme& t = page.theme();
    // The size is written out, so a new colour needs a new count as well. A count larger than the
    // list would leave elements with a null name, which must not reach the string_view parameter
    // of swatch.
    const std::array<std::pair<const char*, Color32>, 14> colours = {{
        {"background", t.background},
        {"surface", t.surface},
        {"surface_raised", t.surface_raised},
        {"text", t.text},
        {"text_muted", t.text_muted},
        {"border", t.border},
        {"accent", t.accent},
        {"accent_strong", t.accent_strong},
        {"on_accent", t.on_accent},
        {"accent_soft", t.accent_soft},
        {"hover", t.hover},
        {"danger", t.danger},
        {"success", t.success},
        {"warning", t.warning},
    }};
    section(ui, t, "Theme colours");
    // Each step takes two colours and reads index i + 1, so the count must stay even: 14 colours
    // make seven rows, while an odd count would read past the end in the last one. Two swatches of
    // 196 take 392 of the column's 400 points, leaving 8 for the gap.
    for (size_t i = 0; i < colours.size(); i += 2) {
        ui.horizontal_top([&](Ui& row) {
            swatch(row, page, colours[i].first, colours[i].second);
            swatch(row, page, colours[i + 1].first, colours[i + 1].second);
        });
    }
}

// ---- gradients and focus rings ----------------------------------------------------------------

void draw_gradients(Ui& ui, PageContext& page) {
    const Theme& t = page.theme();
    section(ui, t, "Gradients");
    struct G {
        const char* name;
        const char* caption;
        Color32 top, bottom;
        CornerRadius radii;
    };
    // Each caption names the top colour first and must be kept in step with the two colours beside
    // it. The radii cover a uniform corner, a shape with only two corners rounded, and a large
    // radius of 24 on a box 60 points high.
    const G gradients[] = {
        {"accent", "accent_strong to accent", t.accent_strong, t.accent, CornerRadius::same(10)},
        {"surface", "surface_raised to background", t.surface_raised, t.background,
         CornerRadius{14, 14, 0, 0}},
        {"status", "success to warning", t.success, t.warning, CornerRadius::same(24)},
    };
    ui.horizontal_top([&](Ui& row) {
        for (const G& g : gradients) {
            auto [rect, r] = row.allocate_exact_size({124.0f, 96.0f}, Sense::hover());
            // The gradient fills the upper 60 of the 96 allocated points. The caption starts 5
            // points below it, which leaves 31 points for its wrapped lines; a longer caption
            // would run out of the recorded rectangle.
            Rect box = Rect::from_min_size(rect.min, {124.0f, 60.0f});
            paint_gradient_rect(row.painter(), box, g.radii, g.top, g.bottom);
            GalleyPtr caption = row.ctx().layout_wrapped(g.caption, FontId::proportional(11.0f),
                                                         t.text_muted, rect.width());
            row.painter().galley({rect.min.x, box.max.y + 5.0f}, caption);
            // The explicit std::string is needed, because a literal and a const char* cannot be
            // joined with a plus sign.
            page.entry(std::string("gradient.") + g.name, EntryKind::Graphic, rect, g.caption);
        }
    });
}

void draw_focus_rings(Ui& ui, PageContext& page) {
    const Theme& t = page.theme();
    section(ui, t, "Focus ring and hover outline");
    struct F {
        const char* name;
        const char* label;
        bool ring;
        bool outline;
    };
    // The two flags are independent, so the three boxes show each effect alone and then both
    // together, where a clash between them would be visible.
    const F boxes[] = {{"ring", "Focus ring", true, false},
                       {"outline", "Hover outline", false, true},
                       {"both", "Both", true, true}};
    ui.horizontal_top([&](Ui& row) {
        for (const F& f : boxes) {
            auto [rect, r] = row.allocate_exact_size({128.0f, 44.0f}, Sense::hover());
            // A 128 by 44 cell leaves a box of 118 by 34. The 5-point margin keeps anything
            // painted just outside the box within the cell that is recorded.
            Rect box = rect.shrink(5.0f);
            const CornerRadius radii = CornerRadius::same(6);
            row.painter().rect(box, radii, t.surface_raised, Stroke(1.0f, t.border),
                               StrokeKind::Inside);
            // Painted after the box and before the label, so the fill cannot cover the ring or
            // outline and neither can cover the text. An empty optional means no outline.
            paint_interaction_state(
                row, box, radii, t, f.ring,
                f.outline ? std::optional<Color32>(t.accent_strong) : std::nullopt);
            GalleyPtr g = row.ctx().layout_no_wrap(f.label, FontId::proportional(12.5f), t.text);
            // Half the text size is subtracted from the centre: a label of 60 by 16 in the 118 by
            // 34 box starts 29 points in and 9 points down.
            row.painter().galley(box.center() - g->size * 0.5f, g);
            page.entry(std::string("focus.") + f.name, EntryKind::Graphic, rect, f.label);
        }
    });
}

// ---- fonts
// ---------------------------------------------------------------------------------------

constexpr const char* kLatinSample = "Capture USB 0x81 IN";
constexpr const char* kChineseSample = "实时抓包与描述符";

// The %g format drops trailing zeros, so 11.0 gives "11" and 12.5 gives "12.5". The result is
// painted and is also part of the entry names, so a change of format renames the entries.
std::string size_text(float size) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%g", static_cast<double>(size));
    return buf;
}

// One row per size: the size, then a Latin and a Chinese sample side by side.
void draw_families(Ui& ui, PageContext& page) {
    const Theme& t = page.theme();
    section(ui, t, "Font families at the kit's sizes");
    ui.set_item_spacing({ui.item_spacing().x, 1.0f});  // rows of samples, set close
    for (const ShownFamily& fam : kit_families(ui.ctx())) {
        ui.add_space(5.0f);
        std::string caption = fam.title;
        if (fam.family.kind == FamilyKind::Named) caption += " · " + fam.family.name;
        ui.label(caption, FontId::proportional(11.0f), t.text_muted, false);
        for (float size : fam.sizes) {
            const FontId font{size, fam.family};
            // Both samples are laid out before the row is allocated, because the row's height
            // depends on the taller one. With heights of 15 and 18 the row becomes 18 + 3 = 21
            // points high.
            GalleyPtr latin = ui.ctx().layout_no_wrap(kLatinSample, font, t.text);
            GalleyPtr chinese = ui.ctx().layout_no_wrap(kChineseSample, font, t.text);
            const float h = std::max(latin->size.y, chinese->size.y);
            auto [rect, r] =
                ui.allocate_exact_size({ui.available_width(), h + 3.0f}, Sense::hover());
            // Centres the 11-point size label on the samples: for a height of 18 it moves down by
            // 3.5 points.
            paint_text(ui, {rect.min.x, rect.min.y + (h - 11.0f) * 0.5f}, size_text(size),
                       FontId::monospace(11.0f), t.text_muted);
            const Vec2 at{rect.min.x + 40.0f, rect.min.y};
            // The gap between the samples equals the font size, so it grows with the text. At size
            // 12.5 and a Latin width of 130, the Chinese sample starts 40 + 130 + 12.5 = 182.5
            // points from the row's left edge.
            const Vec2 at2{at.x + latin->size.x + size, rect.min.y};
            ui.painter().galley(at, latin);
            ui.painter().galley(at2, chinese);
            // The name is built from the family title and the size, so two families with the same
            // title, or a size listed twice in one family, would produce the same entry name.
            const std::string name = "font." + fam.title + "." + size_text(size);
            page.entry(name + ".latin", EntryKind::Sample, Rect::from_min_size(at, latin->size),
                       latin->text);
            page.entry(name + ".chinese", EntryKind::Sample,
                       Rect::from_min_size(at2, chinese->size), chinese->text);
        }
    }
}

// ---- texts
// ---------------------------------------------------------------------------------------

void draw_texts(Ui& ui, PageContext& page, std::string_view title, std::string_view prefix,
                const std::vector<ShownText>& texts) {
    const Theme& t = page.theme();
    section(ui, t, title);
    for (const ShownText& s : texts) {
        auto [rect, r] = ui.allocate_exact_size({ui.available_width(), 20.0f}, Sense::hover());
        // The key has 170 points before the text column begins. It is neither wrapped nor clipped
        // here, so a longer key would run into the text.
        paint_text(ui, {rect.min.x, rect.min.y + 3.0f}, s.key, FontId::monospace(11.0f),
                   t.text_muted);
        Painted p = paint_text(ui, {rect.min.x + 170.0f, rect.min.y + 1.0f}, s.text,
                               FontId::proportional(12.5f), t.text);
        // Records the rectangle of the painted text rather than the full-width row, so the entry
        // shows how much room the text really takes. The prefix keeps kit and sample texts apart
        // when they share a key.
        page.entry(std::string(prefix) + s.key, EntryKind::Text, p.rect, s.text);
    }
}

// ---- hover transition
// ----------------------------------------------------------------------------

void draw_transition(Ui& ui, PageContext& page) {
    const Theme& t = page.theme();
    section(ui, t, "Hover transition (0.10 s, ease-out)");
    const CornerRadius radii = CornerRadius::same(8);
    ui.horizontal_top([&](Ui& row) {
        // Five fixed steps at 0, 0.25, 0.5, 0.75 and 1 show the curve without waiting for an
        // animation. The usual cubic ease-out, 1 - (1 - p)^3, is already at 0.875 halfway, so the
        // later cells look nearly alike.
        for (int i = 0; i <= 4; ++i) {
            const float p = static_cast<float>(i) / 4.0f;
            const float amount = ease(static_cast<uint8_t>(TransitionEasing::EaseOutCubic), p);
            auto [rect, r] = row.allocate_exact_size({80.0f, 48.0f}, Sense::hover());
            CardColors c = card_colors(t, false, false, false, amount);
            row.painter().rect(rect, radii, c.fill, Stroke(1.0f, c.outline), StrokeKind::Inside);
            char ms[16], value[16];
            // The step of 25 ms is a quarter of the 0.10 s duration. That duration also stands in
            // the section title and in the animate_hover_amount call below, so the three must
            // change together.
            std::snprintf(ms, sizeof(ms), "%d ms", i * 25);
            std::snprintf(value, sizeof(value), "%.3f", static_cast<double>(amount));
            paint_text(row, {rect.min.x + 10.0f, rect.min.y + 7.0f}, ms,
                       FontId::proportional(11.0f), t.text_muted);
            paint_text(row, {rect.min.x + 10.0f, rect.min.y + 24.0f}, value,
                       FontId::monospace(12.0f), t.text);
            page.entry(std::string("transition.") + ms, EntryKind::Graphic, rect, value);
        }
    });
    // The width of 432 is what five 80-point cells and four 8-point gaps add up to, which lines
    // this box up with the row above at that spacing.
    auto [rect, r] = ui.allocate_exact_size({432.0f, 40.0f}, Sense::hover());
    // The animation is tied to the response's id, so the id must stay the same from pass to pass
    // for the amount to move on instead of starting again.
    const float amount = animate_hover_amount(t, ui.ctx(), r.id, r.hovered, 0.1f,
                                              static_cast<uint8_t>(TransitionEasing::EaseOutCubic));
    CardColors c = card_colors(t, false, true, false, amount);
    ui.painter().rect(rect, radii, c.fill, Stroke(1.0f, c.outline), StrokeKind::Inside);
    char text[48];
    std::snprintf(text, sizeof(text), "Point here: hover amount %.2f", static_cast<double>(amount));
    GalleyPtr g = ui.ctx().layout_no_wrap(text, FontId::proportional(12.5f), t.text);
    ui.painter().galley({rect.min.x + 12.0f, rect.center().y - g->size.y * 0.5f}, g);
    // This entry's text contains the current amount, so it changes while the animation runs,
    // unlike the fixed cells above.
    page.entry("transition.live", EntryKind::Graphic, rect, text);
}

}  // namespace

void draw_foundations_page(Ui& ui, PageContext& page) {
    // Each column draws into its own child Ui, so the tighter item spacing set by draw_families
    // stays inside the middle column.
    ui.horizontal_top([&](Ui& row) {
        column(row, 400.0f, [&](Ui& c) {
            draw_colours(c, page);
            draw_gradients(c, page);
            draw_focus_rings(c, page);
        });
        row.add_space(kColumnGap);
        column(row, 440.0f, [&](Ui& c) { draw_families(c, page); });
        row.add_space(kColumnGap);
        column(row, 440.0f, [&](Ui& c) {
            draw_texts(c, page, "Kit texts", "kit.", kit_texts(c.ctx()));
            draw_texts(c, page, "Sample texts", "product.", product_texts(c.ctx()));
            draw_transition(c, page);
        });
    });
}

}  // namespace quarn::gallery
