#include "fixtures.hpp"

#include "testsupport/paths.hpp"

namespace korvane::exports_test {

UsbTransaction transaction(std::uint64_t seq, double rel_ms, std::string endpoint_label,
                           std::string badge, std::uint64_t actual_length,
                           std::optional<std::uint64_t> duration_us,
                           std::optional<std::int32_t> status, std::string summary) {
    UsbTransaction t;
    t.seq = seq;
    t.tx_id = "tx-" + std::to_string(seq);
    t.primary_packet_id = "packet-" + std::to_string(seq);
    t.rel_ms = rel_ms;
    t.endpoint_label = std::move(endpoint_label);
    t.badge = std::move(badge);
    t.actual_length = actual_length;
    t.duration_us = duration_us;
    t.status = status;
    t.is_error = status && *status != 0;
    t.summary = std::move(summary);
    return t;
}

void add_row(CaptureSession& session, const RowSpec& spec) {
    UsbTransfer t;
    t.id = spec.id;
    t.timestamp = spec.timestamp;
    t.urb_id = spec.urb_id;
    t.event_type = spec.event_type;
    t.device_key = "linux:3:7";
    t.bus = 3;
    t.address = 7;
    t.direction = spec.direction;
    t.endpoint = spec.endpoint;
    t.endpoint_label = format_endpoint_label(spec.endpoint, spec.direction);
    t.transfer_type = spec.transfer_type;
    t.status = spec.status;
    t.requested_length = spec.payload.size();
    t.actual_length = spec.payload.size();
    t.captured_length = spec.payload.size();
    t.setup = spec.setup;
    session.transfers.push_back(make_transfer_row(t, spec.payload));
    if (!spec.payload.empty()) session.payloads[spec.id] = spec.payload;
}

CaptureSession empty_session(std::string id, std::string title) {
    CaptureSession session;
    session.document = new_capture_session(std::move(id), "2026-11-28T10:15:00.000Z");
    session.title = std::move(title);
    return session;
}

TempFolder::TempFolder() : path_(testing::make_temp_dir("korvane-export")) {}
TempFolder::~TempFolder() {
    std::error_code ignored;
    // Tests make files read-only; the folder itself stays writable.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace korvane::exports_test
