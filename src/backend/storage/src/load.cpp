// Loading a session file: every record from its table's JSON column, the
// transfer previews from their own columns, the payload bytes read into the
// transfer table's arena ahead of the rows and handed to each row its data_ref
// names, then the transactions and the title derived again. The first failure
// ends the load; nothing partial is returned.
#include "load_steps.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <new>
#include <thread>
#include <unordered_set>

#include "base/memory_budget.hpp"
#include "base/utf8.hpp"
#include "connection.hpp"
#include "domain/format.hpp"
#include "domain/session_json.hpp"
#include "platform/path_text.hpp"
#include "storage/session_store.hpp"
#include "usb/analysis_json.hpp"
#include "usb/helpers.hpp"
#include "usb/records_json.hpp"

namespace korvane::storage {

namespace {

BackendError json_failure(const json::JsonError& error) {
    return BackendError::message(json::format_json_error(error));
}

// `record` value-initialised again, as the JSON readers start from it, while the
// named texts keep the room they have: one record read after another into the
// same object allocates only for a text longer than any before it.
template <typename Record, typename... Texts>
void clear_keeping_room(Record& record, Texts Record::*... texts) {
    std::array<std::string, sizeof...(Texts)> room{std::move(record.*texts)...};
    record = Record{};
    std::size_t at = 0;
    ((record.*texts = std::move(room[at++]), (record.*texts).clear()), ...);
}

void clear_for_reading(UsbTransfer& t) {
    clear_keeping_room(t, &UsbTransfer::id, &UsbTransfer::timestamp, &UsbTransfer::urb_id,
                       &UsbTransfer::event_type, &UsbTransfer::device_key,
                       &UsbTransfer::endpoint_label);
}

void clear_for_reading(DecodedEvent& e) {
    clear_keeping_room(e, &DecodedEvent::id, &DecodedEvent::timestamp, &DecodedEvent::packet_id,
                       &DecodedEvent::device_key, &DecodedEvent::decoder, &DecodedEvent::event,
                       &DecodedEvent::summary, &DecodedEvent::detail);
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

Status read_transfer_row(const Statement& s, UsbTransfer& transfer, StoredPreview& preview) {
    auto json_text = s.text(0);
    if (!json_text) return make_error(std::move(json_text).error());
    clear_for_reading(transfer);
    if (auto read = read_transfer_json_into(*json_text, transfer); !read) {
        return make_error(BackendError::message("Conversion error from type Text at index: 0, " +
                                                json::format_json_error(read.error())));
    }
    auto hex = s.text(1);
    if (!hex) return make_error(std::move(hex).error());
    auto ascii = s.text(2);
    if (!ascii) return make_error(std::move(ascii).error());
    auto length = s.integer(3);
    if (!length) return make_error(std::move(length).error());
    auto truncated = s.integer(4);
    if (!truncated) return make_error(std::move(truncated).error());
    // The payloads are matched to the rows by the row's id: a record under another id
    // would load without its payload bytes.
    auto row_id = s.text(5);
    if (!row_id) return make_error(std::move(row_id).error());
    if (*row_id != transfer.id) {
        return make_error(BackendError::message("inconsistent .kvane transfer id: row \"" +
                                                std::string(*row_id) + "\" holds transfer \"" +
                                                transfer.id + "\""));
    }
    preview.hex.assign(*hex);
    preview.ascii.assign(*ascii);
    preview.length = static_cast<std::uint64_t>(std::max<std::int64_t>(*length, 0));
    preview.truncated = *truncated != 0;
    return Unit{};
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

// ---- where the payload bytes lie --------------------------------------------------------

SpanIndex::SpanIndex(std::string_view prefix, std::size_t expected)
    : prefix_(prefix), dense_limit_(std::min<std::size_t>(expected, UINT32_MAX / 4) * 2 + 1024) {
    // Room that no id numbers takes address space only.
    dense_.reserve(std::min(expected + 1, dense_limit_));
}

SpanIndex::Entry& SpanIndex::operator[](std::string_view id) {
    if (const auto n = numbered_text_number(id, prefix_)) {
        if (*n >= dense_limit_) return far_[*n];
        if (*n >= dense_.size()) dense_.resize(std::size_t{*n} + 1);
        return dense_[*n];
    }
    if (const auto it = texts_.find(id); it != texts_.end()) return it->second;
    return texts_.emplace(std::string(id), Entry{}).first->second;
}

const SpanIndex::Entry* SpanIndex::find(std::string_view id) const {
    const Entry* entry = nullptr;
    if (const auto n = numbered_text_number(id, prefix_)) {
        if (*n < dense_.size()) {
            entry = &dense_[*n];
        } else if (const auto it = far_.find(*n); it != far_.end()) {
            entry = &it->second;
        }
    } else if (const auto it = texts_.find(id); it != texts_.end()) {
        entry = &it->second;
    }
    return entry != nullptr && entry->has(Entry::kPresent) ? entry : nullptr;
}

namespace {

bool in_utf8(SessionStore& store) {
    auto encoding = query(store, "PRAGMA encoding");
    if (!encoding) return false;
    auto row = encoding->step();
    if (!row || !*row) return false;
    auto name = encoding->text(0);
    return name && *name == "UTF-8";
}

bool declared_as_plain_text(const Database& db, const char* table, const char* column) {
    const auto declared = db.column_declaration(table, column);
    return declared && ascii_lowercase(declared->type) == "text" &&
           ascii_lowercase(declared->collation) == "binary";
}

constexpr SqlText kTransfersBySeq =
    "SELECT json, payload_preview_hex, payload_preview_ascii, payload_preview_length, "
    "payload_truncated, id, seq FROM transfers ORDER BY seq";
// The same columns in the order the rows are stored, with their seq and data_ref.
constexpr SqlText kTransfersAsStored =
    "SELECT json, payload_preview_hex, payload_preview_ascii, payload_preview_length, "
    "payload_truncated, id, seq, data_ref FROM transfers ORDER BY rowid";

// Rows read between two progress notes; false when the load is to stop.
bool note_rows_read(WorkMonitor* monitor, std::size_t read, std::size_t count) {
    constexpr std::size_t kRowsPerNote = 4096;
    return read % kRowsPerNote != 0 || note_progress(monitor, WorkStage::Loading, read, count);
}

// A transfer that captured nothing loses nothing without its payload row (the
// writer stores none for a transfer whose bytes the session did not hold).
bool needs_payload(const UsbTransfer& t) {
    return t.data_ref && t.captured_length != 0;
}

// The table holds at most UINT32_MAX rows.
BackendError out_of_rows() {
    return BackendError::message("not enough memory to load the session file");
}

// Appends the transfer just read with the payload found for it (`entry`, none
// when there is none) and notes a missing one.
void append_row(TransferTable& rows, const UsbTransfer& transfer, const StoredPreview& preview,
                const SpanIndex::Entry* entry, RowsRead& read) {
    rows.push_back_stored(transfer, entry != nullptr ? entry->span : ArenaSpan{}, entry != nullptr,
                          preview);
    if (entry == nullptr && !read.missing_payload && needs_payload(transfer))
        read.missing_payload = rows.size() - 1;
}

}  // namespace

std::optional<SpanIndex> read_payloads_by_id(SessionStore& store, TransferTable& rows,
                                             std::size_t rows_expected) {
    const Database& db = Connection::of(store).db;
    // Two texts compare as the bytes read here only between columns of text
    // affinity and the binary collation in a file that keeps its texts in UTF-8;
    // anything else is left to the join.
    if (!declared_as_plain_text(db, "transfers", "data_ref") ||
        !declared_as_plain_text(db, "payloads", "id")) {
        return std::nullopt;
    }
    if (!in_utf8(store)) return std::nullopt;
    auto statement = query(store, "SELECT id, bytes FROM payloads");
    if (!statement) return std::nullopt;
    SpanIndex payloads(kDataRefPrefix, rows_expected);
    auto done = each_row(*statement, [&](Statement& s) -> Status {
        if (s.is_null(0)) return Unit{};  // names no transfer
        auto id = s.text(0);
        if (!id) return make_error(std::move(id).error());
        SpanIndex::Entry& entry = payloads[*id];
        // An id met twice: which bytes a row gets is the join's to say, if any names it.
        if (entry.has(SpanIndex::Entry::kPresent)) {
            entry.flags |= SpanIndex::Entry::kTwice;
            return Unit{};
        }
        entry.flags |= SpanIndex::Entry::kPresent;
        auto bytes = s.blob(1);
        if (!bytes) {
            entry.flags |= SpanIndex::Entry::kNotBlob;
        } else {
            entry.span = rows.add_payload(*bytes);
        }
        return Unit{};
    });
    if (!done) return std::nullopt;
    return payloads;
}

Result<std::optional<RowsRead>, BackendError> read_rows_as_stored(SessionStore& store,
                                                                  const SpanIndex& payloads,
                                                                  TransferTable& rows,
                                                                  std::size_t count,
                                                                  WorkMonitor* monitor) {
    auto statement = query(store, kTransfersAsStored);
    if (!statement) return std::optional<RowsRead>{};
    UsbTransfer transfer;
    StoredPreview preview;
    RowsRead read;
    std::int64_t last_seq = 0;
    bool first = true;
    bool cancelled = false;
    auto done = each_row(*statement, [&](Statement& s) -> Status {
        auto seq = s.integer(6);
        if (!seq || (!first && *seq <= last_seq)) return make_error(BackendError{});
        first = false;
        last_seq = *seq;
        if (!note_rows_read(monitor, rows.size(), count)) {
            cancelled = true;
            return make_error(BackendError{});
        }
        if (rows.size() >= UINT32_MAX) return make_error(BackendError{});
        if (auto row = read_transfer_row(s, transfer, preview); !row) return row;
        const SpanIndex::Entry* entry = nullptr;
        if (!s.is_null(7)) {
            if (!s.is_text(7)) return make_error(BackendError{});
            auto reference = s.text(7);
            if (!reference) return make_error(BackendError{});
            entry = payloads.find(*reference);
            if (entry != nullptr &&
                (entry->has(SpanIndex::Entry::kTwice) || entry->has(SpanIndex::Entry::kNotBlob))) {
                return make_error(BackendError{});
            }
        }
        append_row(rows, transfer, preview, entry, read);
        return Unit{};
    });
    if (cancelled) return make_error(work_cancelled_error());
    if (!done) return std::optional<RowsRead>{};
    return std::optional<RowsRead>(read);
}

JoinedPayloads read_joined_payloads(SessionStore& store, TransferTable& rows,
                                    std::size_t rows_expected) {
    JoinedPayloads joined{SpanIndex(kRowIdPrefix, rows_expected), std::nullopt};
    // Where no two payload rows have one id (under the column's collation, which
    // the join compares with), a join row's payload row is known by its id text:
    // the rows naming one payload row then share its bytes.
    bool ids_distinct = false;
    if (auto counts = query(store, "SELECT COUNT(id) = COUNT(DISTINCT id) FROM payloads")) {
        auto row = counts->step();
        if (row && *row) {
            const auto equal = counts->integer(0);
            ids_distinct = equal && *equal == 1;
        }
    }
    auto statement = query(store,
                           "SELECT transfers.id, payloads.bytes, payloads.id FROM transfers "
                           "JOIN payloads ON payloads.id = transfers.data_ref");
    if (!statement) {
        joined.failure = std::move(statement).error();
        return joined;
    }
    SpanIndex by_payload(kDataRefPrefix, ids_distinct ? rows_expected : 0);
    auto done = each_row(*statement, [&](Statement& s) -> Status {
        auto id = s.text(0);
        if (!id) return make_error(std::move(id).error());
        auto bytes = s.blob(1);
        if (!bytes) return make_error(std::move(bytes).error());
        SpanIndex::Entry* payload = nullptr;
        if (ids_distinct && s.is_text(2)) {
            if (auto payload_id = s.text(2)) payload = &by_payload[*payload_id];
        }
        SpanIndex::Entry& entry = joined.by_transfer[*id];
        if (payload != nullptr && payload->has(SpanIndex::Entry::kPresent)) {
            entry.span = payload->span;
        } else {
            entry.span = rows.add_payload(*bytes);
            if (payload != nullptr) *payload = {entry.span, SpanIndex::Entry::kPresent};
        }
        entry.flags |= SpanIndex::Entry::kPresent;
        return Unit{};
    });
    if (!done) joined.failure = std::move(done).error();
    return joined;
}

Result<RowsRead, BackendError> read_rows_by_seq(SessionStore& store, const SpanIndex& joined,
                                                TransferTable& rows, std::size_t count,
                                                WorkMonitor* monitor) {
    auto statement = query(store, kTransfersBySeq);
    if (!statement) return make_error(std::move(statement).error());
    UsbTransfer transfer;
    StoredPreview preview;
    RowsRead read;
    auto done = each_row(*statement, [&](Statement& s) -> Status {
        if (!note_rows_read(monitor, rows.size(), count)) return make_error(work_cancelled_error());
        if (rows.size() >= UINT32_MAX) return make_error(out_of_rows());
        if (auto row = read_transfer_row(s, transfer, preview); !row) return row;
        // A seq that is not an integer would sort the row among the texts, after
        // every number, and so change the pairing: the file is refused.
        if (auto seq = s.integer(6); !seq) return make_error(std::move(seq).error());
        append_row(rows, transfer, preview, joined.find(transfer.id), read);
        return Unit{};
    });
    if (!done) return make_error(std::move(done).error());
    return read;
}

Status check_transfer_ids(const TransferTable& rows) {
    // Ids "packet-{n}" by n (a bit each while n stays near the row count), others by text.
    const std::size_t dense_limit = std::min<std::size_t>(rows.size(), UINT32_MAX / 4) * 2 + 1024;
    std::vector<bool> dense(dense_limit, false);
    std::unordered_set<std::uint32_t> far;
    std::unordered_set<std::string, TextHash, std::equal_to<>> texts;
    for (std::size_t at = 0; at < rows.size(); ++at) {
        bool again = false;
        if (const auto n = rows.id_number(at)) {
            if (*n < dense_limit) {
                again = dense[*n];
                dense[*n] = true;
            } else {
                again = !far.insert(*n).second;
            }
        } else {
            again = !texts.insert(rows.id(at)).second;
        }
        if (again) {
            return make_error(
                BackendError::message("duplicate .kvane transfer id \"" + rows.id(at) + "\""));
        }
    }
    return Unit{};
}

BackendError missing_payload(const TransferTable& rows, std::size_t at) {
    return BackendError::message("missing .kvane payload \"" + rows.data_ref(at).value_or("") +
                                 "\" of transfer \"" + rows.id(at) + "\" (" +
                                 std::to_string(rows.captured_length(at)) + " bytes captured)");
}

Status read_transfers(SessionStore& store, std::size_t count, std::uint64_t payload_bytes,
                      TransferTable& rows, WorkMonitor* monitor) {
    std::optional<RowsRead> read;
    std::optional<BackendError> join_failure;
    rows.reserve(count, payload_bytes);
    if (auto payloads = read_payloads_by_id(store, rows, count)) {
        auto stored = read_rows_as_stored(store, *payloads, rows, count, monitor);
        if (!stored) return make_error(std::move(stored).error());
        read = *stored;
    }
    if (!read) {
        rows.clear();
        rows.reserve(count, payload_bytes);
        JoinedPayloads joined = read_joined_payloads(store, rows, count);
        auto by_seq = read_rows_by_seq(store, joined.by_transfer, rows, count, monitor);
        if (!by_seq) return make_error(std::move(by_seq).error());
        read = *by_seq;
        join_failure = std::move(joined.failure);
    }
    if (auto ids = check_transfer_ids(rows); !ids) return ids;
    if (work_cancelled(monitor)) return make_error(work_cancelled_error());
    if (join_failure) return make_error(std::move(*join_failure));
    if (read->missing_payload) return make_error(missing_payload(rows, *read->missing_payload));
    return Unit{};
}

Status read_descriptors(SessionStore& store, SessionDocument& doc) {
    return read_json_rows(store, "SELECT json FROM descriptors ORDER BY rowid",
                          read_descriptor_node_json, doc.descriptors);
}

Status read_decoded_events(SessionStore& store, SessionDocument& doc,
                           const std::atomic<bool>* stop) {
    auto count = row_count(store, "SELECT COUNT(*) FROM decoded_events");
    if (!count) return make_error(std::move(count).error());
    doc.decoded_events.reserve(*count);
    auto statement = query(store, "SELECT json FROM decoded_events ORDER BY rowid");
    if (!statement) return make_error(std::move(statement).error());
    DecodedEvent event;
    return each_row(*statement, [&](Statement& s) -> Status {
        if (stop != nullptr && stop->load(std::memory_order_relaxed))
            return make_error(work_cancelled_error());
        auto text = s.text(0);
        if (!text) return make_error(std::move(text).error());
        clear_for_reading(event);
        if (auto read = read_decoded_event_json_into(*text, event); !read)
            return make_error(json_failure(read.error()));
        doc.decoded_events.push_back(event);
        return Unit{};
    });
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
// its share of the transactions and decoded events and of their texts): 92
// bytes, the memory_bytes of the transfer table, transactions and decoded events
// less the payload bytes, per transfer, of a loaded session of 1,000,000
// generated usbmon records; this keeps a margin of about a tenth.
constexpr std::uint64_t kLoadBytesPerTransfer = 101;

// The creation time and session id of the file's manifest row, which tell two
// saved files apart; none when they cannot be read.
std::optional<std::string> manifest_stamp(SessionStore& store) {
    auto statement = storage::Connection::of(store).db.prepare(
        "SELECT created_at, session_id FROM manifest LIMIT 1");
    if (!statement) return std::nullopt;
    auto row = statement->step();
    if (!row || !*row) return std::nullopt;
    auto created_at = statement->text(0);
    auto session_id = statement->text(1);
    if (!created_at || !session_id) return std::nullopt;
    return std::string(*created_at) + '\n' + std::string(*session_id);
}

// The document tables that follow the transfers (descriptors, decoded events,
// timeline), read on a connection of their own, on a thread of their own, while
// the transfers are read: the result of the first failure, as a load in one
// thread would meet them, or the tables.
class DocumentTablesReader {
  public:
    // Starts the reading when a second connection to the file opens and shows the
    // same manifest row (the same file, not one renamed onto the path since);
    // otherwise started() is false and the caller reads the tables itself.
    DocumentTablesReader(std::string_view path, SessionStore& first) {
        const auto stamp = manifest_stamp(first);
        if (!stamp) return;
        auto store = open_session_store_read_only(path);
        if (!store || manifest_stamp(*store) != stamp) return;
        store_ = std::move(*store);
        try {
            thread_ = std::thread([this] { run(); });
        } catch (...) {
            store_.reset();
        }
    }
    DocumentTablesReader(const DocumentTablesReader&) = delete;
    DocumentTablesReader& operator=(const DocumentTablesReader&) = delete;
    ~DocumentTablesReader() { stop(); }

    bool started() const { return thread_.joinable(); }
    // Asks the reading to end early and waits for it.
    void stop() {
        stop_.store(true, std::memory_order_relaxed);
        if (thread_.joinable()) thread_.join();
    }
    // Waits for the reading, then moves the tables into `doc` or returns its failure.
    storage::Status take(SessionDocument& doc) {
        if (thread_.joinable()) thread_.join();
        if (thrown_) std::rethrow_exception(thrown_);
        if (!result_) return make_error(std::move(result_).error());
        doc.descriptors = std::move(tables_.descriptors);
        doc.decoded_events = std::move(tables_.decoded_events);
        doc.timeline = std::move(tables_.timeline);
        return Unit{};
    }

  private:
    void run() {
        try {
            result_ = storage::read_descriptors(*store_, tables_);
            if (result_) result_ = storage::read_decoded_events(*store_, tables_, &stop_);
            if (result_) result_ = storage::read_timeline(*store_, tables_);
        } catch (...) {
            thrown_ =
                std::current_exception();  // thrown again by take(), as a load in one thread would
        }
        store_.reset();  // closed on the thread that used it
    }

    std::optional<SessionStore> store_;
    SessionDocument tables_;
    storage::Status result_ = Unit{};
    std::exception_ptr thrown_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

Result<CaptureSession, BackendError> load_session(std::string_view path, WorkMonitor* monitor) {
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
    DocumentTablesReader tables(path, *store);
    if (auto done =
            storage::read_transfers(*store, *transfers, *payload_bytes, session.transfers, monitor);
        !done) {
        return make_error(std::move(done).error());
    }
    if (tables.started()) {
        if (auto done = tables.take(session.document); !done)
            return make_error(std::move(done).error());
    } else {
        auto done = storage::read_descriptors(*store, session.document);
        if (done) done = storage::read_decoded_events(*store, session.document);
        if (done) done = storage::read_timeline(*store, session.document);
        if (!done) return make_error(std::move(done).error());
    }
    if (work_cancelled(monitor)) return make_error(work_cancelled_error());
    session.transactions =
        assemble_transactions(session.transfers, session.document.decoded_events);
    if (work_cancelled(monitor)) return make_error(work_cancelled_error());
    session.title = storage::choose_title(session.document, path);
    return session;  // the store closes here
}

}  // namespace

Result<CaptureSession, BackendError> open_session_file(std::string_view path,
                                                       WorkMonitor* monitor) {
    try {
        return load_session(path, monitor);
    } catch (const std::bad_alloc&) {
        return make_error(BackendError::message("not enough memory to load the session file"));
    }
}

Result<CaptureSession, BackendError> reload_session_file(const std::filesystem::path& path) {
    return open_session_file(path_text(path));
}

}  // namespace korvane
