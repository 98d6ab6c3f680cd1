// The icons page: the contact sheet of the kit's 230 icons, each at 16, 20 and 32 px with its
// number and name, a cell drawn with kind 230 (no icon), and one picked kind at 96 px on its
// 20-unit design grid. Clicking a cell picks its kind. The language changes only the titles.
#include <algorithm>
#include <cmath>
#include <string>

#include "gallery.hpp"
#include "quarn/fonts/fonts.hpp"
#include "quarn/icons/icons.hpp"

namespace quarn::gallery {

namespace {

constexpr float kCellMinWidth = 89.0f;
constexpr float kCellHeight = 43.0f;
constexpr float kPickedSide = 96.0f;
constexpr int kDefaultPick = static_cast<int>(IconKind::Usb);

struct Titles {
    const char* grid;
    const char* picked;
    const char* grid_note;
};

Titles titles_for(const std::string& tag) {
    if (tag == "zh-CN")
        return {"全部 230 个图标：16、20 和 32 像素", "选中的图标：96 像素，20 单位设计网格",
                "点击图标即可选中；230 号不绘制任何图形"};
    return {"All 230 icons at 16, 20 and 32 px", "Picked icon at 96 px on its 20-unit grid",
            "Click an icon to pick it; kind 230 draws nothing"};
}

Rect paint_text(Ui& ui, Vec2 pos, std::string text, FontId font, Color32 color) {
    GalleyPtr g = ui.ctx().layout_no_wrap(std::move(text), std::move(font), color);
    ui.painter().galley(pos, g);
    return Rect::from_min_size(pos, g->size);
}

// One cell: the number above the 16 px glyph, the 20 and 32 px glyphs beside it, bottoms
// aligned, and the name underneath.
void draw_cell(Ui& ui, PageContext& page, int kind, Rect cell, bool picked) {
    const Theme& t = page.theme();
    if (picked) ui.painter().rect_filled(cell.shrink(1.0f), CornerRadius::same(5), t.accent_soft);
    const auto k = static_cast<IconKind>(kind);
    const Vec2 o = cell.min + Vec2{4.0f, 1.0f};
    const std::string n = std::to_string(kind);
    paint_text(ui, o, n, FontId::proportional(9.0f), t.text_muted);
    const Rect r16 = Rect::from_min_size(o + Vec2{0, 16}, {16, 16});
    const Rect r20 = Rect::from_min_size(o + Vec2{20, 12}, {20, 20});
    const Rect r32 = Rect::from_min_size(o + Vec2{44, 0}, {32, 32});
    paint_icon(k, ui.painter(), r16, t.text);
    paint_icon(k, ui.painter(), r20, t.text);
    paint_icon(k, ui.painter(), r32, t.text);
    paint_text(ui, o + Vec2{0, 31.0f}, std::string(icon_kind_name(k)), FontId::proportional(9.0f),
               t.text);
    page.entry("icon." + n + ".16", EntryKind::Graphic, r16);
    page.entry("icon." + n + ".20", EntryKind::Graphic, r20);
    page.entry("icon." + n + ".32", EntryKind::Graphic, r32);
}

// The picked kind at 96 px over its design grid: a line every unit, a stronger one every five.
void draw_picked(Ui& ui, PageContext& page, int kind, Vec2 at, const Titles& titles) {
    const Theme& t = page.theme();
    const Rect square = Rect::from_min_size(at, {kPickedSide, kPickedSide});
    Painter& p = ui.painter();
    p.rect_filled(square, {}, t.surface);
    const float unit = kPickedSide / 20.0f;
    for (int i = 0; i <= 20; ++i) {
        const Color32 c = i % 5 == 0 ? t.border : t.border.gamma_multiply(0.45f);
        const float d = static_cast<float>(i) * unit;
        p.line_segment({square.min.x + d, square.min.y}, {square.min.x + d, square.max.y},
                       Stroke(1.0f, c));
        p.line_segment({square.min.x, square.min.y + d}, {square.max.x, square.min.y + d},
                       Stroke(1.0f, c));
    }
    paint_icon(static_cast<IconKind>(kind), p, square, t.text);
    page.entry("picked.96", EntryKind::Graphic, square);
    const float x = square.max.x + 14.0f;
    const Rect title = paint_text(ui, {x, at.y}, titles.picked, heading_font(13.0f, ui), t.text);
    page.entry("title.picked", EntryKind::Text, title, titles.picked);
    const std::string name =
        std::to_string(kind) + " " + std::string(icon_kind_name(static_cast<IconKind>(kind)));
    const Rect label =
        paint_text(ui, {x, title.max.y + 6.0f}, name, FontId::proportional(12.5f), t.text_muted);
    page.entry("picked.name", EntryKind::Sample, label, name);
    const Rect note = paint_text(ui, {x, label.max.y + 6.0f}, titles.grid_note,
                                 FontId::proportional(11.0f), t.text_muted);
    page.entry("title.note", EntryKind::Text, note, titles.grid_note);
}

}  // namespace

void draw_icons_page(Ui& ui, PageContext& page) {
    const Theme& t = page.theme();
    const Titles titles = titles_for(page.language_tag());
    const Rect heading = ui.label(titles.grid, heading_font(15.0f, ui), t.text, false).rect;
    page.entry("title.grid", EntryKind::Text, heading, titles.grid);
    ui.add_space(2.0f);

    // Kinds 0..229 and the empty cell of kind 230, row by row.
    const int cells = icon_kind_count + 1;
    const float width = ui.available_width();
    const int cols = std::max(1, static_cast<int>(width / kCellMinWidth));
    const float cell_w = width / static_cast<float>(cols);
    const int rows = (cells + cols - 1) / cols;
    // The picked kind sits in the free end of the last row when it is wide enough.
    const float free_w = static_cast<float>(rows * cols - cells) * cell_w;
    const bool picked_in_row = free_w >= kPickedSide + 320.0f;
    const float grid_h = static_cast<float>(rows) * kCellHeight;
    const float total_h =
        picked_in_row ? grid_h - kCellHeight + kPickedSide + 4.0f : grid_h + kPickedSide + 12.0f;
    auto [area, unused] = ui.allocate_exact_size({width, total_h}, Sense::hover());
    (void)unused;

    const Id pick_id = ui.id().with("icons-picked");
    int picked = ui.ctx().memory().get_temp<int>(pick_id).value_or(kDefaultPick);
    for (int i = 0; i < cells; ++i) {
        const Rect cell =
            Rect::from_min_size({area.min.x + static_cast<float>(i % cols) * cell_w,
                                 area.min.y + static_cast<float>(i / cols) * kCellHeight},
                                {cell_w, kCellHeight});
        const Response r =
            ui.interact(cell, pick_id.with(static_cast<uint64_t>(i)), Sense::click());
        if (r.primary_clicked() && i < icon_kind_count) {
            picked = i;
            ui.ctx().memory().insert_temp<int>(pick_id, picked);
        }
        draw_cell(ui, page, i, cell, i == picked);
    }
    const Vec2 at = picked_in_row
                        ? Vec2{area.min.x + static_cast<float>(cells % cols) * cell_w + 12.0f,
                               area.min.y + static_cast<float>(rows - 1) * kCellHeight + 4.0f}
                        : Vec2{area.min.x + 4.0f, area.min.y + grid_h + 8.0f};
    draw_picked(ui, page, picked, at, titles);
}

}  // namespace quarn::gallery
