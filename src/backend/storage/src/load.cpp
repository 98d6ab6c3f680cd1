// Loading a session file: every record from its table's JSON column, the
// transfer previews from their own columns, the payloads joined back to their
// transfers' ids, then the transactions and the title derived again. The first
// failure ends the load; nothing partial is returned.
#include "load_steps.hpp"

#include <algorithm>
#include <bit>
#include <new>

#include "base/huge_pages.hpp"
#include "base/memory_budget.hpp"
#include "base/utf8.hpp"
#include "connection.hpp"
#include "domain/format.hpp"
#include "domain/session_json.hpp"
#include "storage/session_store.hpp"
#include "usb/analysis_json.hpp"
#include "usb/helpers.hpp"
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

Status read_transfer_row(const Statement& s, TransferRow& out) {
    auto json_text = s.text(0);
    if (!json_text) return make_error(std::move(json_text).error());
    if (auto read = read_transfer_json_into(*json_text, out.transfer); !read) {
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
    // The payload query joins on the row's id: a record under another id would load
    // without its payload bytes.
    auto row_id = s.text(5);
    if (!row_id) return make_error(std::move(row_id).error());
    if (*row_id != out.transfer.id) {
        return make_error(BackendError::message("inconsistent .kvane transfer id: row \"" +
                                                std::string(*row_id) + "\" holds transfer \"" +
                                                out.transfer.id + "\""));
    }
    out.payload_preview_hex.assign(*hex);
    out.payload_preview_ascii.assign(*ascii);
    out.payload_preview_length = static_cast<std::uint64_t>(std::max<std::int64_t>(*length, 0));
    out.payload_truncated = *truncated != 0;
    return Unit{};
}

Result<TransferRow, BackendError> map_transfer_row(const Statement& s) {
    TransferRow row;
    if (auto done = read_transfer_row(s, row); !done) return make_error(std::move(done).error());
    return row;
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

namespace {

// Positions in a list, found again by a text each one has (held by the caller,
// who gives text_of(position)): open addressing, one 32-bit slot per position.
class TextPositions {
  public:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    explicit TextPositions(std::size_t count)
        : slots_(std::bit_ceil(std::max<std::size_t>(count * 2, 16)), kNone),
          mask_(slots_.size() - 1) {}

    // The position already held under `text`; else `position` is added and kNone returned.
    template <typename TextOf>
    std::uint32_t find_or_add(std::string_view text, std::uint32_t position, TextOf text_of) {
        for (std::size_t slot = first_slot(text);; slot = (slot + 1) & mask_) {
            if (slots_[slot] == kNone) {
                slots_[slot] = position;
                return kNone;
            }
            if (text_of(slots_[slot]) == text) return slots_[slot];
        }
    }
    template <typename TextOf>
    std::uint32_t find(std::string_view text, TextOf text_of) const {
        for (std::size_t slot = first_slot(text);; slot = (slot + 1) & mask_) {
            if (slots_[slot] == kNone || text_of(slots_[slot]) == text) return slots_[slot];
        }
    }

  private:
    std::size_t first_slot(std::string_view text) const {
        const std::size_t hash = TextHash{}(text);
        return hash & mask_;
    }

    std::vector<std::uint32_t> slots_;
    std::size_t mask_;
};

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

// The rows in the order they are stored, which is seq order in every file the
// save writes: none when a seq is not an integer greater than the one before,
// or when any row fails (the rows by seq then give the first failure in seq
// order). Each row's data_ref is kept where it is not the record's own
// reference; an unusable one (neither text nor NULL) drops them all.
std::optional<TransferTable> read_rows_as_stored(SessionStore& store, std::size_t count,
                                                 WorkMonitor* monitor) {
    auto statement = query(store, kTransfersAsStored);
    if (!statement) return std::nullopt;
    TransferTable table;
    table.rows.reserve(count);
    advise_huge_pages(table.rows);
    table.references.emplace();
    std::int64_t last_seq = 0;
    bool first = true;
    auto done = each_row(*statement, [&](Statement& s) -> Status {
        auto seq = s.integer(6);
        if (!seq || (!first && *seq <= last_seq)) return make_error(BackendError{});
        first = false;
        last_seq = *seq;
        if (!note_rows_read(monitor, table.rows.size(), count)) return make_error(BackendError{});
        TransferRow& row = table.rows.emplace_back();
        if (auto read = read_transfer_row(s, row); !read) return read;
        if (!table.references) return Unit{};
        const auto position = static_cast<std::uint32_t>(table.rows.size() - 1);
        if (s.is_null(7)) {
            if (row.transfer.data_ref) table.references->emplace_back(position, std::nullopt);
        } else if (!s.is_text(7)) {
            table.references.reset();
        } else if (auto stored = s.text(7); !stored) {
            table.references.reset();
        } else if (row.transfer.data_ref != *stored) {
            table.references->emplace_back(position, std::string(*stored));
        }
        return Unit{};
    });
    if (!done || table.rows.size() > UINT32_MAX) return std::nullopt;
    return table;
}

Result<std::vector<TransferRow>, BackendError> read_rows_by_seq(SessionStore& store,
                                                                std::size_t count,
                                                                WorkMonitor* monitor) {
    auto statement = query(store, kTransfersBySeq);
    if (!statement) return make_error(std::move(statement).error());
    std::vector<TransferRow> rows;
    rows.reserve(count);
    advise_huge_pages(rows);
    auto done = each_row(*statement, [&](Statement& s) -> Status {
        if (!note_rows_read(monitor, rows.size(), count)) return make_error(work_cancelled_error());
        if (auto read = read_transfer_row(s, rows.emplace_back()); !read) return read;
        // A seq that is not an integer would sort the row among the texts, after
        // every number, and so change the pairing: the file is refused.
        if (auto seq = s.integer(6); !seq) return make_error(std::move(seq).error());
        return Unit{};
    });
    if (!done) return make_error(std::move(done).error());
    return rows;
}

}  // namespace

Result<TransferTable, BackendError> read_transfer_table(SessionStore& store,
                                                        std::optional<std::size_t> rows_expected,
                                                        WorkMonitor* monitor) {
    if (!rows_expected) {
        auto counted = row_count(store, "SELECT COUNT(*) FROM transfers");
        if (!counted) return make_error(std::move(counted).error());
        rows_expected = *counted;
    }
    const std::size_t count = *rows_expected;
    TransferTable table;
    if (auto stored = read_rows_as_stored(store, count, monitor)) {
        table = std::move(*stored);
    } else {
        auto rows = read_rows_by_seq(store, count, monitor);
        if (!rows) return make_error(std::move(rows).error());
        table.rows = std::move(*rows);
    }
    // Payloads are keyed by transfer id: two transfers under one id would share them.
    const std::vector<TransferRow>& rows = table.rows;
    if (rows.size() > UINT32_MAX) {
        return make_error(BackendError::message("not enough memory to load the session file"));
    }
    TextPositions ids(rows.size());
    const auto id_of = [&](std::uint32_t at) { return std::string_view(rows[at].transfer.id); };
    for (std::uint32_t at = 0; at < rows.size(); ++at) {
        if (ids.find_or_add(rows[at].transfer.id, at, id_of) != TextPositions::kNone) {
            return make_error(BackendError::message("duplicate .kvane transfer id \"" +
                                                    rows[at].transfer.id + "\""));
        }
    }
    return table;
}

Result<std::vector<TransferRow>, BackendError> read_transfer_rows(SessionStore& store) {
    auto table = read_transfer_table(store);
    if (!table) return make_error(std::move(table).error());
    return std::move(table->rows);
}

namespace {

BackendError missing_payload(const UsbTransfer& t) {
    return BackendError::message("missing .kvane payload \"" + *t.data_ref + "\" of transfer \"" +
                                 t.id + "\" (" + std::to_string(t.captured_length) +
                                 " bytes captured)");
}

// A transfer that captured nothing loses nothing without its payload row (the
// writer stores none for a transfer whose bytes the session did not hold).
bool needs_payload(const UsbTransfer& t) {
    return t.data_ref && t.captured_length != 0;
}

}  // namespace

Status check_payload_references(std::span<const TransferRow> rows, const PayloadStore& payloads) {
    for (const TransferRow& row : rows) {
        if (needs_payload(row.transfer) &&
            payloads.find(std::string_view(row.transfer.id)) == payloads.end()) {
            return make_error(missing_payload(row.transfer));
        }
    }
    return Unit{};
}

Status check_payload_references(std::span<const TransferRow> rows,
                                const std::vector<bool>& has_payload) {
    for (std::size_t at = 0; at < rows.size(); ++at) {
        if (needs_payload(rows[at].transfer) && !has_payload[at])
            return make_error(missing_payload(rows[at].transfer));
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

}  // namespace

std::optional<PayloadMatch> read_payloads_by_reference(SessionStore& store,
                                                       const TransferTable& table) {
    if (!table.references) return std::nullopt;
    const Database& db = Connection::of(store).db;
    // Two texts compare as the bytes read here only between columns of text
    // affinity and the binary collation in a file that keeps its texts in UTF-8;
    // anything else is left to the join.
    if (!declared_as_plain_text(db, "transfers", "data_ref") ||
        !declared_as_plain_text(db, "payloads", "id")) {
        return std::nullopt;
    }
    if (!in_utf8(store)) return std::nullopt;
    const std::vector<TransferRow>& rows = table.rows;
    // Each row's reference: its record's own, or the data_ref kept where they differ.
    std::vector<const std::string*> reference(rows.size(), nullptr);
    for (std::size_t at = 0; at < rows.size(); ++at) {
        if (rows[at].transfer.data_ref) reference[at] = &*rows[at].transfer.data_ref;
    }
    for (const auto& [at, stored] : *table.references) {
        reference[at] = stored ? &*stored : nullptr;
    }
    // Rows naming one payload are chained from the first of them, their head.
    constexpr std::uint32_t kNone = TextPositions::kNone;
    TextPositions named(rows.size());
    std::vector<std::uint32_t> head_of(rows.size(), kNone);
    std::vector<std::uint32_t> next(rows.size(), kNone);
    std::vector<std::uint32_t> last(rows.size(), kNone);
    const auto reference_of = [&](std::uint32_t at) { return std::string_view(*reference[at]); };
    for (std::uint32_t at = 0; at < rows.size(); ++at) {
        if (reference[at] == nullptr) continue;
        const std::uint32_t head = named.find_or_add(*reference[at], at, reference_of);
        if (head == kNone) {
            head_of[at] = last[at] = at;
        } else {
            head_of[at] = head;
            next[last[head]] = at;
            last[head] = at;
        }
    }
    // The save writes the payloads in the order of the rows that name them, so
    // the next head is tried before the table.
    const auto next_head = [&](std::uint32_t from) {
        while (from < rows.size() && head_of[from] != from)
            ++from;
        return from;
    };
    std::uint32_t expected = next_head(0);
    auto statement = query(store, "SELECT id, bytes FROM payloads");
    if (!statement) return std::nullopt;
    PayloadMatch match;
    match.payloads.reserve(rows.size() - static_cast<std::size_t>(std::count(
                                             reference.begin(), reference.end(), nullptr)));
    std::vector<bool> matched(rows.size(), false);
    auto done = each_row(*statement, [&](Statement& s) -> Status {
        if (s.is_null(0)) return Unit{};  // names no transfer
        auto id = s.text(0);
        if (!id) return make_error(std::move(id).error());
        std::uint32_t head = kNone;
        if (expected < rows.size() && *reference[expected] == *id) {
            head = expected;
            expected = next_head(expected + 1);
        } else {
            head = named.find(*id, reference_of);
        }
        if (head == kNone) return Unit{};
        // A payload id met twice: which bytes win is the join's to say.
        if (matched[head]) return make_error(BackendError{});
        matched[head] = true;
        auto bytes = s.blob(1);
        if (!bytes) return make_error(std::move(bytes).error());
        for (std::uint32_t at = head; at != kNone; at = next[at]) {
            match.payloads.try_emplace(rows[at].transfer.id, bytes->begin(), bytes->end());
        }
        return Unit{};
    });
    if (!done) return std::nullopt;
    match.has_payload.resize(rows.size());
    for (std::size_t at = 0; at < rows.size(); ++at) {
        match.has_payload[at] = head_of[at] != kNone && matched[head_of[at]];
    }
    return match;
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
    auto statement = query(store, "SELECT json FROM decoded_events ORDER BY rowid");
    if (!statement) return make_error(std::move(statement).error());
    return each_row(*statement, [&](Statement& s) -> Status {
        auto text = s.text(0);
        if (!text) return make_error(std::move(text).error());
        if (auto read = read_decoded_event_json_into(*text, doc.decoded_events.emplace_back());
            !read) {
            doc.decoded_events.pop_back();
            return make_error(json_failure(read.error()));
        }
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
// its share of the transactions and decoded events): about 1,060 bytes as
// bench_import and bench_store measure it; this keeps a margin of about a tenth.
constexpr std::uint64_t kLoadBytesPerTransfer = 1152;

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
    auto table = storage::read_transfer_table(*store, *transfers, monitor);
    if (!table) return make_error(std::move(table).error());
    if (work_cancelled(monitor)) return make_error(work_cancelled_error());
    if (auto matched = storage::read_payloads_by_reference(*store, *table)) {
        if (auto done = storage::check_payload_references(table->rows, matched->has_payload); !done)
            return make_error(std::move(done).error());
        session.payloads = std::move(matched->payloads);
    } else {
        auto joined = storage::read_payload_map(*store);
        if (!joined) return make_error(std::move(joined).error());
        session.payloads = std::move(*joined);
        if (auto done = storage::check_payload_references(table->rows, session.payloads); !done)
            return make_error(std::move(done).error());
    }
    session.transfers = std::move(table->rows);
    for (auto read :
         {storage::read_descriptors, storage::read_decoded_events, storage::read_timeline}) {
        if (auto done = read(*store, session.document); !done)
            return make_error(std::move(done).error());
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
    return open_session_file(path.native());
}

}  // namespace korvane
