// Small builders shared by the domain tests: transfer records, and sessions
// whose transactions are described one by one (TxSpec) and made by the pairing
// from a submission row and its completion row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/session.hpp"
#include "domain/transactions.hpp"
#include "usb/records.hpp"

namespace korvane::testing {

// A transfer row on `endpoint` (bit 7 gives the direction) at 2024-05-01T12:00:00
// plus `micros`.
inline UsbTransfer make_transfer(std::string id, std::string_view event_type, std::string urb,
                                 std::int64_t micros = 0, std::uint8_t endpoint = 0x81,
                                 TransferType type = TransferType::Bulk,
                                 std::optional<std::int32_t> status = std::nullopt) {
    UsbTransfer t;
    t.id = std::move(id);
    t.timestamp = format_capture_timestamp(1'714'564'800 + micros / 1'000'000, micros % 1'000'000);
    t.urb_id = std::move(urb);
    t.event_type = std::string(event_type);
    t.device_key = "linux:1:2";
    t.bus = 1;
    t.address = 2;
    t.direction = (endpoint & 0x80) ? TransferDirection::In : TransferDirection::Out;
    t.endpoint = endpoint;
    t.endpoint_label = format_endpoint_label(endpoint, t.direction);
    t.transfer_type = type;
    t.status = status;
    t.requested_length = 512;
    return t;
}

// One transaction of a test session. Transaction k (seq k) is made of the
// submission "packet-{2k-1}" and, when `duration_us` is set, the completion
// "packet-{2k}" that long after it.
struct TxSpec {
    std::uint8_t endpoint = 0x81;  // bit 7 gives the direction
    TransferType type = TransferType::Bulk;
    double rel_ms = 0.0;  // the submission's time after 2024-05-01T12:00:00
    // The submission's time text instead of rel_ms's (any text, one that does not parse too).
    std::optional<std::string> timestamp;
    std::optional<std::uint64_t> duration_us;  // none: no completion
    std::optional<std::int32_t> status;        // the completion's (the submission has none)
    std::string urb_id;                        // empty: "ffff{seq}"
    std::string device_key = "linux:1:2";
    std::optional<std::string> endpoint_label;  // a label other than the endpoint's own
    std::optional<UsbSetupPacket> setup;        // on the submission
    std::uint64_t requested_length = 512;
    std::uint64_t actual_length = 0;  // the completion's
    Bytes payload;  // the completion's, or the submission's when there is no completion
    std::optional<StoredPreview> preview;  // previews stored apart from the payload
    std::optional<std::string> badge;      // a label other than the pairing's
    std::optional<std::string> summary;
};

// The session of `specs`, paired, with the labels the specs give.
inline CaptureSession session_of(const std::vector<TxSpec>& specs) {
    CaptureSession s;
    for (std::size_t k = 0; k < specs.size(); ++k) {
        const TxSpec& spec = specs[k];
        const std::uint64_t seq = k + 1;
        const std::string urb = spec.urb_id.empty() ? "ffff" + std::to_string(seq) : spec.urb_id;
        const auto micros = static_cast<std::int64_t>(spec.rel_ms * 1000.0);
        UsbTransfer sub = make_transfer("packet-" + std::to_string(2 * seq - 1), kEventSubmission,
                                        urb, micros, spec.endpoint, spec.type);
        if (spec.timestamp) sub.timestamp = *spec.timestamp;
        sub.device_key = spec.device_key;
        if (spec.endpoint_label) sub.endpoint_label = *spec.endpoint_label;
        sub.setup = spec.setup;
        sub.requested_length = spec.requested_length;
        const bool completes = spec.duration_us.has_value();
        const Bytes& sub_payload = completes ? Bytes{} : spec.payload;
        sub.captured_length = sub_payload.size();
        if (!sub_payload.empty()) sub.data_ref = "payload-" + std::to_string(2 * seq - 1);
        const auto push = [&](const UsbTransfer& t, const Bytes& payload) {
            if (spec.preview) {
                const ArenaSpan span = s.transfers.add_payload(payload);
                s.transfers.push_back_stored(t, span, !payload.empty(), *spec.preview);
            } else {
                s.transfers.push_back(t, payload, !payload.empty());
            }
        };
        push(sub, sub_payload);
        if (completes) {
            UsbTransfer done =
                make_transfer("packet-" + std::to_string(2 * seq), kEventCallback, urb,
                              micros + static_cast<std::int64_t>(*spec.duration_us), spec.endpoint,
                              spec.type, spec.status);
            done.device_key = spec.device_key;
            if (spec.endpoint_label) done.endpoint_label = *spec.endpoint_label;
            done.requested_length = spec.requested_length;
            done.actual_length = spec.actual_length;
            done.captured_length = spec.payload.size();
            if (!spec.payload.empty()) done.data_ref = "payload-" + std::to_string(2 * seq);
            push(done, spec.payload);
        }
    }
    s.transactions = assemble_transactions(s.transfers, s.document.decoded_events);
    for (std::size_t k = 0; k < specs.size() && k < s.transactions.size(); ++k) {
        if (!specs[k].badge && !specs[k].summary) continue;
        const TransactionView t = s.transaction(k);
        s.transactions.set_label(k, specs[k].badge.value_or(std::string(t.badge())),
                                 specs[k].summary.value_or(std::string(t.summary())));
    }
    return s;
}

// A bulk IN transaction on 0x81 at `rel_ms`, open (no completion).
inline TxSpec bulk_in(double rel_ms = 0.0) {
    TxSpec t;
    t.rel_ms = rel_ms;
    return t;
}

}  // namespace korvane::testing
