// Loading a session file: every record from its table's JSON column, the
// transfer previews from their own columns, the payloads joined back to their
// transfers' ids, then the transactions and the title derived again. The first
// failure ends the load; nothing partial is returned.
#include "load_steps.hpp"

#include <new>
#include <unordered_set>

#include "base/huge_pages.hpp"
#include "base/memory_budget.hpp"
#include "base/utf8.hpp"
#include "connection.hpp"
#include "domain/format.hpp"
#include "domain/session_json.hpp"
#include "storage/session_store.hpp"
#include "usb/analysis_json.hpp"
#include "usb/records_json.hpp"

namespace korvane::storage {

namespace {

BackendError json_failure(const json::JsonError& error) {
    return BackendError::message(json::format_json_error(error));
}

// The texts of the manifest row, held until the document's other tables are read.
struct ManifestTexts {
    std::string session_id;
    std::string state;
    std::optional<std::string> request;
    std::string metadata;
};

Result<Statement, BackendError> query(SessionStore& store, SqlText sql) {
    return Connection::of(store).db.prepare(sql);
}

// Steps `statement` through its rows, calling on_row for each one.
template <typename OnRow>
Status each_row(Statement& statement, OnRow on_row) {
    for (;;) {
        auto row = statement.step();
        if (!row) return make_error(std::move(row).error());
        if (!*row) return Unit{};
        if (auto done = on_row(statement); !done) return done;
    }
}

// Every row of a "SELECT json FROM ... ORDER BY rowid" query, read by `read`.
template <typename T, typename Read>
Status read_json_rows(SessionStore& store, SqlText sql, Read read, std::vector<T>& out) {
    auto statement = query(store, sql);
    if (!statement) return make_error(std::move(statement).error());
    return each_row(*statement, [&](Statement& s) -> Status {
        auto text = s.text(0);
        if (!text) return make_error(std::move(text).error());
        auto record = read(*text);
        if (!record) return make_error(json_failure(record.error()));
        out.push_back(std::move(*record));
        return Unit{};
    });
}

// The first row of a "SELECT json FROM ... LIMIT 1" query read by `read`, or
// `fallback` when the table has no row.
template <typename T, typename Read>
Status read_single_json_row(SessionStore& store, SqlText sql, Read read, T& out, T fallback) {
    auto statement = query(store, sql);
    if (!statement) return make_error(std::move(statement).error());
    auto row = statement->step();
    if (!row) return make_error(std::move(row).error());
    if (!*row) {
        out = std::move(fallback);
        return Unit{};
    }
    auto text = statement->text(0);
    if (!text) return make_error(std::move(text).error());
    auto record = read(*text);
    if (!record) return make_error(json_failure(record.error()));
    out = std::move(*record);
    return Unit{};
}

Result<ManifestTexts, BackendError> read_manifest(SessionStore& store) {
    auto statement = query(
        store, "SELECT session_id, state_json, request_json, metadata_json FROM manifest LIMIT 1");
    if (!statement) return make_error(std::move(statement).error());
    auto row = statement->step();
    if (!row) return make_error(std::move(row).error());
    if (!*row) return make_error(BackendError::message("missing .kvane manifest"));
    auto session_id = statement->text(0);
    if (!session_id) return make_error(std::move(session_id).error());
    auto state = statement->text(1);
    if (!state) return make_error(std::move(state).error());
    auto request = statement->text_or_null(2);
    if (!request) return make_error(std::move(request).error());
    auto metadata = statement->text(3);
    if (!metadata) return make_error(std::move(metadata).error());
    ManifestTexts texts{std::string(*session_id), std::string(*state), std::nullopt,
                        std::string(*metadata)};
    if (*request) texts.request = std::string(**request);
    return texts;
}

}  // namespace

Result<SessionDocument, BackendError> read_session_view(SessionStore& store) {
    auto manifest = read_manifest(store);
    if (!manifest) return make_error(std::move(manifest).error());
    SessionDocument doc;
    doc.session_id = std::move(manifest->session_id);
    auto done = read_json_rows(store, "SELECT json FROM devices ORDER BY rowid",
                               read_device_summary_json, doc.devices);
    if (!done) return make_error(std::move(done).error());
    done = read_json_rows(store, "SELECT json FROM diagnostics ORDER BY rowid",
                          read_diagnostic_json, doc.diagnostics);
    if (!done) return make_error(std::move(done).error());
    done = read_json_rows(store, "SELECT json FROM annotations ORDER BY rowid",
                          read_annotation_json, doc.annotations);
    if (!done) return make_error(std::move(done).error());
    done = read_single_json_row(store, "SELECT json FROM filters LIMIT 1", read_packet_filter_json,
                                doc.filters, PacketFilter{});
    if (!done) return make_error(std::move(done).error());
    done = read_single_json_row(store, "SELECT json FROM statistics LIMIT 1", read_statistics_json,
                                doc.statistics, TransferStatistics{});
    if (!done) return make_error(std::move(done).error());

    auto state = read_capture_state_json(manifest->state);
    if (!state) return make_error(json_failure(state.error()));
    doc.state = std::move(*state);
    if (manifest->request) {
        auto request = read_capture_request_json(*manifest->request);
        if (!request) return make_error(json_failure(request.error()));
        doc.request = std::move(*request);
    }
    auto metadata = read_json_text_map(manifest->metadata);
    if (!metadata) return make_error(json_failure(metadata.error()));
    doc.metadata = std::move(*metadata);
    return doc;
}

Result<TransferRow, BackendError> map_transfer_row(const Statement& s) {
    auto json_text = s.text(0);
    if (!json_text) return make_error(std::move(json_text).error());
    auto transfer = read_transfer_json(*json_text);
    if (!transfer) {
        return make_error(BackendError::message("Conversion error from type Text at index: 0, " +
                                                json::format_json_error(transfer.error())));
    }
    auto hex = s.text(1);
    if (!hex) return make_error(std::move(hex).error());
    auto ascii = s.text(2);
    if (!ascii) return make_error(std::move(ascii).error());
    auto length = s.integer(3);
    if (!length) return make_error(std::move(length).error());
    auto truncated = s.integer(4);
    if (!truncated) return make_error(std::move(truncated).error());
    // The payload query joins on the row's id: a record under another id would load
    // without its payload bytes.
    auto row_id = s.text(5);
    if (!row_id) return make_error(std::move(row_id).error());
    if (*row_id != transfer->id) {
        return make_error(BackendError::message("inconsistent .kvane transfer id: row \"" +
                                                std::string(*row_id) + "\" holds transfer \"" +
                                                transfer->id + "\""));
    }
    return TransferRow{std::move(*transfer), std::string(*hex), std::string(*ascii),
                       static_cast<std::uint64_t>(std::max<std::int64_t>(*length, 0)),
                       *truncated != 0};
}

Result<std::size_t, BackendError> row_count(SessionStore& store, SqlText sql) {
    auto statement = query(store, sql);
    if (!statement) return make_error(std::move(statement).error());
    auto row = statement->step();
    if (!row) return make_error(std::move(row).error());
    if (!*row) return std::size_t{0};
    auto count = statement->integer(0);
    if (!count) return make_error(std::move(count).error());
    return static_cast<std::size_t>(std::max<std::int64_t>(*count, 0));
}

Result<std::vector<TransferRow>, BackendError> read_transfer_rows(SessionStore& store) {
    auto count = row_count(store, "SELECT COUNT(*) FROM transfers");
    if (!count) return make_error(std::move(count).error());
    auto statement =
        query(store,
              "SELECT json, payload_preview_hex, payload_preview_ascii, payload_preview_length, "
              "payload_truncated, id FROM transfers ORDER BY seq");
    if (!statement) return make_error(std::move(statement).error());
    std::vector<TransferRow> rows;
    rows.reserve(*count);
    advise_huge_pages(rows);
    auto done = each_row(*statement, [&](Statement& s) -> Status {
        auto row = map_transfer_row(s);
        if (!row) return make_error(std::move(row).error());
        rows.push_back(std::move(*row));
        return Unit{};
    });
    if (!done) return make_error(std::move(done).error());
    // Payloads are keyed by transfer id: two transfers under one id would share them.
    std::unordered_set<std::string_view> ids;
    ids.reserve(rows.size());
    for (const TransferRow& row : rows) {
        if (!ids.insert(row.transfer.id).second) {
            return make_error(
                BackendError::message("duplicate .kvane transfer id \"" + row.transfer.id + "\""));
        }
    }
    return rows;
}

Status check_payload_references(std::span<const TransferRow> rows, const PayloadStore& payloads) {
    for (const TransferRow& row : rows) {
        const UsbTransfer& t = row.transfer;
        // A transfer that captured nothing loses nothing without its payload row (the
        // writer stores none for a transfer whose bytes the session did not hold).
        if (t.data_ref && t.captured_length != 0 &&
            payloads.find(std::string_view(t.id)) == payloads.end()) {
            return make_error(BackendError::message(
                "missing .kvane payload \"" + *t.data_ref + "\" of transfer \"" + t.id + "\" (" +
                std::to_string(t.captured_length) + " bytes captured)"));
        }
    }
    return Unit{};
}

Result<PayloadStore, BackendError> read_payload_map(SessionStore& store) {
    auto count = row_count(store, "SELECT COUNT(*) FROM payloads");
    if (!count) return make_error(std::move(count).error());
    auto statement = query(store,
                           "SELECT transfers.id, payloads.bytes FROM transfers "
                           "JOIN payloads ON payloads.id = transfers.data_ref");
    if (!statement) return make_error(std::move(statement).error());
    PayloadStore payloads;
    payloads.reserve(*count);
    auto done = each_row(*statement, [&](Statement& s) -> Status {
        auto id = s.text(0);
        if (!id) return make_error(std::move(id).error());
        auto bytes = s.blob(1);
        if (!bytes) return make_error(std::move(bytes).error());
        payloads.insert_or_assign(std::string(*id), Bytes(bytes->begin(), bytes->end()));
        return Unit{};
    });
    if (!done) return make_error(std::move(done).error());
    return payloads;
}

Status read_descriptors(SessionStore& store, SessionDocument& doc) {
    return read_json_rows(store, "SELECT json FROM descriptors ORDER BY rowid",
                          read_descriptor_node_json, doc.descriptors);
}

Status read_decoded_events(SessionStore& store, SessionDocument& doc) {
    auto count = row_count(store, "SELECT COUNT(*) FROM decoded_events");
    if (!count) return make_error(std::move(count).error());
    doc.decoded_events.reserve(*count);
    advise_huge_pages(doc.decoded_events);
    return read_json_rows(store, "SELECT json FROM decoded_events ORDER BY rowid",
                          read_decoded_event_json, doc.decoded_events);
}

Status read_timeline(SessionStore& store, SessionDocument& doc) {
    return read_json_rows(store, "SELECT json FROM timeline ORDER BY rowid",
                          read_timeline_event_json, doc.timeline);
}

std::optional<std::string> title_from_path(std::string_view path) {
    std::string_view last = last_path_name(path);
    if (last.empty()) return std::nullopt;
    const std::size_t dot = last.rfind('.');
    if (dot != std::string_view::npos && dot != 0) last = last.substr(0, dot);
    return utf8::make_valid(last);
}

std::string choose_title(const SessionDocument& doc, std::string_view path) {
    if (const auto it = doc.metadata.find("title"); it != doc.metadata.end()) return it->second;
    if (auto title = title_from_path(path)) return std::move(*title);
    return doc.session_id;
}

}  // namespace korvane::storage

namespace korvane {

namespace {

// What a loaded session holds per transfer beside its payload bytes (the row,
// its share of the transactions and decoded events), measured by bench_store,
// with a margin.
constexpr std::uint64_t kLoadBytesPerTransfer = 1024;

Result<CaptureSession, BackendError> load_session(std::string_view path) {
    auto store = open_session_store_read_only(path);
    if (!store) return make_error(std::move(store).error());
    CaptureSession session;
    auto doc = storage::read_session_view(*store);
    if (!doc) return make_error(std::move(doc).error());
    session.document = std::move(*doc);
    auto transfers = storage::row_count(*store, "SELECT COUNT(*) FROM transfers");
    if (!transfers) return make_error(std::move(transfers).error());
    auto payload_bytes =
        storage::row_count(*store, "SELECT COALESCE(SUM(length(bytes)), 0) FROM payloads");
    if (!payload_bytes) return make_error(std::move(payload_bytes).error());
    if (auto shortfall = memory_shortfall(*transfers * kLoadBytesPerTransfer + *payload_bytes,
                                          std::to_string(*transfers) + " transfers")) {
        return make_error(BackendError::message("not enough memory to load the session file (" +
                                                *shortfall + ")"));
    }
    auto rows = storage::read_transfer_rows(*store);
    if (!rows) return make_error(std::move(rows).error());
    session.transfers = std::move(*rows);
    auto payloads = storage::read_payload_map(*store);
    if (!payloads) return make_error(std::move(payloads).error());
    session.payloads = std::move(*payloads);
    if (auto done = storage::check_payload_references(session.transfers, session.payloads); !done)
        return make_error(std::move(done).error());
    for (auto read :
         {storage::read_descriptors, storage::read_decoded_events, storage::read_timeline}) {
        if (auto done = read(*store, session.document); !done)
            return make_error(std::move(done).error());
    }
    session.transactions =
        assemble_transactions(session.transfers, session.document.decoded_events);
    session.title = storage::choose_title(session.document, path);
    return session;  // the store closes here
}

}  // namespace

Result<CaptureSession, BackendError> open_session_file(std::string_view path) {
    try {
        return load_session(path);
    } catch (const std::bad_alloc&) {
        return make_error(BackendError::message("not enough memory to load the session file"));
    }
}

Result<CaptureSession, BackendError> reload_session_file(const std::filesystem::path& path) {
    return open_session_file(path.native());
}

}  // namespace korvane
