// The inspector's frame (selection, header, body, empty state) and the decoded view.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "app/core/trace_palette.hpp"
#include "domain/inspector.hpp"
#include "domain/workspace.hpp"
#include "quarn/components/badge.hpp"
#include "quarn/components/kv_row.hpp"
#include "quarn/components/tabs.hpp"
#include "quarn/components/text_line.hpp"
#include "quarn/containers.hpp"
#include "quarn/i18n/catalog.hpp"
#include "quarn/theme/theme.hpp"
#include "ui/inspector/inspector.hpp"
#include "usb/helpers.hpp"
#include "usb/setup.hpp"

namespace korvane::inspector {

using quarn::Align;
using quarn::Color32;
using quarn::FontId;
using quarn::Layout;
using quarn::Margin;
using quarn::Ui;

// ---- selection ------------------------------------------------------------------------------

InspectorSelection resolve_inspector_selection(const SessionWorkspace& workspace) {
    // The row and the transaction are resolved independently, so one can be set without the other
    // and readers must test the optional they use.
    InspectorSelection sel;
    sel.mode = workspace.settings.trace_view_mode;
    // A borrowed pointer into the workspace. The selection is built anew for each pass and must
    // not be kept past it, because the table can change between passes.
    sel.rows = &workspace.transfers;
    if (workspace.selected_packet_id) {
        sel.row = find_transfer_row(workspace, *workspace.selected_packet_id);
    }
    if (workspace.selected_transaction_seq) {
        sel.transaction = find_transaction_by_seq(workspace, *workspace.selected_transaction_seq);
    }
    // With nothing resolved the payload stays an empty span, which the hex view handles as zero
    // captured bytes.
    if (sel.row || sel.transaction) {
        sel.payload = selected_payload_bytes(workspace);
    }
    return sel;
}

// Scans the annotations in document order, so the first match wins when several notes name packets
// of the same transaction. The cost grows with the number of annotations.
BookmarkState transaction_bookmark(const SessionWorkspace& workspace,
                                   const TransactionView& transaction) {
    // The primary row is the first row or the completion: names_packet covers all three ids.
    for (const SessionAnnotation& note : workspace.document.annotations) {
        // The returned text is only a view of the annotation's own text. A caller that keeps it
        // beyond the pass has to copy it, as draw_notes_view does for its draft.
        if (transaction.names_packet(note.target_id)) return BookmarkState{true, note.text};
    }
    // The flag tells "no bookmark" apart from a bookmark with an empty note, since the text is
    // empty in both cases.
    return {};
}

// The mode alone decides which half of the selection is named: raw mode looks only at the row and
// paired mode only at the transaction. A selection of the other kind gives no badge.
std::optional<SelectionBadge> selection_badge(const InspectorSelection& sel) {
    if (sel.mode == TraceViewMode::RawUrbs) {
        if (!sel.row || sel.rows == nullptr) return std::nullopt;
        std::string text = "URB ";
        text += sel.rows->urb_id(*sel.row);
        text += " · ";
        text += sel.rows->endpoint_label(*sel.row);
        return SelectionBadge{std::move(text), 1};
    }
    if (!sel.transaction) return std::nullopt;
    std::string text = "#";
    text += std::to_string(sel.transaction->seq());
    text += " · ";
    text += sel.transaction->endpoint_label();
    // draw_inspector_panel turns 4 into the danger tone and any other value into the accent tone,
    // so the two places must agree on the number.
    return SelectionBadge{std::move(text),
                          static_cast<std::uint8_t>(sel.transaction->is_error() ? 4 : 1)};
}

// ---- texts -------------------------------------------------------------------------------------

std::string status_text(std::int32_t status) {
    // The signed number stays beside the short code, so a status of -32 gives a text that ends in
    // "(-32)".
    const StatusExplanation explanation = explain_status(status);
    return std::string(explanation.code) + " (" + std::to_string(status) + ")";
}

// For 64 bytes moved of 512 asked for and 64 kept in the capture, the text is "64 actual / 512 req
// (64 cap)".
std::string length_text(std::uint64_t actual, std::uint64_t requested, std::uint64_t captured) {
    return std::to_string(actual) + " actual / " + std::to_string(requested) + " req (" +
           std::to_string(captured) + " cap)";
}

// A duration of 1500 gives "1.500 ms (1500 µs)". The exact count stands beside the rounded value,
// so no precision is lost to the reader.
std::string turnaround_text(std::uint64_t duration_us) {
    // The largest 64-bit value needs 51 bytes here: 21 for the milliseconds, 20 for the
    // microseconds and 10 for the fixed text, where µ takes two bytes in UTF-8. With the
    // terminator that still fits in 64.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f ms (%" PRIu64 " µs)",
                  static_cast<double>(duration_us) / 1000.0, duration_us);
    return buf;
}

DecodedColumns decoded_columns(float available_width) {
    // The 12 is the gap between the two columns and must match the item spacing set in
    // draw_decoded_view. A width under 360 counts as 360, so the columns never get narrower than
    // 167 and 181.
    const float w = std::max(available_width, 360.0f) - 12.0f;
    // Rounding down keeps the left column on a whole number, and the right one takes what remains,
    // so columns and gap add up to the full width. For 1380 available, w is 1368, the left column
    // 656 and the right one 712.
    const float left = std::floor(w * 0.48f);
    return {left, w - left};
}

namespace {

std::string endpoint_text(std::string_view label, TransferType type) {
    return std::string(label) + " (" + std::string(transfer_type_title(type)) + ")";
}

// A column card: framed, raised fill, a title and the caller's rows.
template <class F>
void column_card(Ui& ui, const quarn::Theme& theme, float column_width, std::string_view title,
                 Color32 title_colour, F&& rows) {
    quarn::Frame{}
        .with_stroke(quarn::Stroke(1.0f, theme.border))
        .with_fill(theme.surface_raised)
        .with_inner_margin(Margin{12, 12, 8, 8})
        .with_corner_radius(quarn::CornerRadius::same(8))
        .show(ui, [&](Ui& card) {
            // The 24 is the frame's left and right margin of 12 each. A column of 167 leaves 143
            // for the content, and the floor of 120 applies only to columns narrower than 144.
            const float inner = std::max(column_width - 24.0f, 120.0f);
            // The content is at least 104 high, which with the margins of 8 above and below makes
            // a card of 120. With these constants the floor of 40 never takes effect; it matters
            // only if the 120 or the margins change.
            card.set_min_size({inner, std::max(120.0f - 16.0f, 40.0f)});
            // Capping the width as well keeps long text from widening the card past its column,
            // and gives field_row a fixed width to measure its value against.
            card.set_max_width(inner);
            card.set_item_spacing({card.item_spacing().x, 2.0f});
            card.label(title, FontId::proportional(10.0f), title_colour, false);
            card.add_space(1.0f);
            rows(card);
        });
}

// The kit's key/value row with a value too long for the room the label leaves cut with "…",
// so the two never overlap; the whole value is the row's tooltip when cut.
void field_row(Ui& ui, std::string_view label, std::string_view value, bool monospace,
               bool divider) {
    quarn::Context& ctx = ui.ctx();
    constexpr float kSize = 12.5f;  // the kit's row text
    // The value has to be measured in the face it is drawn with, or the cut would fall in the
    // wrong place. So the monospace family of the current style replaces the default one when the
    // style defines it.
    quarn::FontFamily family = quarn::FontFamily::monospace();
    if (auto mono = ui.style().text_style_font(quarn::TextStyle::Monospace)) family = mono->family;
    const FontId font = monospace ? FontId{kSize, std::move(family)} : FontId::proportional(kSize);
    const float label_width = quarn::measure_text(ctx, label, FontId::proportional(kSize))->size.x;
    // Two item spacings are held back besides the label. With 300 available, a label of 80 and a
    // spacing of 8, the value gets 300 - 80 - 16 = 204.
    const float room = ui.available_width() - label_width - 2.0f * ui.item_spacing().x;
    const quarn::FittedText fitted = quarn::fit_text_with_ellipsis(ctx, value, font, room);
    // Read before the row is drawn, because drawing moves the cursor on and the row's top left
    // corner could no longer be asked for.
    const quarn::Rect before = ui.available_rect_before_wrap();
    quarn::kv_row(ui, label, fitted.galley->text, monospace, divider);
    // A value shown whole needs no tooltip, so no hover area is registered for it.
    if (!fitted.shortened) return;
    // The row spans from the position saved above down to the new bottom of the content, over the
    // full width, so hovering the label shows the tooltip too.
    const quarn::Rect row{before.min, {before.max.x, ui.min_rect().max.y}};
    // Keyed by the row's place too: two rows of one card may carry the same label.
    const auto place = static_cast<std::uint64_t>(std::max(before.min.y, 0.0f));
    // The tooltip takes the original value, not the fitted text. Only hovering is sensed, so the
    // area does not ask for clicks.
    ui.interact(row, ui.id().with("field-tip").with(label).with(place), quarn::Sense::hover())
        .on_hover_text(value);
}

// Shared by the setup card of a raw row and the setup part of a paired transaction's metadata
// card, so both show the same fields in the order the description lists them.
void setup_rows(Ui& ui, const UsbSetupPacket& setup) {
    const SetupDescription description = describe_setup_packet(setup);
    for (const auto& [label, value] : description.field_rows) {
        field_row(ui, label, value, true, false);
    }
}

// Draws without checking whether the status is an error; draw_decoded_view decides that before the
// call.
void status_callout(Ui& ui, const quarn::Theme& theme, const TracePalette& palette,
                    std::int32_t status) {
    const StatusExplanation explanation = explain_status(status);
    const Color32 c = palette.error;
    const auto response =
        quarn::Frame{}
            .with_stroke(quarn::Stroke(1.0f, c.gamma_multiply(0.35f)))
            .with_fill(c.linear_multiply(0.09f))
            .with_inner_margin(Margin{13, 10, 6, 6})
            .with_corner_radius(quarn::CornerRadius::same(7))
            .show(ui,
                  [&](Ui& inner) {
                      // Without a minimum width the frame would shrink to its message instead of
                      // spanning both columns below it.
                      inner.set_min_width(inner.available_width());
                      inner.horizontal([&](Ui& row) {
                          const std::string badge = status_text(status);
                          quarn::badge(quarn::BadgeSpec{badge, quarn::Tone::Danger}, row);
                          row.label(explanation.message, FontId::proportional(11.5f), c, true);
                      });
                  })
            .response;
    // The frame's height is known only after its content has been laid out, so the stripe on the
    // left edge is painted afterwards. It is 3 wide and stops 2 short of the top and bottom to
    // stay clear of the rounded corners; the left margin of 13 keeps the text off it.
    const quarn::Rect r = response.rect;
    ui.painter().rect_filled(
        quarn::Rect{{r.min.x, r.min.y + 2.0f}, {r.min.x + 3.0f, r.max.y - 2.0f}},
        quarn::CornerRadius::same(2), c);
    ui.add_space(7.0f);
    (void)theme;
}

}  // namespace

void draw_decoded_view(Ui& ui, const ViewPass& pass, const InspectorSelection& sel) {
    // Raw mode alone is not enough: when no row resolved but a transaction did, the view falls
    // back to the paired layout.
    const bool raw = sel.mode == TraceViewMode::RawUrbs && sel.row && sel.rows != nullptr;
    // Past this point a selection that is not raw has a transaction. The dereferences of
    // sel.transaction below rely on this.
    if (!raw && !sel.transaction) return;
    const SessionWorkspace& workspace = pass.workspace;
    const quarn::Theme& theme = pass.theme;
    const TracePalette& palette = pass.palette;
    const quarn::Catalog& catalog = pass.catalog;
    auto text = [&](std::string_view key) { return quarn::lookup_text(catalog, key); };

    // Only a paired transaction gets the callout. A raw row shows its status as a plain field in
    // the metadata card, error or not.
    if (!raw) {
        if (const auto status = sel.transaction->status();
            status && explain_status(*status).is_error)
            status_callout(ui, theme, palette, *status);
    }

    // Measured before the horizontal layout starts, because inside it the available width shrinks
    // once the first column has been placed.
    const DecodedColumns columns = decoded_columns(ui.available_width());
    ui.set_item_spacing({12.0f, ui.item_spacing().y});
    ui.with_layout(Layout::left_to_right(Align::Min), [&](Ui& row) {
        row.set_item_spacing({12.0f, row.item_spacing().y});
        auto column = [&](float width, auto&& body) {
            // The height of 0 lets a column grow with its card. Fixing the width inside keeps a
            // narrow card from pulling the right column to the left.
            row.allocate_ui_with_layout({width, 0.0f}, Layout::top_down(Align::Min), [&](Ui& col) {
                col.set_width(width);
                body(col);
            });
        };
        if (raw) {
            const TransferTable& rows = *sel.rows;
            const std::size_t i = *sel.row;
            const TransferRow& r = rows[i];
            column(columns.left, [&](Ui& col) {
                column_card(
                    col, theme, columns.left, text("inspector.metadata"), theme.text_muted,
                    [&](Ui& card) {
                        field_row(card, text("insp.kv_packet_id"), rows.id(i), true, false);
                        field_row(card, text("insp.kv_urb_id"), rows.urb_id(i), true, false);
                        field_row(card, text("insp.kv_event"), rows.event_type(i), true, false);
                        field_row(card, text("insp.kv_endpoint"),
                                  endpoint_text(rows.endpoint_label(i), r.transfer_type()), true,
                                  false);
                        // An unknown length is stated in words, because printed numbers would read
                        // as measured ones.
                        field_row(card, text("insp.kv_length"),
                                  usbpcap_length_not_known(rows, i)
                                      ? std::string(text("insp.length_not_known"))
                                      : length_text(rows.actual_length(i), rows.requested_length(i),
                                                    rows.captured_length(i)),
                                  true, false);
                        // The row is left out when there is no status. Showing 0 instead would be
                        // misleading, since 0 is a status value of its own.
                        if (const auto status = r.status()) {
                            field_row(card, text("insp.kv_status"), status_text(*status), true,
                                      false);
                        }
                    });
            });
            column(columns.right, [&](Ui& col) {
                // The right card depends on the row: the decoded fields when it carries a setup
                // packet, else a hex preview of its payload or the text for an empty one.
                if (const auto setup = r.setup()) {
                    column_card(col, theme, columns.right, text("inspector.setup"),
                                theme.accent_strong, [&](Ui& card) { setup_rows(card, *setup); });
                } else {
                    column_card(col, theme, columns.right, text("inspector.evidence"),
                                theme.text_muted, [&](Ui& card) {
                                    // The preview is a view that may point into this buffer, so
                                    // the buffer has to stay alive until the label is drawn.
                                    PreviewBuffer room;
                                    const std::string_view preview = rows.preview_hex(i, room);
                                    card.label(
                                        preview.empty() ? text("inspector.zero_payload") : preview,
                                        FontId::monospace(11.0f), theme.text, true);
                                });
                }
            });
            // Leaves only the layout lambda. The code below is the paired layout and may
            // dereference a transaction that a raw selection need not have.
            return;
        }
        const TransactionView& tx = *sel.transaction;
        column(columns.left, [&](Ui& col) {
            column_card(col, theme, columns.left, text("inspector.metadata"), theme.text_muted,
                        [&](Ui& card) {
                            field_row(card, text("insp.kv_urb_id"), tx.urb_id(), true, false);
                            field_row(card, text("insp.kv_endpoint"),
                                      endpoint_text(tx.endpoint_label(), tx.transfer_type()), true,
                                      false);
                            field_row(card, text("insp.kv_length"),
                                      tx.length_not_known()
                                          ? std::string(text("insp.length_not_known"))
                                          : length_text(tx.actual_length(), tx.requested_length(),
                                                        tx.captured_length()),
                                      true, false);
                            // Without a duration the row is dropped, so a missing turnaround is
                            // not mistaken for one of 0.
                            if (const auto duration = tx.duration_us()) {
                                field_row(card, text("insp.kv_turnaround"),
                                          turnaround_text(*duration), true, false);
                            }
                            // The right card is taken by the evidence here, so the setup fields
                            // follow the metadata in the same card under a heading of their own.
                            if (const auto setup = tx.setup()) {
                                card.add_space(6.0f);
                                card.label(text("inspector.setup"), FontId::proportional(10.0f),
                                           palette.control, false);
                                setup_rows(card, *setup);
                            }
                        });
        });
        column(columns.right, [&](Ui& col) {
            column_card(
                col, theme, columns.right, text("inspector.evidence"), theme.text_muted,
                [&](Ui& card) {
                    // Details that exist but hold neither events nor descriptors count as absent,
                    // and the summary branch below is drawn instead of a blank card.
                    const auto& details = workspace.inspector;
                    if (details &&
                        (!details->decoded_events.empty() || !details->descriptors.empty())) {
                        for (const DecodedEvent& event : details->decoded_events) {
                            // A copy, because the upper-casing below works in place and the
                            // workspace is only read here.
                            std::string decoder = event.decoder;
                            std::transform(
                                decoder.begin(), decoder.end(), decoder.begin(),
                                [](unsigned char ch) {
                                    // Upper-cases ASCII letters only, whatever the locale: "cdc"
                                    // becomes "CDC", since each lower-case letter lies 32 above
                                    // its capital. Other bytes pass unchanged, so UTF-8 sequences
                                    // stay whole.
                                    return static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
                                });
                            card.label("[" + decoder + "] " + event.summary,
                                       FontId::proportional(11.5f), theme.accent_strong, true);
                            if (!event.detail.empty()) {
                                card.label(event.detail, FontId::proportional(11.0f),
                                           theme.text_muted, true);
                            }
                        }
                        for (const UsbDescriptorNode& node : details->descriptors) {
                            card.add_space(4.0f);
                            card.label(node.title, FontId::proportional(11.5f), palette.dir_in,
                                       true);
                            for (const auto& [label, value] : node.fields) {  // bytewise order
                                field_row(card, label, value, true, false);
                            }
                        }
                    } else {
                        // Nothing was decoded, so the one-line summary stands in, followed by the
                        // hex preview if there is one. Unlike the raw view, an empty payload adds
                        // no text of its own here.
                        card.label(tx.summary(), FontId::proportional(11.5f), theme.text, true);
                        PreviewBuffer room;
                        const std::string_view preview = tx.payload_preview_hex(room);
                        if (!preview.empty()) {
                            card.add_space(3.0f);
                            card.label(preview, FontId::monospace(10.5f), theme.text_muted, true);
                        }
                    }
                });
        });
    });
}

// ---- the panel -------------------------------------------------------------------------------

void draw_inspector_panel(Ui& ui, const ViewPass& pass) {
    const SessionWorkspace& ws = pass.workspace;
    // Resolved once and handed to both header and body, so the badge, the actions and the view
    // describe the same selection within a pass.
    const InspectorSelection sel = resolve_inspector_selection(ws);
    const quarn::Theme& theme = pass.theme;
    const quarn::Catalog& catalog = pass.catalog;
    // The tab as it stood when the pass began. A click on the strip only queues an action, so the
    // body below still draws this tab for the rest of the pass.
    const InspectorTab tab = ws.inspector_tab;

    quarn::Frame{}
        .with_inner_margin(Margin{10, 10, 5, 5})
        .with_fill(theme.surface_raised)
        .show(ui, [&](Ui& header) {
            header.set_min_width(header.available_width());
            header.horizontal([&](Ui& row) {
                // A further tab has to be added in step with the InspectorTab values, and needs
                // the array size, the bound of 3 below and the switch in the body changed as well.
                const quarn::TabItem items[4] = {
                    {.label = quarn::lookup_text(catalog, "inspector.decoded")},
                    {.label = quarn::lookup_text(catalog, "inspector.hex")},
                    {.label = quarn::lookup_text(catalog, "inspector.codegen")},
                    {.label = quarn::lookup_text(catalog, "inspector.notes")},
                };
                // The strip's items in the order of the tabs.
                std::size_t selected = static_cast<std::size_t>(tab);
                const quarn::Response tabs =
                    quarn::tabs(quarn::TabsSpec{.items = items,
                                                .id = quarn::Id::make("korvane-insp-tabs"),
                                                .selected = &selected},
                                row);
                // The strip writes the clicked index into the local variable. Comparing it with
                // the current tab keeps a click on the open tab from queueing an action.
                if (tabs.changed && selected != static_cast<std::size_t>(tab)) {
                    // The bound keeps the cast within the four tabs whatever index the strip
                    // reports.
                    pass.actions.push_back(action::SelectInspectorTab{
                        static_cast<InspectorTab>(std::min<std::size_t>(selected, 3))});
                }
                if (const auto badge = selection_badge(sel)) {
                    quarn::badge(
                        quarn::BadgeSpec{badge->text, badge->tone == 4 ? quarn::Tone::Danger
                                                                       : quarn::Tone::Accent},
                        row);
                }
                // The actions need a packet id and an endpoint from a transaction, so a raw row
                // without one gets the tabs and the badge only.
                if (sel.transaction) {
                    const BookmarkState bookmark = transaction_bookmark(ws, *sel.transaction);
                    // Laid out from the right edge, so the first button drawn ends up rightmost.
                    row.with_layout(Layout::right_to_left(Align::Center), [&](Ui& actions) {
                        draw_inspector_actions(actions, pass, *sel.transaction, bookmark);
                    });
                }
            });
        });

    // Tested after the header is drawn, so the tabs can still be switched with nothing selected. A
    // row alone is enough to go on, although the code and notes views draw nothing without a
    // transaction.
    if (!sel.row && !sel.transaction) {
        ui.with_layout(Layout::centered_and_justified(quarn::Direction::TopDown), [&](Ui& body) {
            body.label(quarn::lookup_text(catalog, "inspector.empty"), std::nullopt,
                       theme.text_muted, true);
        });
        return;
    }

    // One scroll area with a fixed salt serves all four tabs. Shrinking is off in both directions,
    // so it fills its region even when the view is short.
    quarn::ScrollArea::vertical()
        .id_salt("korvane-insp-body")
        .auto_shrink(false, false)
        .show(ui, [&](Ui& scroll) {
            quarn::Frame{}.with_inner_margin(Margin{10, 10, 8, 8}).show(scroll, [&](Ui& body) {
                // There is no default case, so compilers that check enum switches can point out a
                // tab added without a view.
                switch (tab) {
                    case InspectorTab::Decoded:
                        draw_decoded_view(body, pass, sel);
                        break;
                    case InspectorTab::Hex:
                        // The hex view needs only the bytes, so it also works for a raw row that
                        // has no transaction.
                        draw_hex_view(body, pass, sel.payload);
                        break;
                    case InspectorTab::Codegen:
                        draw_code_view(body, pass, sel.transaction, sel.payload);
                        break;
                    case InspectorTab::Notes:
                        draw_notes_view(body, pass, sel.transaction);
                        break;
                }
            });
        });
}

}  // namespace korvane::inspector
