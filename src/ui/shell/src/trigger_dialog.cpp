/*
 * Draws the trigger dialog over the drafts in ShellState and checks them before they leave as an
 * action. On each draw the modal runs the body, which edits the drafts in place, and the footer,
 * which only notes clicks in a TriggerOutcome; draw_trigger_dialog acts on those notes after the
 * modal returns. A refused Apply leaves its message in the drafts, which keeps the dialog open and
 * makes the body check again on each draw until the values pass. The drafts have to be loaded
 * before the dialog is shown, as nothing here reads the applied trigger.
 */
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "quarn/components/badge.hpp"
#include "quarn/components/button.hpp"
#include "quarn/components/checkbox.hpp"
#include "quarn/components/modal.hpp"
#include "quarn/components/text_field.hpp"
#include "quarn/i18n/language.hpp"
#include "quarn/theme/theme.hpp"
#include "ui/shell/dialogs.hpp"

namespace korvane::shell {

namespace {

quarn::Frame card(quarn::Color32 fill, quarn::Color32 border, quarn::Margin margin) {
    return quarn::Frame::none()
        .with_fill(fill)
        .with_stroke(quarn::Stroke(1.0f, border))
        .with_corner_radius(quarn::CornerRadius::same(8))
        .with_inner_margin(margin);
}

// Draws a caption above a text field in a column of the given width. Callers pass a different `id`
// for each field, which keeps the fields apart from one another.
void field(quarn::Ui& ui, const quarn::Catalog& cat, float width, std::string_view caption_key,
           std::string_view placeholder_key, std::string_view id, std::string& draft,
           const quarn::Theme& theme) {
    ui.allocate_ui_with_layout(
        {width, 50.0f}, quarn::Layout::top_down(quarn::Align::Min), [&](quarn::Ui& col) {
            col.set_item_spacing({col.item_spacing().x, 4.0f});
            const std::string_view caption = quarn::lookup_text(cat, caption_key);
            col.label(caption, quarn::FontId::proportional(11.0f), theme.text_muted, false);
            quarn::TextFieldSpec spec;
            // The lower bound guards against very narrow columns. The widths from trigger_columns
            // never fall below 155, so they pass through unchanged.
            spec.width = std::max(width, 64.0f);
            spec.id = quarn::Id::make(id);
            // The field edits the caller's string through this pointer, so there is no result to
            // copy back.
            spec.text = &draft;
            spec.placeholder = quarn::lookup_text(cat, placeholder_key);
            spec.reveal_label = "Show secret";
            spec.hide_label = "Hide secret";
            spec.label = caption;
            quarn::text_field(spec, col);
        });
}

// Gives a view into the caller's text, valid only as long as that text is neither changed nor
// destroyed. Text made of blanks alone comes back empty.
std::string_view trimmed_draft(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    // Emptiness is tested first, because front() and back() must not be called on an empty view.
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool all_of_digits(std::string_view text, bool hex) {
    // Without the first test an empty text would pass, since std::all_of is true for an empty
    // range.
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
        return (c >= '0' && c <= '9') ||
               (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    });
}

bool same_word(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal reads as many characters from
    // `b` as `a` has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values other than EOF, which a plain char
               // can hold, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The forms a live record's endpoint can equal: "0x" and two hex digits, that
// and a direction word, or the address in decimal without leading zeros.
bool is_trigger_endpoint(std::string_view text) {
    // Text of decimal digits alone is settled in this branch: "0" and "129" pass, "007" fails on
    // its leading zero and "256" on its value.
    if (all_of_digits(text, false)) {
        if (text.size() > 1 && text.front() == '0') return false;
        // The length is tested before the conversion, so std::stoi sees three digits at most and
        // cannot throw for a number out of range.
        return text.size() <= 3 && std::stoi(std::string(text)) <= 255;
    }
    // The length test has to stay first, as the indexing and the substr rely on it. "0x8" is too
    // short, while "0X8a" passes since either case is accepted.
    if (text.size() < 4 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') ||
        !all_of_digits(text.substr(2, 2), true))
        return false;
    if (text.size() == 4) return true;
    // Exactly one space is allowed. "0x81 in" passes; with two spaces the word would be " in" and
    // fail, and with nothing after the space it is empty and fails too.
    if (text[4] != ' ') return false;
    const std::string_view word = text.substr(5);
    return same_word(word, "in") || same_word(word, "out") || word == "?";
}

// Digits with an optional leading "+", within 64 bits.
bool is_trigger_count(std::string_view text) {
    // std::from_chars takes no leading "+", so it is removed here. Only one goes: "+5" passes,
    // "++5" fails the digit test, and a lone "+" leaves nothing and fails as well.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (!all_of_digits(text, false)) return false;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Only digits get this far, so what can still fail is the range: 18446744073709551615 passes
    // and the next number up does not. Zero passes.
    return ec == std::errc{} && end == text.data() + text.size();
}

// Asks for a single hex digit anywhere and leaves the other characters alone, so "81 06" passes
// and "--" does not.
bool has_hex_digit(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

}  // namespace

// Gives the message for the first draft that fails, in the order endpoint, limit, hex, or an empty
// string when all of them pass. Blank drafts count as not filled in and pass. The text filter is
// not checked at all. The messages quote the trimmed value, and the drafts themselves are left as
// typed.
std::string trigger_draft_refusal(const ShellState& draft, const quarn::Catalog& cat) {
    const std::string_view endpoint = trimmed_draft(draft.trigger_endpoint);
    if (!endpoint.empty() && !is_trigger_endpoint(endpoint)) {
        return quarn::format_text(cat, "trigger.bad_endpoint", {{"value", std::string(endpoint)}});
    }
    const std::string_view limit = trimmed_draft(draft.trigger_limit);
    if (!limit.empty() && !is_trigger_count(limit)) {
        return quarn::format_text(cat, "trigger.bad_limit", {{"value", std::string(limit)}});
    }
    const std::string_view hex = trimmed_draft(draft.trigger_hex);
    if (!hex.empty() && !has_hex_digit(hex)) {
        return quarn::format_text(cat, "trigger.bad_hex", {{"value", std::string(hex)}});
    }
    return {};
}

// Splits the width into two columns with a gap of 10 between them. The left one is rounded down
// and the right one takes the rest, so nothing is lost: 497 gives 243 and 244, which with the gap
// make 497 again.
TriggerColumns trigger_columns(float available_width) {
    const float gap = 10.0f;
    // Widths under 320 are treated as 320, so a column is never narrower than (320 - 10) / 2 =
    // 155, even if the pair then exceeds the space.
    const float total = std::max(available_width, 320.0f) - gap;
    const float left = std::floor(total * 0.5f);
    return {left, total - left};
}

void draw_trigger_dialog_body(quarn::Ui& ui, const ViewPass& pass) {
    ShellState& draft = pass.draft;
    const quarn::Catalog& cat = pass.catalog;
    const quarn::Theme& theme = pass.theme;
    ui.set_item_spacing({ui.item_spacing().x, 10.0f});
    // Chosen before the checkbox inside the card has run, so a click tints the card on the next
    // draw. The badge and the stripe read the flag afterwards and change at once.
    const quarn::Color32 enable_fill =
        draft.trigger_enabled ? theme.success.linear_multiply(0.08f) : theme.surface;
    auto enable =
        card(enable_fill, theme.border, quarn::Margin{14.0f, 12.0f, 10.0f, 10.0f})
            .show(ui, [&](quarn::Ui& c) {
                // Stretches the card to the full width, which otherwise would follow its content.
                c.set_min_width(c.available_width());
                c.with_layout(
                    quarn::Layout::left_to_right(quarn::Align::Center), [&](quarn::Ui& row) {
                        quarn::checkbox(
                            {draft.trigger_enabled, quarn::lookup_text(cat, "trigger.enable")},
                            row);
                        row.with_layout(quarn::Layout::right_to_left(quarn::Align::Center),
                                        [&](quarn::Ui& right) {
                                            quarn::badge(
                                                {quarn::lookup_text(cat, draft.trigger_enabled
                                                                             ? "trigger.armed"
                                                                             : "trigger.standby"),
                                                 draft.trigger_enabled ? quarn::Tone::Success
                                                                       : quarn::Tone::Neutral},
                                                right);
                                        });
                    });
            });
    const quarn::Rect r = enable.response.rect;
    // Painted after the card, because it needs the card's final rectangle and has to lie on top of
    // the fill. It is 3.5 wide and stops 2 short of each end: a card from 100 to 140 gets a stripe
    // from 102 to 138.
    ui.painter().rect_filled(
        quarn::Rect{{r.min.x, r.min.y + 2.0f}, {r.min.x + 3.5f, r.max.y - 2.0f}},
        quarn::CornerRadius::same(2), draft.trigger_enabled ? theme.success : theme.border);

    card(theme.surface, theme.border, quarn::Margin{12.0f, 12.0f, 10.0f, 10.0f})
        .show(ui, [&](quarn::Ui& c) {
            c.set_min_width(c.available_width());
            c.set_item_spacing({c.item_spacing().x, 5.0f});
            c.label(quarn::lookup_text(cat, "trigger.section_event"),
                    quarn::FontId::proportional(10.0f), theme.text_muted, false);
            quarn::checkbox(
                {draft.trigger_status_error, quarn::lookup_text(cat, "trigger.status_err")}, c);
            c.label(quarn::lookup_text(cat, "trigger.status_hint"),
                    quarn::FontId::proportional(11.0f), theme.text_muted, true);
        });

    card(theme.surface, theme.border, quarn::Margin{12.0f, 12.0f, 10.0f, 10.0f})
        .show(ui, [&](quarn::Ui& c) {
            c.set_min_width(c.available_width());
            c.set_item_spacing({c.item_spacing().x, 8.0f});
            c.label(quarn::lookup_text(cat, "trigger.section_filters"),
                    quarn::FontId::proportional(10.0f), theme.text_muted, false);
            // Measured inside the card, so the card's margins are already taken off.
            const TriggerColumns cols = trigger_columns(c.available_width());
            c.horizontal([&](quarn::Ui& row) {
                // This spacing has to equal the gap in trigger_columns, here and in the second
                // row, or the two fields no longer fill the width exactly.
                row.set_item_spacing({10.0f, row.item_spacing().y});
                field(row, cat, cols.left, "trigger.endpoint", "trigger.endpoint_ph",
                      "korvane-trig-ep", draft.trigger_endpoint, theme);
                field(row, cat, cols.right, "trigger.limit", "trigger.limit_ph", "korvane-trig-lim",
                      draft.trigger_limit, theme);
            });
            // Uses the same column widths as the row above, which keeps the fields of both rows
            // aligned.
            c.horizontal([&](quarn::Ui& row) {
                row.set_item_spacing({10.0f, row.item_spacing().y});
                field(row, cat, cols.left, "trigger.ascii", "trigger.ascii_ph", "korvane-trig-txt",
                      draft.trigger_text, theme);
                field(row, cat, cols.right, "trigger.hex", "trigger.hex_ph", "korvane-trig-hex",
                      draft.trigger_hex, theme);
            });
            // A refused Apply says why until the values are sound again.
            if (!draft.trigger_refusal.empty()) {
                // Comes after the four fields, so it judges what was typed in this very draw. With
                // a bad endpoint and a bad limit, mending the endpoint changes the message to the
                // one about the limit.
                draft.trigger_refusal = trigger_draft_refusal(draft, cat);
            }
            // Tested a second time because the check above may just have emptied the text.
            if (!draft.trigger_refusal.empty()) {
                c.label(draft.trigger_refusal, quarn::FontId::proportional(11.5f), theme.danger,
                        true);
            }
        });
}

// Changes neither drafts nor actions; it only raises flags in `outcome` for draw_trigger_dialog to
// act on.
void draw_trigger_dialog_footer(quarn::Ui& ui, const ViewPass& pass, TriggerOutcome& outcome) {
    const quarn::Catalog& cat = pass.catalog;
    ui.with_layout(quarn::Layout::left_to_right(quarn::Align::Center), [&](quarn::Ui& row) {
        quarn::ButtonSpec reset;
        reset.label = quarn::lookup_text(cat, "trigger.reset");
        reset.variant = quarn::ButtonVariant::Ghost;
        reset.size = quarn::ButtonSize::Small;
        reset.leading_icon = quarn::IconKind::Refresh;
        if (quarn::button(reset, row).primary_clicked()) outcome.reset = true;
        // Filled from the right edge, so Apply, drawn first, is outermost and Cancel stands to its
        // left.
        row.with_layout(quarn::Layout::right_to_left(quarn::Align::Center), [&](quarn::Ui& right) {
            right.set_item_spacing({6.0f, right.item_spacing().y});
            quarn::ButtonSpec apply;
            apply.label = quarn::lookup_text(cat, "trigger.apply");
            apply.variant = quarn::ButtonVariant::Primary;
            apply.size = quarn::ButtonSize::Small;
            apply.leading_icon = quarn::IconKind::Check;
            if (quarn::button(apply, right).primary_clicked()) outcome.apply = true;
            quarn::ButtonSpec cancel;
            cancel.label = quarn::lookup_text(cat, "trigger.cancel");
            cancel.variant = quarn::ButtonVariant::Ghost;
            cancel.size = quarn::ButtonSize::Small;
            if (quarn::button(cancel, right).primary_clicked()) outcome.cancel = true;
        });
    });
}

void draw_trigger_dialog(quarn::Ui& ui, const ViewPass& pass) {
    quarn::Context& ctx = ui.ctx();
    ShellState& draft = pass.draft;
    const quarn::Catalog& cat = pass.catalog;
    quarn::ModalSpec spec;
    spec.id = quarn::Id::make("korvane-trigger");
    spec.title = quarn::lookup_text(cat, "trigger.title");
    spec.subtitle = quarn::lookup_text(cat, "trigger.subtitle");
    spec.close_label = "Close";  // the same word in every language
    spec.width = 520.0f;
    // Made anew for each draw, so a click is acted on once. The footer callback holds it by
    // reference and has filled it by the time the modal returns.
    TriggerOutcome outcome;
    const auto result = quarn::modal(
        ctx, spec, [&](quarn::Ui& body) { draw_trigger_dialog_body(body, pass); },
        [&](quarn::Ui& footer) { draw_trigger_dialog_footer(footer, pass, outcome); });
    // Reset touches the drafts alone: no action is queued, the dialog stays open and the applied
    // trigger stands until Apply.
    if (outcome.reset) {
        draft.trigger_enabled = false;
        // Reset does not clear everything: the status condition goes back to ticked.
        draft.trigger_status_error = true;
        draft.trigger_endpoint.clear();
        draft.trigger_text.clear();
        draft.trigger_hex.clear();
        draft.trigger_limit.clear();
        draft.trigger_refusal.clear();
    } else if (outcome.apply) {
        // Values the capture could not use are refused with a word, the dialog kept open.
        draft.trigger_refusal = trigger_draft_refusal(draft, cat);
        // Returning here leaves both the action queue and the open dialog as they were.
        if (!draft.trigger_refusal.empty()) return;
        // The strings go out as typed, including blanks at the ends that the check trimmed only
        // for itself. Turning them into filters is left to the handler of the action.
        pass.actions.emplace_back(action::ApplyTrigger{
            draft.trigger_endpoint, draft.trigger_text, draft.trigger_hex, draft.trigger_limit,
            draft.trigger_enabled, draft.trigger_status_error});
        draft.dialog = ShellDialog::None;
    } else if (outcome.cancel || result.closed) {
        // The drafts are not restored here; the toolbar loads them afresh at the next opening.
        draft.dialog = ShellDialog::None;
    }
}

}  // namespace korvane::shell
