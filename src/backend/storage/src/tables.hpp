// The eleven tables of the session file, each declared once (columns.hpp): its
// columns in schema order with their declarations and where the writer takes
// each value, then its indexes. The schema, the inserts and their parameters
// follow from these declarations. The schema texts they make are stored in
// every session file: a change to a name or a declaration changes the format.
//
// Invariant: OfEveryTable lists the tables in the order a new file creates
// them, which is the order of kSessionTables.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "columns.hpp"
#include "domain/session.hpp"
#include "storage/session_store.hpp"
#include "usb/records_json.hpp"

namespace korvane::storage {

// ---- what the tables' rows are made of, beside the session's records ----------------------

// The preview columns of a payload row and of a transfer row.
struct PreviewColumns {
    std::string_view hex;
    std::string_view ascii;
    std::int64_t length = 0;
    bool truncated = false;
};

// The manifest's values.
struct ManifestColumns {
    std::int64_t schema_version = 0;
    std::string_view created_at;
    std::string_view session_id;
    std::string_view state_json;
    std::optional<std::string_view> request_json;
    std::string_view metadata_json;
};

// A payload row.
struct PayloadColumns {
    std::string_view id;
    std::span<const std::uint8_t> bytes;
    PreviewColumns preview;
};

// What a transfer row holds beside its record: the position and previews that
// the save binds (a replacing insert looks them up instead), and the JSON.
struct TransferValues {
    std::int64_t seq = 0;
    PreviewColumns preview;
    std::string_view json;
};

// ---- the tables, in creation order -------------------------------------------------------

inline constexpr auto kManifestTable = table<ManifestColumns, NoValues>(
    "manifest", constant("id", "INTEGER PRIMARY KEY CHECK(id = 1)", "1"),
    constant("product", "TEXT NOT NULL", "'Korvane'"),
    column("schema_version", "INTEGER NOT NULL", &ManifestColumns::schema_version),
    column("created_at", "TEXT NOT NULL", &ManifestColumns::created_at),
    column("session_id", "TEXT NOT NULL", &ManifestColumns::session_id),
    column("state_json", "TEXT NOT NULL", &ManifestColumns::state_json),
    column("request_json", "TEXT", &ManifestColumns::request_json),
    column("metadata_json", "TEXT NOT NULL", &ManifestColumns::metadata_json));

inline constexpr auto kDevicesTable = table<UsbDeviceSummary, JsonText>(
    "devices", column("key", "TEXT PRIMARY KEY", &UsbDeviceSummary::key),
    column("json", "TEXT NOT NULL", &JsonText::json));

// A replacing insert keeps a stored transfer's seq and gives a new one the next
// after the largest, and copies the previews of the payload row that the data
// reference names.
inline constexpr auto kTransfersTable =
    table<UsbTransfer, TransferValues>(
        "transfers", column("id", "TEXT PRIMARY KEY", &UsbTransfer::id),
        column("seq", "INTEGER NOT NULL UNIQUE", &TransferValues::seq)
            .looked_up("COALESCE((SELECT seq FROM transfers WHERE id = {id}), "
                       "(SELECT COALESCE(MAX(seq), 0) + 1 FROM transfers))"),
        column("device_key", "TEXT NOT NULL", &UsbTransfer::device_key),
        column("timestamp", "TEXT NOT NULL", &UsbTransfer::timestamp),
        column("endpoint", "TEXT NOT NULL", &UsbTransfer::endpoint_label),
        column("endpoint_addr", "INTEGER NOT NULL", &UsbTransfer::endpoint),
        column("transfer_type", "TEXT NOT NULL",
               spelled(&UsbTransfer::transfer_type, kTransferTypeSpellings)),
        column("direction", "TEXT NOT NULL",
               spelled(&UsbTransfer::direction, kTransferDirectionSpellings)),
        column("status", "INTEGER", &UsbTransfer::status),
        column("actual_length", "INTEGER NOT NULL DEFAULT 0", &UsbTransfer::actual_length),
        column("captured_length", "INTEGER NOT NULL DEFAULT 0", &UsbTransfer::captured_length),
        column("data_ref", "TEXT", &UsbTransfer::data_ref),
        column("payload_preview_hex", "TEXT NOT NULL DEFAULT ''",
               nested(&TransferValues::preview, &PreviewColumns::hex))
            .looked_up("COALESCE((SELECT preview_hex FROM payloads WHERE id = {data_ref}), '')"),
        column("payload_preview_ascii", "TEXT NOT NULL DEFAULT ''",
               nested(&TransferValues::preview, &PreviewColumns::ascii))
            .looked_up("COALESCE((SELECT preview_ascii FROM payloads WHERE id = {data_ref}), '')"),
        column("payload_preview_length", "INTEGER NOT NULL DEFAULT 0",
               nested(&TransferValues::preview, &PreviewColumns::length))
            .looked_up("COALESCE((SELECT preview_length FROM payloads WHERE id = {data_ref}), 0)"),
        column("payload_truncated", "INTEGER NOT NULL DEFAULT 0",
               nested(&TransferValues::preview, &PreviewColumns::truncated))
            .looked_up("COALESCE((SELECT truncated FROM payloads WHERE id = {data_ref}), 0)"),
        column("json", "TEXT NOT NULL", &TransferValues::json))
        .with_indexes({{"transfers_seq_idx", "seq"},
                       {"transfers_device_seq_idx", "device_key, seq"},
                       {"transfers_endpoint_addr_seq_idx", "endpoint_addr, seq"},
                       {"transfers_direction_type_seq_idx", "direction, transfer_type, seq"}});

inline constexpr auto kPayloadsTable = table<PayloadColumns, NoValues>(
    "payloads", column("id", "TEXT PRIMARY KEY", &PayloadColumns::id),
    column("bytes", "BLOB NOT NULL", &PayloadColumns::bytes),
    column("preview_hex", "TEXT NOT NULL DEFAULT ''",
           nested(&PayloadColumns::preview, &PreviewColumns::hex)),
    column("preview_ascii", "TEXT NOT NULL DEFAULT ''",
           nested(&PayloadColumns::preview, &PreviewColumns::ascii)),
    column("preview_length", "INTEGER NOT NULL DEFAULT 0",
           nested(&PayloadColumns::preview, &PreviewColumns::length)),
    column("truncated", "INTEGER NOT NULL DEFAULT 0",
           nested(&PayloadColumns::preview, &PreviewColumns::truncated)));

inline constexpr auto kFiltersTable = table<PacketFilter, JsonText>(
    "filters", constant("id", "INTEGER PRIMARY KEY CHECK(id = 1)", "1"),
    column("json", "TEXT NOT NULL", &JsonText::json));

inline constexpr auto kAnnotationsTable = table<SessionAnnotation, JsonText>(
    "annotations", column("id", "TEXT PRIMARY KEY", &SessionAnnotation::id),
    column("target_kind", "TEXT NOT NULL", &SessionAnnotation::target_kind),
    column("target_id", "TEXT NOT NULL", &SessionAnnotation::target_id),
    column("json", "TEXT NOT NULL", &JsonText::json));

inline constexpr auto kDescriptorsTable =
    table<UsbDescriptorNode, JsonText>(
        "descriptors", column("id", "TEXT PRIMARY KEY", &UsbDescriptorNode::id),
        column("device_key", "TEXT NOT NULL", &UsbDescriptorNode::device_key),
        column("packet_id", "TEXT", &UsbDescriptorNode::packet_id),
        column("kind", "TEXT NOT NULL", &UsbDescriptorNode::kind),
        column("json", "TEXT NOT NULL", &JsonText::json))
        .with_indexes({{"descriptors_packet_idx", "packet_id"}});

inline constexpr auto kDecodedEventsTable =
    table<DecodedEvent, JsonText>(
        "decoded_events", column("id", "TEXT PRIMARY KEY", &DecodedEvent::id),
        column("packet_id", "TEXT NOT NULL", &DecodedEvent::packet_id),
        column("device_key", "TEXT NOT NULL", &DecodedEvent::device_key),
        column("decoder", "TEXT NOT NULL", &DecodedEvent::decoder),
        column("event_name", "TEXT NOT NULL", &DecodedEvent::event),
        column("severity", "TEXT NOT NULL", spelled(&DecodedEvent::severity, kSeveritySpellings)),
        column("json", "TEXT NOT NULL", &JsonText::json))
        .with_indexes({{"decoded_events_packet_idx", "packet_id"}});

inline constexpr auto kDiagnosticsTable = table<Diagnostic, JsonText>(
    "diagnostics", column("id", "TEXT PRIMARY KEY", &Diagnostic::id),
    column("severity", "TEXT NOT NULL", spelled(&Diagnostic::severity, kSeveritySpellings)),
    column("json", "TEXT NOT NULL", &JsonText::json));

inline constexpr auto kTimelineTable = table<TimelineEvent, JsonText>(
    "timeline", column("id", "TEXT PRIMARY KEY", &TimelineEvent::id),
    column("timestamp", "TEXT NOT NULL", &TimelineEvent::timestamp),
    column("severity", "TEXT NOT NULL", spelled(&TimelineEvent::severity, kSeveritySpellings)),
    column("json", "TEXT NOT NULL", &JsonText::json));

inline constexpr auto kStatisticsTable = table<TransferStatistics, JsonText>(
    "statistics", constant("id", "INTEGER PRIMARY KEY CHECK(id = 1)", "1"),
    column("json", "TEXT NOT NULL", &JsonText::json));

// Of<every table, in creation order>.
template <template <const auto&...> class Of>
using OfEveryTable = Of<kManifestTable, kDevicesTable, kTransfersTable, kPayloadsTable,
                        kFiltersTable, kAnnotationsTable, kDescriptorsTable, kDecodedEventsTable,
                        kDiagnosticsTable, kTimelineTable, kStatisticsTable>;

// "DELETE FROM name;" of every table, in creation order.
inline constexpr SqlText kClearEveryTableSql = kSqlOf<OfEveryTable<detail::ClearText>>;

namespace detail {
template <const auto&... kTables>
struct TableNames {
    static constexpr bool match(std::span<const std::string_view> names) {
        std::size_t at = 0;
        return names.size() == sizeof...(kTables) && ((kTables.name() == names[at++]) && ...);
    }
};
}  // namespace detail
static_assert(OfEveryTable<detail::TableNames>::match(kSessionTables),
              "the declared tables are the session file's tables, in creation order");

}  // namespace korvane::storage
