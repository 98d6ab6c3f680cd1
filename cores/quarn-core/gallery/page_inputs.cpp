// The inputs page: text fields in three sizes and every validation, affixes, icons, monospace
// and disabled; text areas; search fields with chip, clear button and narrow widths; the
// secret field masked and revealed; selects closed, open (one popup, over the page) and with
// an empty result; segmented controls; tabs in both looks. Placeholders and labels come from
// the kit's catalog and the sample catalog, so they follow the language.
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "gallery.hpp"
#include "quarn/components/search_field.hpp"
#include "quarn/components/segmented_control.hpp"
#include "quarn/components/select.hpp"
#include "quarn/components/tabs.hpp"
#include "quarn/components/text_field.hpp"
#include "quarn/fonts/fonts.hpp"
#include "quarn/i18n/language.hpp"
#include "sample_catalog.hpp"

namespace quarn::gallery {

namespace {

// Three gaps, three columns of 300 and the wide one give 3 * 18 + 3 * 300 + 360 = 1314 points,
// before any item spacing the row adds.
constexpr float kColumnGap = 18.0f;
constexpr float kColumn = 300.0f;
constexpr float kWideColumn = 360.0f;  // the tabs need the room

// What the page edits between passes (the page function itself keeps nothing).
struct InputsState {
    // False only during the first pass. It guards the one-time steps that reveal the second secret
    // field and open the popup, so that neither overrides what the user does later.
    bool started = false;
    // An initialiser belongs only to the name right before it: small and medium start empty and
    // show their placeholders, while large starts with text. The same holds for the declarations
    // below.
    std::string small, medium, large = "Logitech USB Receiver";
    std::string icon, affix = "81", mono = "a5 5a 01 ff", disabled = "0x81";
    std::string valid = "0x02", warning = "0x8F", error = "a5 5g";
    std::string area, compact = "Re-enumerated after the STALL on EP0.";
    std::string search, search_text = "GET_DESCRIPTOR", narrow60 = "ep", narrow40 = "ep";
    // Two separate strings, so typing in the masked field does not change the revealed one.
    std::string secret = "usbmon-token", revealed = "usbmon-token";
    std::string open_query, empty_query = "zzz";
    // Selections are zero-based indices into the option arrays of draw_selects, and an empty
    // optional means nothing is chosen. Here snap starts on the second option and prompt on none.
    std::optional<size_t> snap = 1, prompt, open_choice = 2, empty_choice;
    // Zero-based indices into the arrays of draw_choosers. An array that is shortened needs its
    // start value checked: tab_full, for example, starts on the last of three tabs.
    size_t mode = 0, segments_disabled = 0, squeezed = 1, tab_pill = 0, tab_underline = 1,
           tab_full = 2;
};

void section(Ui& ui, const Theme& t, std::string_view title) {
    ui.add_space(4.0f);
    ui.label(title, heading_font(15.0f, ui), t.text, false);
    ui.add_space(2.0f);
}

void caption(Ui& ui, const Theme& t, std::string_view text) {
    ui.label(text, FontId::proportional(11.0f), t.text_muted, false);
}

template <class F>
void column(Ui& row, float width, F&& f) {
    // The height of zero grows with the content, and the fixed width keeps the following columns
    // in place even when this one holds only narrow items.
    row.allocate_ui_with_layout({width, 0.0f}, Layout::top_down(Align::Min), [&](Ui& c) {
        c.set_width(width);
        f(c);
    });
}

// Runs `f` in a child region and returns the rectangle it took.
template <class F>
Rect measured(Ui& ui, F&& f) {
    // The scope's rectangle encloses everything that f adds, not just its main control. The scope
    // also gives f a child Ui with its own id, so code that derives memory keys must use the Ui
    // passed to f and not the outer one.
    return ui.scope([&](Ui& c) { f(c); }).response.rect;
}

std::string hex_of(Color32 c) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "#%02X%02X%02X", c.r, c.g, c.b);
    return buf;
}

// Built anew by draw_inputs_page in each pass, so a language change reaches all labels in the next
// one. It lives until every column is drawn, which covers the views the specs take from it.
struct Texts {
    Catalog kit;
    Catalog product;
    std::string_view k(std::string_view key) const { return lookup_text(kit, key); }
    std::string_view p(std::string_view key) const { return lookup_text(product, key); }
};

// A text field; an empty one records its placeholder as a text entry.
void field(Ui& ui, PageContext& page, std::string_view name, TextFieldSpec spec) {
    // Filled in by the lambda, so it is meaningful only after measured returns. Two rectangles
    // result: the whole control for the graphic entry, and the editor alone for the placeholder
    // entry.
    Response editor;
    const Rect r = measured(ui, [&](Ui& c) { editor = text_field(spec, c); });
    page.entry("field." + std::string(name), EntryKind::Graphic, r);
    // The bound string is dereferenced, so a spec must have its text set before it comes here. The
    // test runs after the field is drawn, so a character typed in this pass already suppresses the
    // placeholder entry.
    if (spec.text->empty() && !spec.placeholder.empty())
        page.entry("placeholder." + std::string(name), EntryKind::Text, editor.rect,
                   spec.placeholder);
}

// ---- text fields
// ---------------------------------------------------------------------------------

void draw_text_fields(Ui& ui, PageContext& page, InputsState& s, const Texts& tx) {
    const Theme& t = page.theme();
    section(ui, t, "Text fields");
    ui.set_item_spacing({ui.item_spacing().x, 6.0f});
    // Collects what all fields in the column share. The text pointer leads into the stored
    // InputsState, so edits made by the field outlast this short-lived spec and are there in the
    // next pass.
    auto spec = [&](std::string_view id, std::string& text, std::string_view placeholder) {
        TextFieldSpec f;
        f.id = Id::make(id);
        f.text = &text;
        f.placeholder = placeholder;
        f.width = kColumn;
        return f;
    };
    caption(ui, t, "Small, medium and large");
    TextFieldSpec small = spec("small", s.small, tx.p("placeholder.any"));
    // The three fields use sizes 1, 2 and 3. The large one has a placeholder too, but its starting
    // text hides it, so no placeholder entry is recorded until the text is cleared.
    small.size = 1;
    field(ui, page, "small", small);
    TextFieldSpec medium = spec("medium", s.medium, tx.p("placeholder.text"));
    medium.size = 2;
    field(ui, page, "medium", medium);
    TextFieldSpec large = spec("large", s.large, tx.k("search.placeholder"));
    large.size = 3;
    field(ui, page, "large", large);

    caption(ui, t, "Leading icon, prefix and suffix, monospace, disabled");
    TextFieldSpec icon = spec("icon", s.icon, tx.p("placeholder.address"));
    icon.leading_icon = IconKind::Filter;
    field(ui, page, "icon", icon);
    TextFieldSpec affix = spec("affix", s.affix, tx.p("placeholder.any"));
    // The affixes belong to the spec and not to the bound string: the stored text is only "81",
    // shown between "0x" and "IN".
    affix.prefix = "0x";
    affix.suffix = "IN";
    field(ui, page, "affix", affix);
    TextFieldSpec mono = spec("mono", s.mono, tx.p("placeholder.bytes"));
    mono.monospace = true;
    field(ui, page, "mono", mono);
    // The field must be drawn through the inner Ui, since the disabled state applies to that one;
    // passing the outer Ui would leave the field editable.
    ui.add_enabled_ui(false, [&](Ui& off) {
        field(off, page, "disabled", spec("disabled", s.disabled, tx.p("placeholder.any")));
    });

    caption(ui, t, "Valid, warning and error");
    // The validation states of these three fields are set by hand and not worked out from the
    // text. Typing a proper byte in place of "5g" therefore leaves the error showing, which keeps
    // each look on the page.
    TextFieldSpec valid = spec("valid", s.valid, tx.p("placeholder.any"));
    valid.validation = FieldValidation::valid();
    field(ui, page, "valid", valid);
    const std::string_view warning_text = tx.p("field.address_hint");
    TextFieldSpec warning = spec("warning", s.warning, tx.p("placeholder.any"));
    warning.validation = FieldValidation::warning(warning_text);
    field(ui, page, "warning", warning);
    const std::string_view error_text = tx.p("status.invalid");
    TextFieldSpec error = spec("error", s.error, tx.p("placeholder.bytes"));
    error.validation = FieldValidation::error(error_text);
    error.monospace = true;
    field(ui, page, "error", error);
}

// ---- areas, search, secret --------------------------------------------------------------------

void search(Ui& ui, PageContext& page, std::string_view name, std::string& text, float width,
            std::optional<std::string_view> hint, const Texts& tx) {
    SearchFieldSpec f;
    f.id = Id::make(name);
    f.text = &text;
    f.width = width;
    f.placeholder = tx.k("search.placeholder");
    f.clear_label = tx.k("search.clear");
    f.hint = hint;
    SearchFieldOutput out;
    // The output is assigned inside the lambda and read below for the editor's rectangle, while
    // the returned rectangle covers the whole field.
    const Rect r = measured(ui, [&](Ui& c) { out = search_field(f, c); });
    page.entry("search." + std::string(name), EntryKind::Graphic, r);
    // Below a width of 64 no placeholder entry is recorded, even for an empty text. The 60 and 40
    // wide fields thus never record one, while the first field, 300 wide and empty at the start,
    // does.
    if (text.empty() && width >= 64.0f)
        page.entry("placeholder.search." + std::string(name), EntryKind::Text, out.response.rect,
                   f.placeholder);
}

void draw_areas_and_search(Ui& ui, PageContext& page, InputsState& s, const Texts& tx) {
    const Theme& t = page.theme();
    section(ui, t, "Text areas");
    // The smaller vertical spacing applies to this column's own Ui from here on, so the search and
    // secret fields below get it too.
    ui.set_item_spacing({ui.item_spacing().x, 6.0f});
    caption(ui, t, "Four rows; compact");
    // The row helper returns a spec made for four rows, so the id, text and width are filled in
    // afterwards on its result.
    TextAreaSpec area = text_area_rows(TextAreaSpec{}, 4);
    area.id = Id::make("area");
    area.text = &s.area;
    area.placeholder = tx.p("placeholder.note");
    area.width = kColumn;
    Response editor;
    Rect r = measured(ui, [&](Ui& c) { editor = text_area(area, c); });
    page.entry("area.rows", EntryKind::Graphic, r);
    // Only the top 16 points of the editor are recorded, because the placeholder is a single line
    // at the top; the full rectangle would claim all four rows.
    page.entry("placeholder.area", EntryKind::Text,
               Rect::from_min_size(editor.rect.min, {editor.rect.width(), 16.0f}),
               area.placeholder);
    TextAreaSpec compact = text_area_rows(TextAreaSpec{}, 2);
    compact.id = Id::make("compact");
    compact.text = &s.compact;
    compact.compact = true;
    compact.width = kColumn;
    r = measured(ui, [&](Ui& c) { text_area(compact, c); });
    page.entry("area.compact", EntryKind::Graphic, r);

    section(ui, t, "Search fields");
    caption(ui, t, "Empty with its shortcut; with text; 60 and 40 wide");
    search(ui, page, "chip", s.search, kColumn, std::string_view("Ctrl+F"), tx);
    search(ui, page, "text", s.search_text, kColumn, std::nullopt, tx);
    ui.horizontal([&](Ui& row) {
        // The room, not the request, makes a search field narrow (it asks for at least 72).
        for (auto field : {std::tuple{"narrow60", &s.narrow60, 60.0f},
                           std::tuple{"narrow40", &s.narrow40, 40.0f}}) {
            // Plain names, as clang 14 cannot capture a structured binding in the lambda.
            const char* name = std::get<0>(field);
            // The tuple is copied by the loop, but it holds a pointer, so the search field still
            // edits the string in the stored state and not a copy.
            auto* text = std::get<1>(field);
            const float width = std::get<2>(field);
            row.allocate_ui_with_layout({width, 28.0f}, Layout::top_down(Align::Min), [&](Ui& c) {
                // Fixes the child at the given width, which is what actually limits the field.
                c.set_width(width);
                search(c, page, name, *text, width, std::nullopt, tx);
            });
        }
    });

    section(ui, t, "Secret field");
    caption(ui, t, "Masked; revealed");
    for (int i = 0; i < 2; ++i) {
        TextFieldSpec f;
        f.id = Id::make(i == 0 ? "secret" : "revealed");
        f.text = i == 0 ? &s.secret : &s.revealed;
        f.secret = true;
        f.width = kColumn;
        f.reveal_label = tx.k("password.show");
        f.hide_label = tx.k("password.hide");
        f.leading_icon = IconKind::Key;
        const Rect fr = measured(ui, [&](Ui& c) {
            // The key must be the one text_field derives for its own reveal flag: the id of the Ui
            // it draws in, then the field's id, then this name. The flag has to be stored before
            // the call so that the field finds it in this pass. Doing so only once leaves the user
            // free to mask the field again.
            if (i == 1 && !s.started)  // the second one starts revealed
                c.ctx().memory().insert_temp(c.id().with(f.id).with("reveal-secret"), true);
            text_field(f, c);
        });
        page.entry(i == 0 ? "secret.masked" : "secret.revealed", EntryKind::Graphic, fr);
    }
}

// ---- selects -----------------------------------------------------------------------------------

void draw_selects(Ui& ui, PageContext& page, InputsState& s, const Texts& tx) {
    const Theme& t = page.theme();
    section(ui, t, "Selects");
    ui.set_item_spacing({ui.item_spacing().x, 6.0f});
    const SelectOption snaps[] = {{.label = tx.p("size.small")},
                                  {.label = tx.p("size.default")},
                                  {.label = tx.p("size.large")}};
    // The last option is disabled, so the list contains one row that is shown but is not meant to
    // be chosen.
    const SelectOption presets[] = {
        {.label = tx.p("filter.all"), .icon = IconKind::List},
        {.label = tx.p("filter.errors"), .icon = IconKind::Warning},
        {.label = tx.p("state.new"), .icon = IconKind::Keyboard},
        {.label = tx.p("filter.archived"), .icon = IconKind::HardDrive, .enabled = false},
    };
    // These initialisers are positional: the description comes first and the label second.
    // Swapping them would still compile and would exchange the two texts in each row.
    const SelectOption exports[] = {
        {tx.p("choice.one_desc"), tx.p("choice.one"), IconKind::Download, true},
        {tx.p("choice.two_desc"), tx.p("choice.two"), IconKind::Table, true},
        {tx.p("choice.three_desc"), tx.p("choice.three"), IconKind::FileCode, true},
        {tx.p("choice.four_desc"), tx.p("choice.four"), IconKind::FileText, false},
        {tx.p("choice.five_desc"), tx.p("choice.five"), IconKind::File, true},
        {tx.p("choice.six_desc"), tx.p("choice.six"), IconKind::Archive, true},
    };

    caption(ui, t, "Closed: with a choice; with the prompt; disabled");
    SelectSpec snap;
    snap.id = Id::make("snap");
    snap.width = 200.0f;
    Rect r = measured(ui, [&](Ui& c) { select(snap, c, s.snap, snaps); });
    page.entry("select.choice", EntryKind::Graphic, r);
    SelectSpec prompt;
    prompt.id = Id::make("prompt");
    prompt.width = 200.0f;
    prompt.icon = IconKind::Filter;
    r = measured(ui, [&](Ui& c) { select(prompt, c, s.prompt, presets); });
    // This entry is a text and not a graphic, with the catalog's prompt as its value, because
    // nothing is chosen at the start and the select shows the prompt.
    page.entry("select.prompt", EntryKind::Text, r, lookup_text(tx.kit, "select.prompt"));
    ui.add_enabled_ui(false, [&](Ui& off) {
        // Uses the same spec and the same stored choice as the first select, so a new choice made
        // there appears here as well.
        const Rect d = measured(off, [&](Ui& c) { select(snap, c, s.snap, snaps); });
        page.entry("select.disabled", EntryKind::Graphic, d);
    });

    caption(ui, t, "Empty result (the popup's content)");
    {
        // The popup data takes a pointer to this optional, so it is a named local that lives until
        // the frame has been shown.
        std::optional<SelectSearch> empty_search =
            SelectSearch{&s.empty_query, tx.k("search.placeholder")};
        // The popup's content is drawn here in the normal flow of the page, without a popup around
        // it, so this frame supplies the fill, border, rounded corners and padding.
        const Frame frame = Frame::none()
                                .with_fill(t.surface_raised)
                                .with_stroke(Stroke(1.0f, t.border))
                                .with_corner_radius(CornerRadius::same(10))
                                .with_inner_margin(Margin::same(5.0f));
        r = frame
                .show(ui,
                      [&](Ui& c) {
                          // Calling the content function directly shows the empty result without
                          // opening a second popup beside the one below. The stored query "zzz" is
                          // what filters the options out; it can be edited, so other text may
                          // bring options back.
                          SelectPopupData data;
                          data.select_id = c.id().with("empty-preview");
                          data.search = &empty_search;
                          data.catalog = tx.kit;
                          data.options = exports;
                          data.choice = &s.empty_choice;
                          data.theme = t;
                          data.popup_width = 240.0f;
                          show_select_popup(data, c);
                      })
                .response.rect;
        page.entry("select.empty", EntryKind::Text, r, lookup_text(tx.kit, "select.empty"));
    }

    caption(ui, t, "Open, with search and detail lines");
    SelectSpec open;
    open.id = Id::make("export");
    open.width = 240.0f;
    open.popup_width = 300.0f;
    open.search = SelectSearch{&s.open_query, tx.k("search.placeholder")};
    Id popup;
    r = measured(ui, [&](Ui& c) {
        // Rebuilds the id that select gives its popup, from the inner Ui, the spec's id and this
        // name. It must match that derivation exactly, or the wrong id would be opened here and
        // looked up below.
        popup = c.id().with(open.id).with("popup");
        // Opened before the select is drawn, so the select already finds its popup open in this
        // pass. Only the first pass does it; otherwise the popup would open again each time the
        // user closed it.
        if (!s.started) c.ctx().memory().open_popup(popup);  // the page shows it open
        select(open, c, s.open_choice, exports);
    });
    page.entry("select.open", EntryKind::Graphic, r);
    // The popup may have no stored area or no measured size yet, so both are tested before use.
    // The open test is needed as well, since an area's stored state can outlast the popup. The
    // rectangle takes pivot_pos as the top-left corner.
    if (auto area = ui.ctx().area_state(popup);
        area && area->size && ui.ctx().memory().is_popup_open(popup))
        page.entry("select.popup", EntryKind::Graphic,
                   Rect::from_min_size(area->pivot_pos, *area->size), hex_of(t.surface_raised));
}

// ---- segmented controls and tabs
// ------------------------------------------------------------------

void draw_choosers(Ui& ui, PageContext& page, InputsState& s, const Texts& tx) {
    const Theme& t = page.theme();
    section(ui, t, "Segmented controls");
    ui.set_item_spacing({ui.item_spacing().x, 6.0f});
    caption(ui, t, "With icons; a disabled segment; squeezed");
    const SegmentItem modes[] = {{tx.p("option.grouped"), IconKind::Link, true},
                                 {tx.p("option.raw"), IconKind::List, true}};
    SegmentedSpec a;
    a.id = Id::make("mode");
    Rect r = measured(ui, [&](Ui& c) { segmented_control(a, c, s.mode, modes); });
    page.entry("segmented.icons", EntryKind::Graphic, r);
    // The third segment is disabled, and the stored selection starts on the first, so the disabled
    // one is not the selected one.
    const SegmentItem themes[] = {{.label = tx.p("setting.dark")},
                                  {.label = tx.p("setting.light")},
                                  {.label = tx.p("setting.system"), .enabled = false}};
    SegmentedSpec b;
    b.id = Id::make("theme");
    r = measured(ui, [&](Ui& c) { segmented_control(b, c, s.segments_disabled, themes); });
    page.entry("segmented.disabled", EntryKind::Graphic, r);
    const SegmentItem views[] = {{tx.p("tab.overview"), IconKind::Activity, true},
                                 {tx.p("tab.details"), IconKind::ListTree, true},
                                 {.label = tx.p("tab.compare")}};
    SegmentedSpec c3;
    c3.id = Id::make("squeezed");
    // Three segments share 160 points, about 53 each including any padding, which is too little
    // for an icon and a longer label side by side; this shows how the control copes.
    c3.width = 160.0f;
    r = measured(ui, [&](Ui& c) { segmented_control(c3, c, s.squeezed, views); });
    page.entry("segmented.squeezed", EntryKind::Graphic, r);

    section(ui, t, "Tabs");
    caption(ui, t, "Pill with badges; underline; full width");
    // Designated initialisers must follow the order in which the fields are declared, so the badge
    // text comes before the label and the enabled flag after it.
    const TabItem inspector[] = {{.label = tx.p("tab.fields")},
                                 {.badge_text = "64", .label = tx.p("tab.bytes")},
                                 {.label = tx.p("tab.code"), .enabled = false},
                                 {.badge_text = "2", .label = tx.p("tab.notes")}};
    TabsSpec pill;
    pill.id = Id::make("pill");
    pill.items = inspector;
    // The tabs write the new selection straight into the stored state through this pointer, so a
    // click lasts beyond this pass.
    pill.selected = &s.tab_pill;
    r = measured(ui, [&](Ui& c) { tabs(pill, c); });
    page.entry("tabs.pill", EntryKind::Graphic, r);
    const TabItem main_views[] = {
        {.label = tx.p("tab.overview"), .icon = IconKind::Activity},
        {.badge_text = "3", .label = tx.p("tab.details"), .icon = IconKind::ListTree},
        {.label = tx.p("tab.history"), .icon = IconKind::Download}};
    TabsSpec underline;
    // This control and the full-width one below show the same items, but each has its own id and
    // its own selected index, so they switch independently. They start on the second and the third
    // tab.
    underline.id = Id::make("underline");
    underline.items = main_views;
    underline.selected = &s.tab_underline;
    underline.pill = false;
    r = measured(ui, [&](Ui& c) { tabs(underline, c); });
    page.entry("tabs.underline", EntryKind::Graphic, r);
    TabsSpec full;
    full.id = Id::make("full");
    full.items = main_views;
    full.selected = &s.tab_full;
    full.full_width = true;
    full.size = 3;
    r = measured(ui, [&](Ui& c) { tabs(full, c); });
    page.entry("tabs.full", EntryKind::Graphic, r);
}

}  // namespace

void draw_inputs_page(Ui& ui, PageContext& page) {
    // A reference into the context's memory: the columns edit the strings and selections in place,
    // and the defaults are used only when nothing is stored yet.
    InputsState& s =
        ui.ctx().memory().get_temp_or_insert(Id::make("gallery-inputs-page"), InputsState{});
    const Texts tx{kit_catalog(ui.ctx()), sample_catalog(ui.ctx())};
    ui.horizontal_top([&](Ui& row) {
        column(row, kColumn, [&](Ui& c) { draw_text_fields(c, page, s, tx); });
        row.add_space(kColumnGap);
        column(row, kColumn, [&](Ui& c) { draw_areas_and_search(c, page, s, tx); });
        row.add_space(kColumnGap);
        column(row, kColumn, [&](Ui& c) { draw_selects(c, page, s, tx); });
        row.add_space(kColumnGap);
        column(row, kWideColumn, [&](Ui& c) { draw_choosers(c, page, s, tx); });
    });
    // Must come after all columns are drawn. The secret field and the open select both read the
    // flag during the first pass, and setting it earlier would leave the one masked and the other
    // closed.
    s.started = true;
}

}  // namespace quarn::gallery
