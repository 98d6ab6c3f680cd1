// The menus page: a demo menu bar (File, Edit, a disabled Capture, Help) that drives the kit's
// menus as the shell's bar does: the rows snapshot, Left and Right on the headings, the pending
// open, the pointer switch with its hover target. File shows rows with icons and shortcuts,
// a checked, an attention, a danger and a disabled row, separators, a kit submenu with a
// submenu of its own, a toolkit submenu button and one wide row.
#include <string>

#include "gallery.hpp"
#include "quarn/fonts/fonts.hpp"
#include "quarn/i18n/catalog.hpp"
#include "quarn/i18n/language.hpp"
#include "quarn/menu/menu.hpp"
#include "sample_catalog.hpp"

namespace quarn::gallery {

namespace {

struct Demo {
    PageContext& page;
    Catalog kit;
    Catalog product;
};

KeyboardShortcut command(Key key, bool shift = false) {
    KeyboardShortcut s;
    s.modifiers.ctrl = true;
    s.modifiers.command = true;
    s.modifiers.shift = shift;
    s.key = key;
    return s;
}

// One row; its entry is named "menus.<name>", with the row's text (kind Text for catalog
// texts, Sample for texts that are the same in every language).
Response row(Ui& ui, Demo& d, std::string_view name, MenuItemSpec spec,
             EntryKind kind = EntryKind::Text) {
    const std::string label = spec.label;
    Response r = menu_item(std::move(spec), ui);
    d.page.entry("menus." + std::string(name), kind, r.rect, label);
    if (r.primary_clicked()) close_menu(ui);
    return r;
}

MenuItemSpec spec(std::string label, IconKind icon = kNoMenuIcon,
                  std::optional<KeyboardShortcut> shortcut = std::nullopt) {
    MenuItemSpec s;
    s.label = std::move(label);
    s.icon = icon;
    s.shortcut = shortcut;
    return s;
}

// The toolkit's separator line with 6 pt of room around it, across the menu's width.
void separator(Ui& ui, const Theme& t) {
    auto [rect, r] = ui.allocate_exact_size({ui.min_rect().width(), 9.0f}, Sense::hover());
    ui.painter().hline(rect.min.x + 4.0f, rect.max.x - 4.0f, rect.center().y,
                       Stroke(1.0f, t.border));
}

// Where the submenu row draws its triangle (at its right end, inside the button padding).
void triangle_entry(Demo& d, std::string_view name, const Rect& row) {
    const float cy = row.center().y;
    d.page.entry("menus." + std::string(name) + ".triangle", EntryKind::Graphic,
                 Rect({row.max.x - 18.0f, cy - 6.0f}, {row.max.x - 6.0f, cy + 6.0f}));
}

void draw_export(Ui& ui, Demo& d) {
    row(ui, d, "export.pcapng",
        spec(std::string(lookup_text(d.product, "menu.item_one")), IconKind::Download));
    row(ui, d, "export.csv",
        spec(std::string(lookup_text(d.product, "menu.item_two")), IconKind::Table));
    row(ui, d, "export.pdf",
        spec(std::string(lookup_text(d.product, "menu.item_three")), IconKind::FileText));
}

void draw_examples(Ui& ui, Demo& d) {
    const char* titles[][2] = {{"stm32", "STM32H7 \u2014 Bulk STALL & BOS Failure"},
                               {"hid", "HID Keyboard & Mouse \u2014 Jitter"},
                               {"cdc", "CDC-ACM Modem \u2014 AT Handshake"},
                               {"msc", "Mass Storage BOT \u2014 SCSI Error"}};
    for (const auto& [name, title] : titles)
        row(ui, d, std::string("examples.") + name, spec(title, IconKind::Activity),
            EntryKind::Sample);
    separator(ui, d.page.theme());
    const std::string label(lookup_text(d.product, "menu.nested_submenu"));
    Response sub =
        menu_button(ui, label, [&](Ui& s, const MenuContext&) { draw_export(s, d); }).response;
    d.page.entry("menus.examples.export", EntryKind::Text, sub.rect, label);
    triangle_entry(d, "examples.export", sub.rect);
}

void draw_file(Ui& ui, Demo& d) {
    const Theme& t = d.page.theme();
    auto text = [&](std::string_view key) { return std::string(lookup_text(d.product, key)); };
    row(ui, d, "file.open_capture",
        spec(text("menu.row_shortcut"), IconKind::FolderOpen, command(Key::O)));
    row(ui, d, "file.launcher", spec(text("menu.row_icon"), IconKind::Clock));
    const std::string examples = text("menu.submenu");
    Response sub =
        menu_button(ui, examples, [&](Ui& s, const MenuContext&) { draw_examples(s, d); }).response;
    d.page.entry("menus.file.examples", EntryKind::Text, sub.rect, examples);
    triangle_entry(d, "file.examples", sub.rect);
    row(ui, d, "file.save_session", spec(text("menu.row_save"), IconKind::Save, command(Key::S)));
    separator(ui, t);
    MenuItemSpec sidebar = spec(text("menu.row_checked"), IconKind::PanelLeft);
    sidebar.checked = true;
    row(ui, d, "file.toggle_sidebar", std::move(sidebar));
    MenuItemSpec jump =
        spec(text("menu.row_attention"), IconKind::Warning, KeyboardShortcut{{}, Key::F8});
    jump.attention = true;
    row(ui, d, "file.jump_error", std::move(jump));
    MenuItemSpec clear = spec(text("menu.row_danger"), IconKind::Trash);
    clear.danger = true;
    row(ui, d, "file.clear_session", std::move(clear));
    MenuItemSpec baseline = spec(text("menu.row_disabled"), IconKind::Columns);
    baseline.enabled = false;
    row(ui, d, "file.open_baseline", std::move(baseline));
    separator(ui, t);
    // The toolkit's own submenu button: not a row of the menu (the keys pass over it), opened
    // by pointing at it; its label lines up with the rows'.
    SubmenuRowLook look;
    look.font = FontId::proportional(13.0f);
    look.label_x = 30.0f;
    look.fill_inset = Margin::symmetric(4.0f, 1.0f);
    const std::string shortcuts = text("menu.toolkit_submenu");
    Response toolkit =
        submenu_button(
            ui, shortcuts,
            [&](Ui& s) {
                row(s, d, "shortcuts.find",
                    spec(text("menu.nested_shortcut"), IconKind::Search, command(Key::F)));
                row(s, d, "shortcuts.copy", spec(text("menu.nested_row"), IconKind::Copy));
            },
            look)
            .response;
    d.page.entry("menus.file.shortcuts", EntryKind::Text, toolkit.rect, shortcuts);
    triangle_entry(d, "file.shortcuts", toolkit.rect);
}

void draw_edit(Ui& ui, Demo& d) {
    auto text = [&](std::string_view key) { return std::string(lookup_text(d.kit, key)); };
    row(ui, d, "edit.undo", spec(text("action.undo"), IconKind::Undo, command(Key::Z)));
    row(ui, d, "edit.redo", spec(text("action.redo"), IconKind::Redo, command(Key::Z, true)));
    separator(ui, d.page.theme());
    row(ui, d, "edit.cut", spec(text("action.cut"), IconKind::Scissors, command(Key::X)));
    row(ui, d, "edit.copy", spec(text("action.copy"), IconKind::Copy, command(Key::C)));
    row(ui, d, "edit.duplicate",
        spec(text("action.duplicate"), IconKind::CopyPlus, command(Key::D)));
}

void draw_help(Ui& ui, Demo& d) {
    row(ui, d, "help.settings",
        spec(std::string(lookup_text(d.kit, "settings.open")), IconKind::Settings));
    row(ui, d, "help.about",
        spec(format_text(d.kit, "about.title", {{"product", "Korvane"}}), IconKind::Info));
    row(ui, d, "help.notices",
        spec(std::string(lookup_text(d.kit, "about.notices")), IconKind::FileText));
}

// The bar: the kit's bar pass around the demo's headings.
void draw_demo_bar(Ui& ui, Demo& d) {
    const Theme& theme = d.page.theme();
    struct Heading {
        const char* name;
        std::string label;
        bool enabled;
        void (*content)(Ui&, Demo&);
    };
    const Heading headings[] = {
        {"file", std::string(lookup_text(d.kit, "menu.file")), true, draw_file},
        {"edit", std::string(lookup_text(d.kit, "menu.edit")), true, draw_edit},
        {"capture", std::string(lookup_text(d.product, "menu.sample")), false,
         [](Ui& u, Demo& dd) {
             row(u, dd, "capture.start",
                 spec(std::string(lookup_text(dd.product, "menu.item_one"))));
         }},
        {"help", std::string(lookup_text(d.kit, "menu.help")), true, draw_help},
    };
    run_menu_bar(
        ui, "menus-demo-bar", [&](Style& style) { menu_button_style(theme, style); },
        [&](Ui& bar) {
            for (const Heading& h : headings) {
                bar.add_enabled_ui(h.enabled, [&](Ui& slot) {
                    Response r = menu_button(slot, h.label, [&](Ui& popup, const MenuContext&) {
                                     h.content(popup, d);
                                 }).response;
                    d.page.entry("menus.heading." + std::string(h.name), EntryKind::Text, r.rect,
                                 h.label);
                });
            }
        });
}

}  // namespace

void draw_menus_page(Ui& ui, PageContext& page) {
    const Theme& t = page.theme();
    Demo d{page, kit_catalog(ui.ctx()), sample_catalog(ui.ctx())};
    ui.label("Menus", heading_font(15.0f, ui), t.text, false);
    ui.label("Click a heading, or Tab to File and use the arrows, Home, End, Enter and Escape.",
             FontId::proportional(12.5f), t.text_muted, false);
    ui.add_space(6.0f);
    Frame strip = Frame::none()
                      .with_fill(t.surface)
                      .with_stroke(Stroke(1.0f, t.border))
                      .with_corner_radius(CornerRadius::same(8))
                      .with_inner_margin(Margin::symmetric(6.0f, 4.0f));
    ui.allocate_ui_with_layout({560.0f, 0.0f}, Layout::top_down(Align::Min), [&](Ui& column) {
        column.set_width(560.0f);
        Response r = strip.show(column, [&](Ui& inner) { draw_demo_bar(inner, d); }).response;
        page.entry("menus.bar", EntryKind::Graphic, r.rect);
    });
}

}  // namespace quarn::gallery
