// The bottom inspector of the trace layout: the selected paired transaction or raw URB row in
// one of four views (decoded fields, hex and ASCII, reproducer code, notes) under a header
// with the tab strip, the selection badge and the action row. Drawn anew every pass into the
// region the shell gives it; it reads the session workspace, edits only the draft's note
// and reproducer fields, and reports every other intent as a UiAction. The texts of the
// selection are formatted from the session's rows as they are drawn.
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/view_pass.hpp"
#include "domain/transactions.hpp"
#include "domain/workspace.hpp"
#include "quarn/ui.hpp"

namespace korvane::inspector {

// What the header resolved for one pass, handed to the views.
struct InspectorSelection {
    TraceViewMode mode = TraceViewMode::Paired;
    const TransferTable* rows = nullptr;         // the session's rows, which `row` indexes
    std::optional<std::size_t> row;              // the selected packet's row
    std::optional<TransactionView> transaction;  // the selected transaction
    std::span<const std::uint8_t> payload;       // selected_payload_bytes
};

// The bookmark of a transaction: the first annotation on its primary, submission or
// completion id.
struct BookmarkState {
    bool bookmarked = false;
    std::string_view text;  // the existing note
};

// The selection of the workspace (hash lookups); the payload only when something resolved.
InspectorSelection resolve_inspector_selection(const SessionWorkspace& workspace);
BookmarkState transaction_bookmark(const SessionWorkspace& workspace,
                                   const TransactionView& transaction);

// The whole inspector into `ui`'s region.
void draw_inspector_panel(quarn::Ui& ui, const ViewPass& pass);

// The views of the body and the header's action row.
void draw_decoded_view(quarn::Ui& ui, const ViewPass& pass, const InspectorSelection& sel);
void draw_hex_view(quarn::Ui& ui, const ViewPass& pass, std::span<const std::uint8_t> payload);
void draw_code_view(quarn::Ui& ui, const ViewPass& pass,
                    const std::optional<TransactionView>& transaction,
                    std::span<const std::uint8_t> payload);
void draw_notes_view(quarn::Ui& ui, const ViewPass& pass,
                     const std::optional<TransactionView>& transaction);
void draw_inspector_actions(quarn::Ui& ui, const ViewPass& pass, const TransactionView& transaction,
                            const BookmarkState& bookmark);

// ---- texts and geometry the views build ----------------------------------------------------

// "URB {urb} · {ep}" / "#{seq} · {ep}"; absent when the mode resolves nothing.
struct SelectionBadge {
    std::string text;
    std::uint8_t tone = 1;  // 1 accent_strong, 4 danger
};
std::optional<SelectionBadge> selection_badge(const InspectorSelection& sel);

// "{} ({})" of the status's short code and the signed status.
std::string status_text(std::int32_t status);
std::string length_text(std::uint64_t actual, std::uint64_t requested, std::uint64_t captured);
// "{:.3} ms ({} µs)".
std::string turnaround_text(std::uint64_t duration_us);
// "const uint8_t payload[{}] = { 0x.., ... };".
std::string c_array_text(std::span<const std::uint8_t> payload);
// The dump of the first 4,096 bytes.
inline constexpr std::size_t kHexDumpBytes = 4096;
std::string hex_view_dump(std::span<const std::uint8_t> payload);

// The two column widths of the decoded view for an available width.
struct DecodedColumns {
    float left = 0.0f;
    float right = 0.0f;
};
DecodedColumns decoded_columns(float available_width);

}  // namespace korvane::inspector
