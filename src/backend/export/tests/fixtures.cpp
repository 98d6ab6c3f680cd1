/*
 * Builds capture sessions in memory for the export tests and cleans up their temporary folders.
 * Rows are appended to session.transfers first, and transactions exist only once pair_rows has
 * assembled them from those rows. add_transactions does both steps and then labels the result,
 * while after add_row the caller has to pair.
 */
#include "fixtures.hpp"

#include <cmath>

#include "testsupport/paths.hpp"

namespace korvane::exports_test {

namespace {

// The time of a session's first transaction.
constexpr std::int64_t kFirstTimeUs = 1'795'860'900'036'250;  // 2026-11-28T10:15:00.036250Z

// A row of device "linux:3:7".
UsbTransfer device_row(std::string id) {
    UsbTransfer t;
    t.id = std::move(id);
    t.device_key = "linux:3:7";
    t.bus = 3;
    t.address = 7;
    return t;
}

}  // namespace

void add_row(CaptureSession& session, const RowSpec& spec) {
    UsbTransfer t = device_row(spec.id);
    t.timestamp = spec.timestamp;
    t.urb_id = spec.urb_id;
    t.event_type = spec.event_type;
    t.direction = spec.direction;
    t.endpoint = spec.endpoint;
    t.endpoint_label = format_endpoint_label(spec.endpoint, spec.direction);
    t.transfer_type = spec.transfer_type;
    t.status = spec.status;
    t.requested_length = spec.requested_length.value_or(spec.payload.size());
    t.actual_length = spec.actual_length.value_or(spec.payload.size());
    // Follows the payload even when the spec overrides the other two lengths, so a row can claim
    // more bytes than it holds.
    t.captured_length = spec.payload.size();
    t.setup = spec.setup;
    session.transfers.push_back(t, spec.payload, !spec.payload.empty());
}

void pair_rows(CaptureSession& session) {
    session.transactions =
        assemble_transactions(session.transfers, session.document.decoded_events);
}

void add_transactions(CaptureSession& session, std::span<const TransactionFields> transactions) {
    // Taken before the new rows are paired, this is the index of the first new transaction. Rows
    // added through add_row must already have gone through pair_rows, or the labels below land on
    // the wrong transactions.
    const std::size_t first = session.transactions.size();
    for (const TransactionFields& want : transactions) {
        const std::size_t n = session.transfers.size();
        // Rounds because a product such as 1.001 * 1000.0 can fall just under the whole number,
        // and truncation would lose a microsecond.
        const std::int64_t start = kFirstTimeUs + std::llround(want.rel_ms * 1000.0);
        UsbTransfer t = device_row(numbered_text(kRowIdPrefix, n));
        t.timestamp = time_text(start);
        t.urb_id = urb_id_text(0x1000 + n);
        t.direction = want.direction;
        t.endpoint = want.endpoint;
        t.endpoint_label =
            want.endpoint_label.value_or(format_endpoint_label(want.endpoint, want.direction));
        t.transfer_type = TransferType::Interrupt;
        t.captured_length = want.payload.size();
        // With a duration the first row is a submission, so its actual length is 0 and its status
        // empty; both values move to the completion below.
        const bool alone_completion = !want.duration_us && want.status;
        t.event_type = alone_completion ? kEventCallback : kEventSubmission;
        t.actual_length = want.duration_us ? 0 : want.actual_length;
        t.status = want.duration_us ? std::nullopt : want.status;
        session.transfers.push_back(t, want.payload, !want.payload.empty());
        if (!want.duration_us) continue;
        // Reuses t so that the completion keeps the submission's urb_id. On an empty session the
        // pair takes row numbers 0 and 1, and the next transaction starts at 2.
        t.id = numbered_text(kRowIdPrefix, n + 1);
        t.timestamp = time_text(start + static_cast<std::int64_t>(*want.duration_us));
        t.event_type = kEventCallback;
        t.actual_length = want.actual_length;
        t.captured_length = 0;
        t.status = want.status;
        session.transfers.push_back(t, {}, false);
    }
    pair_rows(session);
    for (std::size_t k = 0; k < transactions.size(); ++k)
        session.transactions.set_label(first + k, transactions[k].badge, transactions[k].summary);
}

CaptureSession empty_session(std::string id, std::string title) {
    CaptureSession session;
    session.document = new_capture_session(std::move(id), "2026-11-28T10:15:00.000Z");
    session.title = std::move(title);
    return session;
}

TempFolder::TempFolder() : path_(testing::make_temp_dir("korvane-export")) {}
// The error_code overload keeps a failed removal from throwing out of the destructor.
TempFolder::~TempFolder() {
    std::error_code ignored;
    // Tests make files read-only; the folder itself stays writable.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace korvane::exports_test
