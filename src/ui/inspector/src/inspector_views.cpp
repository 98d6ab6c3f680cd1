// The hex, code and notes views of the inspector and the header's action row.
#include <algorithm>
#include <string>

#include "domain/repro.hpp"
#include "domain/workspace.hpp"
#include "domain/workspace_ops.hpp"
#include "quarn/components/button.hpp"
#include "quarn/components/segmented_control.hpp"
#include "quarn/components/text_field.hpp"
#include "quarn/i18n/catalog.hpp"
#include "quarn/icons/icons.hpp"
#include "quarn/theme/theme.hpp"
#include "ui/inspector/inspector.hpp"
#include "usb/helpers.hpp"

namespace korvane::inspector {

using quarn::Align;
using quarn::FontId;
using quarn::Layout;
using quarn::Margin;
using quarn::Ui;

// Covers the whole payload, not just the part the dump shows. The bytes 1 and 2 give "const
// uint8_t payload[2] = { 0x01, 0x02 };". The hex view offers this text only for a payload that is
// not empty.
std::string c_array_text(std::span<const std::uint8_t> payload) {
    std::string items;
    const std::vector<std::string> literals = format_hex_byte_literals(payload);
    for (std::size_t i = 0; i < literals.size(); ++i) {
        if (i > 0) items += ", ";
        items += literals[i];
    }
    return "const uint8_t payload[" + std::to_string(payload.size()) + "] = { " + items + " };";
}

std::string hex_view_dump(std::span<const std::uint8_t> payload) {
    // Asking a span for more bytes than it holds is undefined, hence the minimum. A payload of
    // 5,000 bytes is dumped up to 4,096; one of 10 bytes is dumped whole.
    return format_hex_dump(payload.first(std::min(payload.size(), kHexDumpBytes)));
}

namespace {

// The dump of the last pass, kept while the bytes it shows stay the same (comparing 4 KiB
// costs far less than formatting them).
const std::string& cached_dump(std::span<const std::uint8_t> payload) {
    // A copy of the bytes rather than the span, because the next pass may bring a span over other
    // memory and the old one may be gone by then.
    static std::vector<std::uint8_t> shown;  // UI thread only
    static std::string dump;
    // Needed for the first call: an empty payload would equal the still empty copy, and the dump
    // would be returned without ever having been built.
    static bool valid = false;
    const auto head = payload.first(std::min(payload.size(), kHexDumpBytes));
    // The form with both end iterators compares the lengths as well, so a payload that merely
    // begins with the shown bytes is not taken for the same one. Changes after the first 4,096
    // bytes do not matter, as the dump does not contain them.
    if (!valid || !std::equal(head.begin(), head.end(), shown.begin(), shown.end())) {
        shown.assign(head.begin(), head.end());
        dump = hex_view_dump(payload);
        valid = true;
    }
    // The reference points to the one shared string, which the next call with other bytes
    // overwrites, so it should be used up within the pass.
    return dump;
}

// The snippet of the last pass, kept while what the snippet reads of the transaction, the
// quoted bytes, the device and the language stay the same.
const std::string& cached_snippet(const TransactionView& transaction,
                                  std::span<const std::uint8_t> payload,
                                  const UsbDeviceSummary* device, ReproLanguage language) {
    struct Key {
        ReproTransaction transaction;
        std::vector<std::uint8_t> quoted;
        // Kept apart from the quoted bytes because two payloads can agree in those and still
        // differ in length, and the generator is given the whole payload.
        std::size_t payload_size = 0;
        std::optional<UsbDeviceSummary> device;
        ReproLanguage language = ReproLanguage::Python;
        bool operator==(const Key&) const = default;
    };
    static std::optional<Key> key;  // UI thread only
    static std::string snippet;
    const ReproTransaction facts = repro_transaction(transaction);
    const auto quoted = payload.first(std::min(payload.size(), kReproPayloadBytes));
    // The order matters: the presence of a device is compared before the stored one is
    // dereferenced, and the key itself is tested first of all. The cheap comparisons come before
    // those of whole structures.
    const bool same =
        key && key->language == language && key->payload_size == payload.size() &&
        std::equal(quoted.begin(), quoted.end(), key->quoted.begin(), key->quoted.end()) &&
        key->device.has_value() == (device != nullptr) &&
        (device == nullptr || *key->device == *device) && key->transaction == facts;
    if (!same) {
        // Every part is copied into the key, the device included, so nothing in it points into a
        // workspace that may have changed by the next pass. Anything new that the generator reads
        // must be added here and to the comparison, or an old snippet stays on screen.
        key = Key{facts,
                  {quoted.begin(), quoted.end()},
                  payload.size(),
                  device ? std::optional<UsbDeviceSummary>(*device) : std::nullopt,
                  language};
        snippet = generate_reproducer(facts, payload, device, language);
    }
    return snippet;
}

void text_block(Ui& ui, const std::string& text, quarn::Color32 colour) {
    // The block fills the frame and asks for at least 240 in a narrower region.
    ui.set_min_width(std::max(ui.available_width(), 240.0f));
    ui.label(text, FontId::monospace(11.0f), colour, false);
}

quarn::ButtonSpec small_button(std::string_view label, quarn::IconKind icon,
                               quarn::ButtonVariant variant) {
    quarn::ButtonSpec spec;
    spec.label = label;
    spec.leading_icon = icon;
    spec.variant = variant;
    spec.size = quarn::ButtonSize::Small;  // 24 px
    // Lets the button be as narrow as its icon and label, so several fit in one header row.
    spec.min_width = 0.0f;
    return spec;
}

}  // namespace

// ---- hex ----------------------------------------------------------------------------------

void draw_hex_view(Ui& ui, const ViewPass& pass, std::span<const std::uint8_t> payload) {
    const quarn::Theme& theme = pass.theme;
    const quarn::Catalog& catalog = pass.catalog;
    // The full payload size, which can be larger than the number of bytes the dump shows.
    const std::string count = std::to_string(payload.size());
    const std::string count_text =
        quarn::format_text(catalog, "inspector.bytes_captured", {{"count", count}});
    ui.horizontal([&](Ui& row) {
        row.label(count_text, FontId::proportional(11.5f), theme.text_muted, false);
        // Leaves only the row lambda: the count stays visible without copy buttons, and the
        // message for an empty payload is drawn further down.
        if (payload.empty()) return;
        if (quarn::button(small_button(quarn::lookup_text(catalog, "inspector.copy_hex"),
                                       quarn::IconKind::Copy, quarn::ButtonVariant::Ghost),
                          row)
                .primary_clicked()) {
            // The text is formatted only on a click and covers the whole payload. The view does
            // not touch the clipboard itself but hands the text over as an action.
            pass.actions.push_back(action::CopyText{"Hex bytes", format_hex_bytes(payload)});
        }
        if (quarn::button(small_button(quarn::lookup_text(catalog, "inspector.copy_c"),
                                       quarn::IconKind::Code, quarn::ButtonVariant::Ghost),
                          row)
                .primary_clicked()) {
            pass.actions.push_back(action::CopyText{"C byte array", c_array_text(payload)});
        }
    });
    ui.add_space(6.0f);
    if (payload.empty()) {
        ui.label(quarn::lookup_text(catalog, "inspector.zero_payload"), std::nullopt,
                 theme.text_muted, true);
        return;
    }
    const std::string& dump = cached_dump(payload);
    quarn::Frame{}
        .with_stroke(quarn::Stroke(1.0f, theme.border))
        .with_fill(theme.background)
        .with_inner_margin(Margin::same(8.0f))
        .with_corner_radius(quarn::CornerRadius::same(6))
        .show(ui, [&](Ui& block) { text_block(block, dump, theme.text); });
}

// ---- code ---------------------------------------------------------------------------------

void draw_code_view(Ui& ui, const ViewPass& pass, const std::optional<TransactionView>& transaction,
                    std::span<const std::uint8_t> payload) {
    // A raw row without a transaction has nothing to generate code from, so the body stays blank.
    if (!transaction) return;
    ShellState& draft = pass.draft;
    const quarn::Theme& theme = pass.theme;
    const quarn::Catalog& catalog = pass.catalog;
    ui.horizontal([&](Ui& row) {
        static constexpr quarn::SegmentItem kItems[4] = {{.label = "pyusb"},
                                                         {.label = "Rust nusb"},
                                                         {.label = "C libusb"},
                                                         {.label = "Wireshark"}};
        // The segments in the order of the languages' values.
        std::size_t choice = static_cast<std::size_t>(draft.repro_language);
        const quarn::Response changed = quarn::segmented_control(
            quarn::SegmentedSpec{.id = quarn::Id::make("korvane-codegen-lang")}, row, choice,
            kItems);
        // The control changes the local choice in place, and comparing it with the draft filters
        // out a click on the active segment.
        if (changed.changed && choice != static_cast<std::size_t>(draft.repro_language)) {
            // The draft is changed at once, so the snippet further down already uses the new
            // language in this pass. The action then reports the choice, and the bound of 3 keeps
            // the cast within the four segments.
            draft.repro_language = static_cast<ReproLanguage>(std::min<std::size_t>(choice, 3));
            pass.actions.push_back(action::SetReproLanguage{draft.repro_language});
        }
        row.with_layout(Layout::right_to_left(Align::Center), [&](Ui& right) {
            if (quarn::button(small_button(quarn::lookup_text(catalog, "inspector.copy_code"),
                                           quarn::IconKind::Copy, quarn::ButtonVariant::Primary),
                              right)
                    .primary_clicked()) {
                // Carries the language only, not the text shown.
                pass.actions.push_back(action::CopySnippet{draft.repro_language});
            }
        });
    });
    ui.add_space(6.0f);
    // The same lookup the controller copies the snippet with, so the shown snippet is the
    // copied one.
    const UsbDeviceSummary* device = find_device_by_key(pass.workspace, transaction->device_key());
    // Drawn every pass but generated only when its inputs change. The reference is used up by the
    // block below, before another call could replace the string.
    const std::string& snippet =
        cached_snippet(*transaction, payload, device, draft.repro_language);
    quarn::Frame{}
        .with_stroke(quarn::Stroke(1.0f, theme.border))
        .with_fill(theme.background)
        .with_inner_margin(Margin::same(10.0f))
        .with_corner_radius(quarn::CornerRadius::same(6))
        .show(ui, [&](Ui& block) { text_block(block, snippet, theme.accent_strong); });
}

// ---- notes --------------------------------------------------------------------------------

void draw_notes_view(Ui& ui, const ViewPass& pass,
                     const std::optional<TransactionView>& transaction) {
    if (!transaction) return;
    ShellState& draft = pass.draft;
    const quarn::Theme& theme = pass.theme;
    const quarn::Catalog& catalog = pass.catalog;
    const std::string primary = transaction->primary_packet_id();
    // The stored note is loaded only when another transaction is selected. Loading it every pass
    // would overwrite what the user is typing. Switching to another transaction replaces the
    // draft, including text that was not saved.
    if (draft.note_target_id != primary) {
        draft.note_target_id = primary;
        // The bookmark's text is a view into the document, so the draft takes its own copy to
        // edit.
        draft.note_draft = std::string(transaction_bookmark(pass.workspace, *transaction).text);
    }
    quarn::TextAreaSpec area;
    area.id = quarn::Id::make("korvane-note-area");
    // The area edits the draft directly through this pointer, so the text outlives the pass
    // without any state in the view.
    area.text = &draft.note_draft;
    area.placeholder = quarn::lookup_text(catalog, "inspector.note_placeholder");
    quarn::text_area(quarn::text_area_rows(area, 3), ui);
    ui.add_space(6.0f);
    std::string footer = "#";
    footer += std::to_string(transaction->seq());
    footer += " · ";
    footer += primary;
    ui.horizontal([&](Ui& row) {
        row.label(footer, FontId::monospace(10.5f), theme.text_muted, false);
        row.with_layout(Layout::right_to_left(Align::Center), [&](Ui& right) {
            if (quarn::button(
                    small_button(quarn::lookup_text(catalog, "inspector.save_note"),
                                 quarn::IconKind::Bookmark, quarn::ButtonVariant::Primary),
                    right)
                    .primary_clicked()) {
                // The note goes out under the primary packet id, one of the ids
                // transaction_bookmark matches, so a note stored under it is found again for this
                // transaction.
                pass.actions.push_back(action::SaveNote{primary, draft.note_draft});
            }
        });
    });
}

// ---- the action row --------------------------------------------------------------------------

void draw_inspector_actions(Ui& ui, const ViewPass& pass, const TransactionView& transaction,
                            const BookmarkState& bookmark) {
    const quarn::Catalog& catalog = pass.catalog;
    // Only the horizontal spacing is tightened; the vertical one keeps its value.
    ui.set_item_spacing({5.0f, ui.item_spacing().y});
    // The code tab has a copy button of its own, so this one appears on the other three tabs only.
    if (pass.workspace.inspector_tab != InspectorTab::Codegen) {
        if (quarn::button(small_button(quarn::lookup_text(catalog, "inspector.copy_code"),
                                       quarn::IconKind::Code, quarn::ButtonVariant::Ghost),
                          ui)
                .primary_clicked()) {
            // Uses the language last chosen in the code tab, even though the snippet is not on
            // screen here.
            pass.actions.push_back(action::CopySnippet{pass.draft.repro_language});
        }
    }
    if (quarn::button(small_button(quarn::lookup_text(catalog, "inspector.filter_ep"),
                                   quarn::IconKind::Filter, quarn::ButtonVariant::Ghost),
                      ui)
            .primary_clicked()) {
        pass.actions.push_back(action::FilterEndpoint{transaction.endpoint_label()});
    }
    quarn::ButtonSpec mark =
        small_button(quarn::lookup_text(catalog, bookmark.bookmarked ? "inspector.bookmarked"
                                                                     : "inspector.bookmark"),
                     quarn::IconKind::Bookmark, quarn::ButtonVariant::Ghost);
    // The selected look and the changed label both follow the same flag, which is read from the
    // document on each pass.
    mark.selected = bookmark.bookmarked;
    if (quarn::button(mark, ui).primary_clicked()) {
        // Sends the note as stored in the document, not the draft from the notes tab, so unsaved
        // typing is not included. Without a bookmark the text is empty; with one, the existing
        // words are sent along rather than a blank.
        pass.actions.push_back(
            action::SaveNote{transaction.primary_packet_id(), std::string(bookmark.text)});
    }
}

}  // namespace korvane::inspector
