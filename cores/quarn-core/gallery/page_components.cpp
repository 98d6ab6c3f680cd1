// The components page: every button variant in every size and density, disabled, with icons,
// status dot, shortcut hint and selected; icon buttons in their six sizes; badges in the five
// tones; status lines in the five tones (one cut with "…" beside its tooltip) and the status
// bar; cards; settings and key/value rows; empty states; checkboxes; divider, separator,
// breadcrumbs and a spinner. Labels come from the sample catalog in the active language.
#include <array>
#include <string>

#include "gallery.hpp"
#include "quarn/components/badge.hpp"
#include "quarn/components/breadcrumbs.hpp"
#include "quarn/components/button.hpp"
#include "quarn/components/card.hpp"
#include "quarn/components/checkbox.hpp"
#include "quarn/components/divider.hpp"
#include "quarn/components/empty_state.hpp"
#include "quarn/components/kv_row.hpp"
#include "quarn/components/settings_row.hpp"
#include "quarn/components/status_bar.hpp"
#include "quarn/containers.hpp"
#include "quarn/fonts/fonts.hpp"
#include "quarn/spinner.hpp"
#include "sample_catalog.hpp"

namespace quarn::gallery {

namespace {

// Lays out specimens of the component kit in three columns and reports their rectangles to the
// page. The draw functions fill in a spec, call the component inside a Ui closure and pass the
// resulting rectangle to page.entry under a dotted name, with the shown text where there is one.
// Button clicks are ignored; the checkbox states in context memory are what the page keeps between
// frames. Within a column the draw functions run from top to bottom, so their call order is the
// order on the page.
constexpr float kColumnGap = 22.0f;

// The sample text for `key` in the active language.
std::string_view tr(const Ui& ui, std::string_view key) {
    // The catalog is asked for on each call and not cached, so the text follows the language in
    // use when the frame is drawn. The result is a view; nothing is copied here.
    return lookup_text(sample_catalog(ui.ctx()), key);
}

void section(Ui& ui, const Theme& t, std::string_view title) {
    // The extra gap goes before the title only, which sets the heading off from the section above
    // it.
    ui.add_space(2.0f);
    ui.label(title, heading_font(14.0f, ui), t.text, false);
}

// A fixed-width caption at the start of a row, centred on the row's height.
void caption(Ui& row, const Theme& t, std::string_view text, float width) {
    // Laid out before the slot is allocated, because the slot takes its height from the text. The
    // text is not wrapped, so a caption wider than width runs on into the next item.
    GalleyPtr g =
        row.ctx().layout_no_wrap(std::string(text), FontId::proportional(11.0f), t.text_muted);
    // Only the width is fixed. With the text's own height the row can centre the slot as it does a
    // button, and with the same 78 passed by each caller the first buttons of the rows line up.
    auto [rect, r] = row.allocate_exact_size({width, g->size.y}, Sense::hover());
    row.painter().galley(rect.min, g);
}

// A column of the page, as high as the row lets it be (the status lines take their height
// from the room left).
template <class F>
void column(Ui& row, float width, F&& f) {
    row.allocate_ui_with_layout({width, row.available_height()}, Layout::top_down(Align::Min),
                                [&](Ui& c) {
                                    // Claims the whole width even when the content is narrower;
                                    // otherwise the next column could start further left.
                                    c.set_width(width);
                                    f(c);
                                });
}

// A region that resolves `theme` (the compact density rows).
template <class F>
void with_theme(Ui& ui, const Theme& theme, F&& f) {
    // Keeps the style of the Ui and swaps only the theme. The change ends with the scope, so what
    // is drawn after it is unaffected. Code that reads page.theme() inside f still gets the page's
    // theme, not this one.
    ui.scope_builder(attach_scoped_theme(UiBuilder{}, InstalledTheme{ui.style_handle(), theme}),
                     std::forward<F>(f));
}

// Fields not set here keep the defaults of ButtonSpec, and callers add icons, a dot, a shortcut or
// selection to the returned spec. The default size, Density, leaves the size to the theme in
// force, which is why the compact row goes through with_theme and has no size value of its own.
ButtonSpec spec(std::string_view label, ButtonVariant variant,
                ButtonSize size = ButtonSize::Density) {
    ButtonSpec s;
    s.label = label;
    s.variant = variant;
    s.size = size;
    return s;
}

// One column of the button table: name becomes part of the entry name, while key selects the
// label.
struct VariantInfo {
    ButtonVariant variant;
    const char* name;
    const char* key;  // the sample text it shows
};
// This order is the order from left to right in a button row. The size is written out, so a sixth
// variant does not compile until the 5 is raised.
constexpr std::array<VariantInfo, 5> kVariants = {{
    {ButtonVariant::Primary, "primary", "action.apply"},
    {ButtonVariant::Secondary, "secondary", "action.more"},
    {ButtonVariant::Ghost, "ghost", "action.reset"},
    {ButtonVariant::SoftDanger, "soft-danger", "action.remove"},
    {ButtonVariant::Danger, "danger", "action.stop"},
}};

// ---- buttons, icon buttons, badges -----------------------------------------------------------

void button_row(Ui& ui, PageContext& page, std::string_view label, std::string_view name,
                ButtonSize size) {
    // Used for the caption only; the buttons take their theme from the Ui they are drawn in. label
    // is the visible caption and name the part used in entries, so the row captioned "1 small" is
    // recorded as button.size1.primary and so on.
    const Theme& t = page.theme();
    ui.horizontal([&](Ui& row) {
        caption(row, t, label, 78.0f);
        for (const VariantInfo& v : kVariants) {
            // Looked up once for both the button and its entry, so the recorded text is the text
            // handed to the button.
            std::string_view text = tr(row, v.key);
            Response r = button(spec(text, v.variant, size), row);
            page.entry("button." + std::string(name) + "." + v.name, EntryKind::Graphic, r.rect,
                       text);
        }
    });
}

void draw_buttons(Ui& ui, PageContext& page) {
    const Theme& t = page.theme();
    section(ui, t, "Buttons: variants by size and density");
    button_row(ui, page, "0 comfortable", "size0-comfortable", ButtonSize::Density);
    // A copy, so that the page's theme keeps its density for the rows that follow.
    Theme compact = t;
    compact.comfortable = false;
    with_theme(ui, compact, [&](Ui& c) {
        button_row(c, page, "0 compact", "size0-compact", ButtonSize::Density);
    });
    button_row(ui, page, "1 small", "size1", ButtonSize::Small);
    button_row(ui, page, "2 medium", "size2", ButtonSize::Medium);
    button_row(ui, page, "3 large", "size3", ButtonSize::Large);
    // The disabled state comes from the enclosing Ui and not from the spec, so button_row needs no
    // parameter for it.
    ui.add_enabled_ui(false, [&](Ui& off) {
        button_row(off, page, "disabled", "disabled", ButtonSize::Density);
    });

    ui.horizontal([&](Ui& row) {
        caption(row, t, "icons, dot", 78.0f);
        ButtonSpec open = spec(tr(row, "action.record"), ButtonVariant::Primary);
        open.leading_icon = IconKind::Record;
        // The button is drawn while the arguments are evaluated, so the entry receives the
        // rectangle from this same frame.
        page.entry("button.leading-icon", EntryKind::Graphic, button(open, row).rect, open.label);
        ButtonSpec more = spec(tr(row, "action.more"), ButtonVariant::Secondary);
        more.trailing_icon = IconKind::ChevronDown;
        page.entry("button.trailing-icon", EntryKind::Graphic, button(more, row).rect, more.label);
        ButtonSpec dot = spec(tr(row, "state.active"), ButtonVariant::Secondary);
        dot.indicator = Tone::Success;
        page.entry("button.status-dot", EntryKind::Graphic, button(dot, row).rect, dot.label);
        ButtonSpec both = spec(tr(row, "action.fix"), ButtonVariant::SoftDanger);
        // Icon and dot are separate fields of the spec, so one button can carry both.
        both.leading_icon = IconKind::ShieldAlert;
        both.indicator = Tone::Danger;
        page.entry("button.icon-and-dot", EntryKind::Graphic, button(both, row).rect, both.label);
    });
    ui.horizontal([&](Ui& row) {
        caption(row, t, "hint, selected", 78.0f);
        ButtonSpec hint = spec(tr(row, "action.save"), ButtonVariant::Secondary);
        // The page reads only the rectangle of the response, so clicking this button saves
        // nothing.
        KeyboardShortcut save;
        save.modifiers.ctrl = true;
        save.key = Key::S;
        hint.shortcut = save;
        page.entry("button.shortcut", EntryKind::Graphic, button(hint, row).rect, hint.label);
        ButtonSpec next = spec(tr(row, "action.next"), ButtonVariant::Ghost);
        // No modifier is set, so the hint is for the bare arrow key, which has no letter to print
        // as S does.
        KeyboardShortcut down;
        down.key = Key::ArrowDown;
        next.shortcut = down;
        page.entry("button.shortcut-arrow", EntryKind::Graphic, button(next, row).rect, next.label);
        ButtonSpec paired = spec(tr(row, "option.grouped"), ButtonVariant::Secondary);
        // Set to a constant on each frame, so a click does not switch the selection off.
        paired.selected = true;
        page.entry("button.selected-secondary", EntryKind::Graphic, button(paired, row).rect,
                   paired.label);
        ButtonSpec raw = spec(tr(row, "option.raw"), ButtonVariant::Ghost);
        raw.selected = true;
        page.entry("button.selected-ghost", EntryKind::Graphic, button(raw, row).rect, raw.label);
    });
    ui.horizontal([&](Ui& row) {
        caption(row, t, "full width", 78.0f);
        // The height of 0 is a starting value that grows with the content. The nested column gives
        // the button a width of its own to fill: full_width then means 330 and not the rest of the
        // row.
        row.allocate_ui_with_layout({330.0f, 0.0f}, Layout::top_down(Align::Min), [&](Ui& c) {
            c.set_width(330.0f);
            ButtonSpec wide = spec(tr(c, "action.open_file"), ButtonVariant::Secondary);
            wide.leading_icon = IconKind::FolderOpen;
            wide.trailing_icon = IconKind::ChevronRight;
            KeyboardShortcut open;
            open.modifiers.ctrl = true;
            open.key = Key::O;
            wide.shortcut = open;
            wide.full_width = true;
            page.entry("button.full-width", EntryKind::Graphic, button(wide, c).rect, wide.label);
        });
    });
}

void draw_icon_buttons(Ui& ui, PageContext& page) {
    const Theme& t = page.theme();
    section(ui, t, "Icon buttons: sizes 0 (comfortable, compact), 1, 2, 3, 4");
    ui.horizontal([&](Ui& row) {
        // compact sets the density the button is drawn under; it is there for the two entries
        // whose size is Density.
        struct Sized {
            const char* name;
            IconButtonSize size;
            bool compact;
            IconKind icon;
        };
        using S = IconButtonSize;
        const Sized sizes[] = {{"size0-comfortable", S::Density, false, IconKind::FolderOpen},
                               {"size0-compact", S::Density, true, IconKind::Save},
                               {"size1", S::Small, false, IconKind::Refresh},
                               {"size2", S::Medium, false, IconKind::Filter},
                               {"size3", S::Wide, false, IconKind::Settings},
                               {"size4", S::Large, false, IconKind::Close}};
        for (const Sized& s : sizes) {
            IconButtonSpec b;
            // The six buttons share this label although their icons differ, so entries must be
            // told apart by name and not by text.
            b.label = tr(row, "action.refresh");
            b.icon = s.icon;
            b.size = s.size;
            b.variant = ButtonVariant::Ghost;
            Theme theme = t;
            // Written in both directions, so the two size0 buttons keep their different densities
            // whatever density the page itself has.
            theme.comfortable = !s.compact;
            with_theme(row, theme, [&](Ui& r) {
                page.entry(std::string("icon-button.") + s.name, EntryKind::Graphic,
                           icon_button(b, r).rect, b.label);
            });
        }
        // Separates the size samples from the state samples. The three that follow stay at Medium,
        // so they differ in dot, selection and variant but not in size.
        vertical_separator(row);
        IconButtonSpec dot;
        dot.label = tr(row, "action.save");
        dot.icon = IconKind::Save;
        dot.indicator = Tone::Warning;
        dot.variant = ButtonVariant::Secondary;
        dot.size = IconButtonSize::Medium;
        page.entry("icon-button.dot", EntryKind::Graphic, icon_button(dot, row).rect, dot.label);
        IconButtonSpec sel;
        sel.label = tr(row, "option.follow");
        sel.icon = IconKind::ArrowDown;
        sel.selected = true;
        sel.size = IconButtonSize::Medium;
        page.entry("icon-button.selected", EntryKind::Graphic, icon_button(sel, row).rect,
                   sel.label);
        IconButtonSpec primary;
        primary.label = tr(row, "action.record");
        primary.icon = IconKind::Record;
        primary.variant = ButtonVariant::Primary;
        primary.size = IconButtonSize::Medium;
        page.entry("icon-button.primary", EntryKind::Graphic, icon_button(primary, row).rect,
                   primary.label);
    });
}

void draw_badges(Ui& ui, PageContext& page) {
    const Theme& t = page.theme();
    section(ui, t, "Badges: neutral, accent, success, warning, danger");
    ui.horizontal([&](Ui& row) {
        struct B {
            const char* name;
            Tone tone;
            const char* key;
        };
        // The badge text is a state word from the catalog, while the entry is named after the
        // tone: the accent badge shows the text of state.new and is recorded as badge.accent.
        const B badges[] = {{"neutral", Tone::Neutral, "state.idle"},
                            {"accent", Tone::Accent, "state.new"},
                            {"success", Tone::Success, "state.ready"},
                            {"warning", Tone::Warning, "state.active"},
                            {"danger", Tone::Danger, "state.blocked"}};
        for (const B& b : badges) {
            std::string_view text = tr(row, b.key);
            page.entry(std::string("badge.") + b.name, EntryKind::Graphic,
                       badge({text, b.tone}, row).rect, text);
        }
    });
}

// ---- status lines, status bar, cards ---------------------------------------------------------

StatusBarSpec status_spec(std::string_view message, Tone tone, std::string_view id) {
    // The id is made from the given string, and equal strings give equal ids. Status lines drawn
    // in the same frame therefore need different strings, as the tone names, "cut" and
    // "gallery-status-bar" are.
    StatusBarSpec s;
    s.message = message;
    s.tone = tone;
    s.id = Id::make(id);
    return s;
}

void draw_status(Ui& ui, PageContext& page) {
    const Theme& t = page.theme();
    section(ui, t, "Status lines: the five tones");
    struct S {
        const char* name;
        Tone tone;
        const char* key;
    };
    const S lines[] = {{"neutral", Tone::Neutral, "status.empty"},
                       {"accent", Tone::Accent, "status.working"},
                       {"success", Tone::Success, "status.done"},
                       {"warning", Tone::Warning, "status.invalid"},
                       {"danger", Tone::Danger, "status.no_match"}};
    for (const S& s : lines) {
        // This local hides the spec() helper for the rest of the block, so a button spec cannot be
        // built with it here.
        StatusBarSpec spec = status_spec(tr(ui, s.key), s.tone, s.name);
        // A blank fact stands between two filled ones, so the sample also covers an item with
        // nothing to show.
        spec.facts = {"1 024 tx", "", "3 err"};
        page.entry(std::string("status-line.") + s.name, EntryKind::Graphic,
                   status_line(spec, ui, current_theme(ui)).rect, spec.message);
    }
    // Cut with "…", and the tooltip it shows on hover.
    const std::string_view long_text = tr(ui, "text.long");
    // The narrow box is what forces the cut: the line gets 240 and not the whole column. The 29
    // bounds its height, which a status line takes from the room it is given.
    ui.allocate_ui_with_layout({240.0f, 29.0f}, Layout::top_down(Align::Min), [&](Ui& c) {
        c.set_width(240.0f);
        StatusBarSpec spec = status_spec(long_text, Tone::Neutral, "cut");
        page.entry("status-line.cut", EntryKind::Graphic,
                   status_line(spec, c, current_theme(c)).rect, long_text);
    });
    ui.horizontal_top([&](Ui& row) {
        row.add_space(24.0f);
        // The popup frame is drawn in the normal flow of the page, so the tooltip is visible
        // without a pointer and also appears in a screenshot.
        Response tip = Frame::popup(row.style())
                           .show(row,
                                 [&](Ui& c) {
                                     // Caps the width so that the long text wraps; the text is the
                                     // same one that is cut above, here in full.
                                     c.set_max_width(300.0f);
                                     c.label(long_text);
                                 })
                           .response;
        page.entry("status-line.cut-tooltip", EntryKind::Graphic, tip.rect, long_text);
    });

    section(ui, t, "Status bar");
    // Read before the bar is drawn, so the strip starts at the current position and spans the
    // width left in the column.
    const Rect avail = ui.available_rect_before_wrap();
    const Rect bar_area = Rect::from_min_size(avail.min, {avail.width(), kStatusBarHeight});
    // Confining the host to bar_area means the bar's panel is carved from that strip and not from
    // the rest of the column.
    ui.allocate_new_ui(UiBuilder{}.with_max_rect(bar_area), [&](Ui& host) {
        host.expand_to_include_rect(bar_area);  // the panel is carved, not allocated
        StatusBarSpec spec =
            status_spec(tr(host, "status.working"), Tone::Accent, "gallery-status-bar");
        spec.summary = "LIVE · 12 480 tx · 0 err";
        page.entry("status-bar", EntryKind::Graphic, status_bar(spec, host).rect, spec.message);
    });
}

void draw_cards(Ui& ui, PageContext& page) {
    const Theme& t = page.theme();
    section(ui, t, "Cards: plain, raised, selected, interactive, header");
    // Takes the Ui as a parameter because the text must go into the card's inner Ui, not into the
    // column around it.
    auto body_text = [&](Ui& c, std::string_view key) {
        c.label(tr(c, key), FontId::proportional(12.0f), t.text_muted);
    };
    // Two cards and the gap between them fill the width: with 370 available and a spacing of 10,
    // each card gets (370 - 10) / 2 = 180.
    const float half = (ui.available_width() - ui.item_spacing().x) * 0.5f;
    struct C {
        const char* name;
        const char* key;
        bool raised, selected, interactive;
    };
    const C cards[] = {{"plain", "choice.one_desc", false, false, false},
                       {"raised", "choice.two_desc", true, false, false},
                       {"selected", "choice.three_desc", false, true, false},
                       {"interactive", "choice.four_desc", false, false, true}};
    // Draws two rows of two: i = 0 takes cards 0 and 1, i = 2 takes cards 2 and 3. The bound 4 is
    // separate from the table and must be raised with it. Cards have to be added in pairs, because
    // the inner loop also reads cards[i + 1].
    for (size_t i = 0; i < 4; i += 2) {
        ui.horizontal_top([&](Ui& row) {
            for (size_t j = i; j < i + 2; ++j) {
                const C& c = cards[j];
                CardSpec s;
                s.max_width = half;
                s.raised = c.raised;
                s.selected = c.selected;
                s.interactive = c.interactive;
                s.size = CardSize::Small;
                // Made from the name, so names in the table must stay different for the cards to
                // have different ids.
                s.id = Id::make(c.name);
                Response r = card(row, s, [&](Ui& b) {
                    // The heading is the literal name and stays the same in each language; only
                    // the description below it comes from the catalog.
                    b.label(c.name, FontId::proportional(12.5f), t.text, false);
                    body_text(b, c.key);
                });
                page.entry(std::string("card.") + c.name, EntryKind::Graphic, r.rect, c.name);
            }
        });
    }
    // Unlike the four cards above, this one gets its heading from the spec, and a second closure
    // fills its actions.
    CardSpec header;
    header.title = tr(ui, "card.first");
    // The count goes in as text and replaces the placeholder in the catalog's pattern. The local
    // holds the formatted string until the card has been drawn.
    const std::string findings =
        format_text(sample_catalog(ui.ctx()), "card.count", {{"count", "18"}});
    header.subtitle = findings;
    header.icon = IconKind::ListTree;
    header.size = CardSize::Small;
    header.raised = true;
    Response r = card(
        ui, header,
        [&](Ui& b) {
            kv_row(b, tr(b, "field.id"), "1209:0001", true, true);
            kv_row(b, tr(b, "field.speed"), "High (480 Mbit/s)", false, false);
        },
        [&](Ui& actions) {
            IconButtonSpec copy;
            copy.label = tr(actions, "action.copy");
            copy.icon = IconKind::Copy;
            copy.size = IconButtonSize::Small;
            // The response is dropped, here and for the button below, so the actions can be
            // clicked but do nothing.
            icon_button(copy, actions);
            ButtonSpec jump =
                spec(tr(actions, "action.go"), ButtonVariant::Ghost, ButtonSize::Small);
            button(jump, actions);
        });
    // title is optional, hence the dereference; it was set above, so it holds a value.
    page.entry("card.header-actions", EntryKind::Graphic, r.rect, *header.title);
}

// ---- rows, empty states, checkboxes, small pieces --------------------------------------------

void draw_rows(Ui& ui, PageContext& page) {
    const Theme& t = page.theme();
    section(ui, t, "Settings rows");
    auto row_entry = [&](std::string_view name, auto&& draw) {
        // The scope supplies a rectangle around the whole row, control included. draw runs at once
        // and is not stored, so the callers' lambdas may capture locals by reference.
        Response r = ui.scope([&](Ui& s) { draw(s); }).response;
        page.entry(name, EntryKind::Graphic, r.rect);
    };
    row_entry("settings-row.icon-description", [&](Ui& s) {
        settings_row(
            s, t, IconKind::Palette, tr(s, "setting.theme"), tr(s, "setting.theme_hint"),
            [&](Ui& c) { button(spec(tr(c, "setting.system"), ButtonVariant::Secondary), c); });
    });
    row_entry("settings-row.icon", [&](Ui& s) {
        settings_row(s, t, IconKind::Globe, tr(s, "setting.language"), "",
                     [&](Ui& c) { button(spec("English", ButtonVariant::Secondary), c); });
    });
    row_entry("settings-row.plain", [&](Ui& s) {
        // The control of a row is whatever this closure draws, so a badge fits as well as a
        // button.
        settings_row(s, t, kNoIcon, tr(s, "setting.limit"), "", [&](Ui& c) {
            badge({"65535", Tone::Accent}, c);
        });
    });

    section(ui, t, "Key/value rows");
    // One scope around the three rows yields one rectangle, so they are recorded as a single
    // entry, whereas each settings row has its own.
    Response kv = ui.scope([&](Ui& s) {
                        kv_row(s, tr(s, "field.address"), "0x81 IN", true, true);
                        kv_row(s, tr(s, "field.length"), "64 / 64 bytes", true, true);
                        kv_row(s, tr(s, "field.status"), "USBD_STATUS_SUCCESS", false, false);
                    }).response;
    page.entry("kv-rows", EntryKind::Graphic, kv.rect);
}

void draw_empty_states(Ui& ui, PageContext& page) {
    const Theme& t = page.theme();
    section(ui, t, "Empty states: normal and compact");
    ui.horizontal_top([&](Ui& row) {
        // The same split as for the cards, measured on the row: 370 with a spacing of 10 gives two
        // halves of 180.
        const float w = (row.available_width() - row.item_spacing().x) * 0.5f;
        column(row, w, [&](Ui& c) {
            // Measures the empty state by itself. The column around it is opened with all the
            // height left in the row, so its rectangle is not the one to record.
            Response r = c.scope([&](Ui& s) {
                              empty_state(s, {tr(s, "empty.title"), tr(s, "empty.desc"),
                                              IconKind::Activity, false});
                          }).response;
            page.entry("empty-state.normal", EntryKind::Graphic, r.rect);
        });
        column(row, w, [&](Ui& c) {
            Response r = c.scope([&](Ui& s) {
                              empty_state(s, {tr(s, "tree.title"), tr(s, "tree.empty"),
                                              IconKind::ListTree, true});
                          }).response;
            page.entry("empty-state.compact", EntryKind::Graphic, r.rect);
        });
    });
}

// Starting values for the four checkboxes. on and off describe the start only, not a fixed state.
// hidden belongs to the checkbox whose label is hidden; the checkbox itself is drawn.
struct Toggles {
    bool on = true;
    bool off = false;
    bool disabled = true;
    bool hidden = true;
};

void draw_checkboxes(Ui& ui, PageContext& page) {
    const Theme& t = page.theme();
    section(ui, t, "Checkboxes: on, off, disabled, label as tooltip");
    // Context memory keeps the values between frames, and Toggles{} counts only the first time
    // this id is seen. The reference matters: a change made to a copy would be gone by the next
    // frame.
    Toggles& s = ui.ctx().memory().get_temp_or_insert(Id::make("gallery-toggles"), Toggles{});
    ui.horizontal([&](Ui& row) {
        page.entry("checkbox.on", EntryKind::Graphic,
                   checkbox({s.on, tr(row, "option.enable"), true}, row).rect);
        page.entry("checkbox.off", EntryKind::Graphic,
                   checkbox({s.off, tr(row, "option.follow"), true}, row).rect);
    });
    ui.horizontal([&](Ui& row) {
        // A disabled Ui takes no clicks, so this box keeps showing its starting value, true.
        row.add_enabled_ui(false, [&](Ui& off) {
            page.entry("checkbox.disabled", EntryKind::Graphic,
                       checkbox({s.disabled, tr(off, "option.stop_on_error"), true}, off).rect);
        });
        // Shared by the checkbox and the tooltip sample beside it, so both show the same words.
        const std::string_view hidden = tr(row, "option.details");
        page.entry("checkbox.tooltip", EntryKind::Graphic,
                   checkbox({s.hidden, hidden, false}, row).rect);
        // The tooltip it shows on hover (apart, so its shadow leaves the switch alone).
        row.add_space(24.0f);
        // Drawn directly in the popup frame, as for the cut status line, so no hovering is needed
        // to see it.
        Response tip =
            Frame::popup(row.style()).show(row, [&](Ui& c) { c.label(hidden); }).response;
        page.entry("checkbox.tooltip-text", EntryKind::Graphic, tip.rect, hidden);
    });
}

void draw_small_pieces(Ui& ui, PageContext& page) {
    const Theme& t = page.theme();
    section(ui, t, "Divider, separator, breadcrumbs, spinner");
    {
        // Read first, because divider() moves the position on. The entry is a band around the line
        // and not the thin line itself: with the position at y = 100 it runs from 98 to 103.
        const Rect before = ui.available_rect_before_wrap();
        divider(ui);
        page.entry("divider", EntryKind::Graphic,
                   Rect({before.min.x, before.min.y - 2.0f}, {before.max.x, before.min.y + 3.0f}));
    }
    ui.horizontal([&](Ui& row) {
        // Named arrays of views: they, and the text they point to, must last until the breadcrumbs
        // have been drawn.
        const std::array<std::string_view, 1> one = {tr(row, "field.name")};
        // Owns the formatted text, which three merely views. It must be declared before three and
        // stay alive as long as it; passing the result of format_text straight into the array
        // could leave a dangling view.
        const std::string interface =
            format_text(sample_catalog(row.ctx()), "field.part_n", {{"n", "0"}});
        const std::array<std::string_view, 3> three = {tr(row, "field.name"), interface,
                                                       tr(row, "field.raw")};
        // The scope gives the rectangle of the whole trail. The two trails in this row use
        // different ids so that they stay distinct.
        Response a = row.scope([&](Ui& s) {
                            breadcrumbs({Id::make("crumbs-one"), one, IconKind::ListTree}, s);
                        })
                         .response;
        page.entry("breadcrumbs.one", EntryKind::Graphic, a.rect);
        page.entry("separator", EntryKind::Graphic, vertical_separator(row).rect);
        Response b = row.scope([&](Ui& s) {
                            breadcrumbs({Id::make("crumbs-three"), three, IconKind::ListTree}, s);
                        })
                         .response;
        page.entry("breadcrumbs.three", EntryKind::Graphic, b.rect);
    });
    ui.horizontal([&](Ui& row) {
        // Only the spinner is recorded; the label beside it has no entry.
        page.entry("spinner", EntryKind::Graphic, spinner(row, 22.0f).rect);
        row.label(tr(row, "status.working"), FontId::proportional(12.5f), t.text_muted, false);
    });
}

}  // namespace

void draw_components_page(Ui& ui, PageContext& page) {
    ui.horizontal_top([&](Ui& row) {
        // The column widths are fixed and do not follow the window: with the gaps the page takes
        // 560 + 22 + 370 + 22 + 370 = 1344.
        column(row, 560.0f, [&](Ui& c) {
            draw_buttons(c, page);
            draw_icon_buttons(c, page);
            draw_badges(c, page);
            draw_checkboxes(c, page);
            draw_small_pieces(c, page);
        });
        // The row puts its own spacing between items, so only the difference is added: with a
        // spacing of 8 this is 22 - 8 = 14, and the gap comes to 22. The spacing should stay below
        // 22, or the amount turns negative.
        row.add_space(kColumnGap - row.item_spacing().x);
        column(row, 370.0f, [&](Ui& c) {
            draw_status(c, page);
            draw_cards(c, page);
        });
        row.add_space(kColumnGap - row.item_spacing().x);
        column(row, 370.0f, [&](Ui& c) {
            draw_rows(c, page);
            draw_empty_states(c, page);
        });
    });
}

}  // namespace quarn::gallery
