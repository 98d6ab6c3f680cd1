// The dialog page: a page of cards and rows behind a modal dialog with a subtitle, a warning
// tone badge, a long body that scrolls and a footer of buttons. The dialog is measured in a
// discarded first pass, so the first presented frame shows it whole; closing it (close button,
// Escape, scrim) shows the page alone until the "open" button brings it back.
#include <array>
#include <string>

#include "gallery.hpp"
#include "quarn/components/badge.hpp"
#include "quarn/components/button.hpp"
#include "quarn/components/card.hpp"
#include "quarn/components/checkbox.hpp"
#include "quarn/components/divider.hpp"
#include "quarn/components/kv_row.hpp"
#include "quarn/components/modal.hpp"
#include "quarn/components/settings_row.hpp"
#include "quarn/fonts/fonts.hpp"
#include "sample_catalog.hpp"

namespace quarn::gallery {

namespace {

// The catalog is fetched from the context on each call, so the texts follow whatever catalog the
// context yields in that pass.
std::string_view tr(const Ui& ui, std::string_view key) {
    return lookup_text(sample_catalog(ui.ctx()), key);
}

// Kept in the context's memory between passes. The initial values count only when no state is
// stored yet, so the dialog starts open and a later close is not undone by the next pass.
struct DialogState {
    bool open = true;
    bool armed = true;
    bool stop_on_error = false;
};

ButtonSpec button_spec(std::string_view label, ButtonVariant variant) {
    ButtonSpec s;
    s.label = label;
    s.variant = variant;
    return s;
}

// The page behind the dialog: two rows of cards with a few fields each.
void draw_behind(Ui& ui, PageContext& page, DialogState& state) {
    const Theme& t = page.theme();
    ui.horizontal([&](Ui& row) {
        row.label(tr(row, "tree.title"), heading_font(16.5f, row), t.text, false);
        ButtonSpec open = button_spec(tr(row, "action.open_dialog"), ButtonVariant::Primary);
        open.leading_icon = IconKind::Zap;
        // The flag is set while the page is drawn, and draw_dialog_page tests it afterwards, so a
        // click brings the dialog back in the same pass.
        if (button(open, row).clicked[0]) state.open = true;
    });
    const std::array<const char*, 3> cards = {"card.first", "card.second", "card.third"};
    ui.horizontal_top([&](Ui& row) {
        for (size_t i = 0; i < cards.size(); ++i) {
            CardSpec s;
            s.title = tr(row, cards[i]);
            s.icon = IconKind::ListTree;
            s.max_width = 380.0f;
            s.size = CardSize::Small;
            Response r = card(row, s, [&](Ui& b) {
                kv_row(b, tr(b, "field.name"), "CDC ACM Serial", false, true);
                kv_row(b, tr(b, "field.id"), "1209:0001", true, true);
                kv_row(b, tr(b, "field.speed"), "High (480 Mbit/s)", false, true);
                kv_row(b, tr(b, "field.kind"), "0x02 CDC", true, false);
            });
            // The title is optional in the spec, so it is dereferenced here; that is valid because
            // the loop sets it for each card. The index makes the names behind.card.0 to
            // behind.card.2, which therefore depend on the order of the array.
            page.entry("behind.card." + std::to_string(i), EntryKind::Graphic, r.rect, *s.title);
        }
    });
}

void draw_body(Ui& body, PageContext& page, DialogState& state) {
    const Theme& t = page.theme();
    body.label(tr(body, "dialog.section_one"), FontId::proportional(11.0f), t.text_muted, false);
    Response enable = checkbox({state.armed, tr(body, "option.enable"), true}, body);
    page.entry("dialog.checkbox", EntryKind::Graphic, enable.rect);
    checkbox({state.stop_on_error, tr(body, "option.stop_on_error"), true}, body);
    divider(body);
    body.label(tr(body, "dialog.section_two"), FontId::proportional(11.0f), t.text_muted, false);
    const std::array<std::pair<const char*, const char*>, 4> fields = {{
        {"field.address_hint", "0x81 IN"},
        {"field.text", "AT+RST"},
        {"field.bytes", "a5 5a ff"},
        {"field.count", "5000"},
    }};
    // Three rounds over four fields give twelve rows. Round 0 passes the Filter icon and the hint
    // text; rounds 1 and 2 pass kNoIcon and an empty description, so both row forms appear.
    for (int round = 0; round < 3; ++round)
        for (const auto& field : fields) {
            const auto& key = field.first;     // lambdas below use them; clang 14 cannot
            const auto& value = field.second;  // capture a structured binding
            // The scope is there for its response: its rectangle encloses the whole settings row,
            // including the badge that the inner lambda adds.
            Response r =
                body.scope([&](Ui& s) {
                        settings_row(s, t, round == 0 ? IconKind::Filter : kNoIcon, tr(s, key),
                                     round == 0 ? tr(s, "dialog.hint") : std::string_view(),
                                     [&](Ui& c) {
                                         badge({value, Tone::Accent}, c);
                                     });
                    })
                    .response;
            // This compares pointers, not characters. It works because key refers to an element of
            // fields itself, so for the first field both sides are the same pointer. With the
            // round test, one of the twelve rows is recorded.
            if (round == 0 && key == fields[0].first)
                page.entry("dialog.first-row", EntryKind::Graphic, r.rect);
        }
}

}  // namespace

void draw_dialog_page(Ui& ui, PageContext& page) {
    // A reference into the context's memory, not a copy: the open button, the footer and the modal
    // result all write through it, and that is how a change reaches the next pass.
    DialogState& state =
        ui.ctx().memory().get_temp_or_insert(Id::make("gallery-dialog"), DialogState{});
    // The page has to come before the test below, since its button can set the flag. While the
    // dialog is closed the function returns early and no "dialog." entries are recorded.
    draw_behind(ui, page, state);
    if (!state.open) return;

    ModalSpec spec;
    spec.id = Id::make("gallery-trigger");
    spec.title = tr(ui, "dialog.title");
    spec.subtitle = tr(ui, "dialog.subtitle");
    spec.close_label = tr(ui, "action.close");
    spec.width = 520.0f;
    spec.max_height = 560.0f;
    spec.icon = IconKind::Zap;
    spec.icon_tone = Tone::Warning;
    spec.measure_first = true;
    ModalResult<void> r = modal(
        ui.ctx(), spec, [&](Ui& body) { draw_body(body, page, state); },
        [&](Ui& footer) {
            // A right-to-left layout puts the first button added at the right edge. Apply
            // therefore ends up rightmost, Cancel to its left and Reset leftmost, the reverse of
            // reading order.
            footer.with_layout(Layout::right_to_left(Align::Center), [&](Ui& row) {
                Response apply =
                    button(button_spec(tr(row, "action.apply"), ButtonVariant::Primary), row);
                Response cancel =
                    button(button_spec(tr(row, "action.cancel"), ButtonVariant::Secondary), row);
                Response reset =
                    button(button_spec(tr(row, "action.reset"), ButtonVariant::Ghost), row);
                page.entry("dialog.apply", EntryKind::Graphic, apply.rect);
                page.entry("dialog.cancel", EntryKind::Graphic, cancel.rect);
                page.entry("dialog.reset", EntryKind::Graphic, reset.rect);
                // Apply and Cancel have the same effect here. The modal is already being drawn at
                // this point, so clearing the flag removes it from the next pass on.
                if (apply.clicked[0] || cancel.clicked[0]) state.open = false;
            });
        });
    page.entry("dialog.panel", EntryKind::Graphic, r.panel_rect, spec.title);
    // The ways of closing that the modal handles itself are reported in its result and end in the
    // same flag as the footer buttons.
    if (r.closed) state.open = false;
}

}  // namespace quarn::gallery
