// menu_button: a top-level heading with its popup below it, or a submenu row with its popup
// beside it; the popup host that carries the heading's theme and the menu style into the
// popup's layer and gives every row one width.
#include <memory>

#include "quarn/animation/describe.hpp"
#include "quarn/menu/menu.hpp"

namespace quarn {

namespace {

// Labels of kit rows start here; a submenu row lines its label up with them.
constexpr float kRowLabelX = 30.0f;
constexpr float kRowFontSize = 13.0f;

// The heading button of a top-level menu, in the bar's style: the label in the Button text
// style inside the button padding, the state's weak fill and outline; `selected` draws it
// with accent_soft and a 1 pt accent_strong outline.
Response heading_button(Ui& ui, std::string_view label, const Theme& theme, bool selected,
                        bool transparent) {
    const Style& st = ui.style();
    const FontId font = st.text_style_font(TextStyle::Button).value_or(FontId::proportional(14.0f));
    const bool enabled = ui.is_enabled();
    const Color32 color = enabled ? st.visuals.text_color() : st.visuals.weak_text_color;
    GalleyPtr g = ui.ctx().layout_no_wrap(std::string(label), font, color);
    const Vec2 pad = st.spacing.button_padding;
    const Vec2 size{g->size.x + 2.0f * pad.x,
                    std::max(g->size.y + 2.0f * pad.y, st.spacing.interact_size.y)};
    auto [rect, r] = ui.allocate_exact_size(size, Sense::click());
    if (ui.is_rect_visible(rect)) {
        const WidgetsVisuals& w = st.visuals.widgets;
        const bool hovered = r.enabled && r.hovered;
        const WidgetVisuals& v = !r.enabled                    ? w.inactive
                                 : r.is_pointer_button_down_on ? w.active
                                 : hovered                     ? w.hovered
                                                               : w.inactive;
        Color32 fill = v.weak_bg_fill;
        Stroke stroke = v.bg_stroke;
        if (selected) {
            fill = theme.accent_soft;
            stroke = Stroke(1.0f, theme.accent_strong);
        }
        if (transparent) fill = Color32::transparent();
        ui.painter().rect(rect.expand(v.expansion), v.corner_radius, fill, stroke,
                          StrokeKind::Inside);
        ui.painter().galley(rect.center() - g->size * 0.5f, g);
    }
    describe_widget(r, button_description(ui, label, selected));
    return r;
}

struct PopupRun {
    std::optional<MenuHoverTarget> hover;
    const Theme* theme;
    const MenuContext* context;
    MenuContentRef content;
};

// Inside the popup's layer: the discard that lets a menu the bar switched to show at its
// measured size in the frame it opens, then the scoped theme and the body.
void run_menu_popup(Ui& popup, const PopupRun& run) {
    if (run.hover && run.hover->switched && popup.is_sizing_pass())
        popup.ctx().request_discard(std::string(kMeasureHoveredReason));
    show_scoped_popup(popup, *run.theme, [&](Ui& body) {
        menu_popup_body(body, *run.theme, *run.context, run.content);
    });
}

}  // namespace

void menu_popup_body(Ui& ui, const Theme& theme, const MenuContext& context,
                     MenuContentRef content) {
    apply_menu_popup_values(theme, ui.style_mut());
    ui.set_min_width(menu_popup_width(ui.ctx(), context.popup_id));
    const MenuContentPass pass = begin_menu_content(ui, context);
    content(ui, context);
    finish_menu_content(ui, context, pass);
}

MenuButtonResult menu_button(Ui& ui, std::string_view label, MenuContentRef content) {
    Context& ctx = ui.ctx();
    Memory& mem = ctx.memory();
    const Theme theme = current_theme(ui);
    const MenuRegion* root = enclosing_menu_region(ui);
    const bool in_menu = root && root->kind != MenuRegionKind::MenuBar;
    std::optional<Id> parent;
    std::optional<Id> bar;
    if (in_menu) {
        parent = root->id;
        if (const auto* st = mem.find_temp<MenuNavigationState>(menu_navigation_id(*parent)))
            bar = st->bar;
    } else if (root) {
        bar = root->id;
    }

    const Id button_id = ui.next_auto_id();
    const Id popup_id = button_id.with(in_menu ? "submenu" : "popup");
    const bool was_open =
        in_menu ? menu_open_item(ctx, *parent) == popup_id : mem.is_popup_open(popup_id);

    Response response;
    if (in_menu) {
        SubmenuRowLook look;
        look.font = FontId::proportional(kRowFontSize);
        look.label_x = kRowLabelX;
        look.fill_inset = Margin::symmetric(4.0f, 1.0f);
        look.highlighted = ctx.has_focus(button_id);
        response = submenu_row(ui, label, was_open, look);
        if (ctx.has_focus(response.id) && ui.is_rect_visible(response.rect))
            ui.painter().rect_stroke(response.rect.shrink(0.5f), CornerRadius::same(4),
                                     Stroke(1.0f, theme.accent), StrokeKind::Inside);
    } else {
        bool transparent = false;
        if (!was_open)
            if (auto prev = ctx.read_response(button_id))
                transparent = prev->has_focus && !prev->hovered && !prev->is_pointer_button_down_on;
        response = heading_button(ui, label, theme, was_open && ui.is_enabled(), transparent);
    }
    const MenuContext context{button_id, popup_id, parent, bar};

    if (in_menu) {
        register_menu_item(ui, response);
    } else {
        if (!response.enabled && mem.is_popup_open(popup_id)) mem.close_popup();
        if (bar) append_bar_row(ctx, *bar, response);
    }
    const bool pending = bar && take_pending_open(ctx, *bar, in_menu, button_id);
    const bool key_click = response.keyboard_activated && !response.clicked[0];
    bool key_open = pending && response.enabled;
    const bool start_at_last = take_menu_open_key(ui, response, in_menu, key_open);
    if (key_open || (key_click && !was_open)) begin_keyboard_open(ctx, popup_id, start_at_last);
    open_menu_by_keyboard(ui, response, in_menu, popup_id, key_open);

    MenuConfig config = find_menu_config(ui);
    config.style = [theme](Style& s) { menu_style(theme, s); };

    // The bar's hover target: a heading the bar has not switched to yet measures its popup
    // once, invisibly, so the switch can show it at its size.
    PopupRun run{std::nullopt, &theme, &context, content};
    PopupOpenCommand command = PopupOpenCommand::None;
    if (!in_menu && bar && response.enabled) {
        const auto* bs = mem.find_temp<MenuBarNavigationState>(menu_bar_navigation_id(*bar));
        if (bs && bs->hover_target && bs->hover_target->id == button_id) {
            run.hover = bs->hover_target;
            if (!run.hover->switched && !ctx.area_state(popup_id))
                command = PopupOpenCommand::ShowThisPass;
        }
    }
    auto body = [&](Ui& popup) { run_menu_popup(popup, run); };

    bool shown = false;
    if (in_menu) {
        // A submenu closed from the keyboard stays closed under a resting pointer.
        const auto* sub = mem.find_temp<MenuNavigationState>(menu_navigation_id(popup_id));
        const Vec2 d = ctx.input().pointer.delta;
        const bool guard = !key_open && !response.keyboard_activated && !response.clicked[0] &&
                           d.x == 0.0f && d.y == 0.0f && sub && sub->closed_by_keyboard;
        if (!guard)
            shown = show_submenu_popup(ui, SubmenuPopup{popup_id, response, config, false}, body);
        if (shown) keep_submenu_open(ui, popup_id, key_click, was_open);
    } else {
        HeadingPopup popup = configure_menu_popup(ui, response, command, std::move(config));
        popup.align_rows = false;
        if (response.enabled) shown = show_heading_popup(ui, popup, body);
        if (!mem.is_popup_open(popup_id)) paint_menu_button_focus(ui, response, theme, was_open);
    }
    return {response, shown};
}

}  // namespace quarn
