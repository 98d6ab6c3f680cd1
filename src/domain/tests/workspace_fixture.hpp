// Sessions and live batches for the workspace tests: a session built from
// scripted rows, a generated capture that exercises pairing across batches, a
// capture whose ids stop rising, and the split of a whole session into the
// batches a live capture would send.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/live.hpp"
#include "domain/session.hpp"
#include "domain/transactions.hpp"
#include "trace_fixture.hpp"
#include "usb/diagnostics.hpp"
#include "usb/statistics.hpp"

namespace korvane::testing {

// Rows as a live capture would build them: each transfer with its payload.
struct ScriptedRows {
    std::vector<UsbTransfer> transfers;  // the records as texts, in row order
    TransferTable rows;
    DecodedEventList events;
    std::vector<UsbDescriptorNode> descriptors;
    std::vector<Diagnostic> diagnostics;

    // Adds the row, its payload and the finding of a failed completion.
    void add(UsbTransfer transfer, const Bytes& payload = {}) {
        if (!payload.empty()) {
            transfer.captured_length = payload.size();
            transfer.data_ref = "payload-" + std::to_string(rows.size() + 1);
        }
        for (Diagnostic& d : diagnose_failed_completion(transfer)) {
            d.id = "diag-" + std::to_string(diagnostics.size());
            diagnostics.push_back(std::move(d));
        }
        rows.push_back(transfer, payload, !payload.empty());
        transfers.push_back(std::move(transfer));
    }

    void event(std::string summary) {
        DecodedEvent e = new_decoded_event(transfers.back(), "test", "event", std::move(summary),
                                           "", Severity::Info);
        e.id = "ev-" + std::to_string(events.size());
        events.push_back(e);
    }
};

// The whole session of scripted rows, paired and counted as an import would.
inline CaptureSession session_from_rows(ScriptedRows script, std::string id = "import-test",
                                        std::string title = "scripted.pcap") {
    CaptureSession s;
    s.document = new_capture_session(std::move(id), "2024-05-01T12:00:00.000Z");
    UsbDeviceSummary device;
    device.key = "linux:1:2";
    device.platform = CapturePlatform::Linux;
    s.document.devices.push_back(device);
    s.document.descriptors = std::move(script.descriptors);
    s.document.decoded_events = std::move(script.events);
    s.document.diagnostics = std::move(script.diagnostics);
    s.document.statistics =
        compute_transfer_statistics(script.rows, s.document.state.started_at, std::nullopt);
    s.title = std::move(title);
    s.transactions = assemble_transactions(script.rows, s.document.decoded_events);
    s.transfers = std::move(script.rows);
    return s;
}

// Deterministic pseudo-random numbers (64-bit LCG, high bits).
struct Lcg {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33);
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }
};

// A generated capture of `urbs` URBs on five endpoints whose completions come
// back out of order and often many rows after their submissions: control
// requests (some CLEAR_FEATURE(ENDPOINT_HALT)) with descriptors, bulk writes
// and reads with stalls and overflows, interrupt reads with long turnarounds,
// isochronous reads; also completions without a submission, submit errors, a
// submission that reports a stall before it completes cleanly, and decoded
// events on submissions whose completions come later.
inline CaptureSession generated_capture(std::size_t urbs, std::uint64_t seed) {
    ScriptedRows s;
    Lcg rng{seed};
    struct Open {
        std::string urb;
        std::uint8_t endpoint;
        TransferType type;
    };
    std::vector<Open> open;
    std::int64_t now = 0;
    std::size_t next_urb = 0, made = 0;
    const auto id = [&] { return "packet-" + std::to_string(s.rows.size() + 1); };
    const auto bytes = [&](std::size_t n) {
        Bytes b(n);
        for (auto& x : b)
            x = static_cast<std::uint8_t>(rng.next());
        return b;
    };

    while (made < urbs || !open.empty()) {
        now += 50 + rng.below(400);
        const bool submit = made < urbs && (open.empty() || rng.below(3) != 0);
        if (submit) {
            const std::string urb = "ffff" + std::to_string(1000 + next_urb++ % 40);
            if (std::any_of(open.begin(), open.end(),
                            [&](const Open& o) { return o.urb == urb; })) {
                continue;  // one open submission per URB id
            }
            ++made;
            static constexpr std::uint8_t kEndpoints[] = {0x00, 0x02, 0x81, 0x83, 0x84};
            static constexpr TransferType kTypes[] = {TransferType::Control, TransferType::Bulk,
                                                      TransferType::Bulk, TransferType::Interrupt,
                                                      TransferType::Isochronous};
            const std::size_t k = rng.below(5);
            std::optional<std::int32_t> status;
            if (made % 97 == 13) status = -32;  // reported by the submission itself
            UsbTransfer t =
                make_transfer(id(), kEventSubmission, urb, now, kEndpoints[k], kTypes[k], status);
            if (kTypes[k] == TransferType::Control) {
                const bool clear_halt = rng.below(15) == 0;
                t.setup = clear_halt ? UsbSetupPacket{0x02, 1, 0, 0x02, 0}
                                     : UsbSetupPacket{0x80, 6, 0x0100, 0, 18};
            }
            const bool out = kEndpoints[k] == 0x02;
            s.add(std::move(t), out ? bytes(rng.below(3) == 0 ? 120 : 16) : Bytes{});
            if (rng.below(9) == 0) s.event("submission event");
            open.push_back(Open{urb, kEndpoints[k], kTypes[k]});
        } else {
            const std::size_t pick = rng.below(static_cast<std::uint32_t>(open.size()));
            const Open o = open[pick];
            open.erase(open.begin() + static_cast<std::ptrdiff_t>(pick));
            std::int32_t status = 0;
            const std::uint32_t roll = rng.below(40);
            if (roll == 0) status = -32;
            if (roll == 1 && o.endpoint == 0x81) status = -75;
            if (roll == 2) status = -71;
            if (o.type == TransferType::Interrupt && rng.below(6) == 0) now += 16'000;
            const std::string_view kind = roll == 3 ? kEventSubmitError : kEventCallback;
            UsbTransfer t = make_transfer(id(), kind, o.urb, now, o.endpoint, o.type, status);
            const bool in = o.endpoint & 0x80 || o.type == TransferType::Control;
            t.actual_length = in ? 24 : 16;
            s.add(t, in ? bytes(24) : Bytes{});
            if (o.type == TransferType::Control && rng.below(4) == 0) {
                UsbDescriptorNode node;
                node.id = "desc-" + std::to_string(s.descriptors.size());
                node.device_key = t.device_key;
                node.packet_id = t.id;
                const bool device = rng.below(2) == 0;
                node.kind = device ? "device-descriptor" : "configuration-descriptor";
                node.title = device ? "Device Descriptor" : "Configuration Descriptor";
                if (device) node.fields["Max Packet Size"] = rng.below(3) == 0 ? "7" : "64";
                if (!device) node.fields["Max Power"] = rng.below(3) == 0 ? "600 mA" : "100 mA";
                s.descriptors.push_back(std::move(node));
            }
            if (rng.below(5) == 0) s.event("completion event");
        }
        if (rng.below(150) == 0) {  // a completion nobody submitted
            s.add(make_transfer(id(), kEventCallback, "dead" + std::to_string(s.rows.size()), now,
                                0x81, TransferType::Bulk, 0),
                  bytes(8));
        }
    }
    return session_from_rows(std::move(s), "import-generated", "generated.pcap");
}

// A capture of `rows` rows, bulk IN URBs on 0x81 (every tenth completion a
// stall), whose ids rise as "packet-{n}" for the first `rising` rows and then
// fall and repeat, some as "row-{n}": lookups index its ids by hash from the
// row on where they stop rising, and the first row or transaction with an id
// answers for it.
inline CaptureSession unordered_ids_capture(std::size_t rows, std::size_t rising) {
    ScriptedRows s;
    for (std::size_t i = 0; i < rows; ++i) {
        std::string id = "packet-" + std::to_string(i + 1);
        if (i >= rising) {
            const std::size_t n = (i * 37) % (rows / 2 + 1);
            id = (i % 3 == 0 ? "row-" : "packet-") + std::to_string(n);
        }
        const std::string urb = "u" + std::to_string(i / 2);
        const auto micros = static_cast<std::int64_t>(i) * 100;
        if (i % 2 == 0) {
            s.add(make_transfer(std::move(id), kEventSubmission, urb, micros));
        } else {
            const std::int32_t status = i % 20 == 19 ? -32 : 0;
            s.add(make_transfer(std::move(id), kEventCallback, urb, micros, 0x81,
                                TransferType::Bulk, status),
                  Bytes{static_cast<std::uint8_t>(i), 0xa0});
        }
    }
    return session_from_rows(std::move(s), "import-unordered", "unordered.pcap");
}

// The batches a live capture would send for `whole`: rows in order, cut by
// the sizes given (used in turn); each event, descriptor and finding travels
// with the row it names (items naming no row of the session with the item
// before them), the devices with the first batch.
inline std::vector<LiveBatch> split_into_batches(const CaptureSession& whole,
                                                 const std::vector<std::size_t>& sizes) {
    std::vector<LiveBatch> batches;
    std::unordered_map<std::string, std::size_t> batch_of_row;
    std::size_t in_batch = 0;
    for (std::size_t i = 0; i < whole.transfers.size(); ++i) {
        if (batches.empty() || in_batch == sizes[(batches.size() - 1) % sizes.size()]) {
            batches.emplace_back();
            in_batch = 0;
        }
        batch_of_row[whole.transfers.id(i)] = batches.size() - 1;
        LiveBatch& b = batches.back();
        b.transfers.push_back(whole.transfers.transfer(i), whole.transfers.payload(i),
                              whole.transfers.has_payload(i));
        ++in_batch;
    }
    if (batches.empty()) batches.emplace_back();

    std::size_t last = 0;
    const auto batch_for = [&](const std::string* packet) {
        if (packet) {
            if (auto it = batch_of_row.find(*packet); it != batch_of_row.end()) {
                last = std::max(last, it->second);
            }
        }
        return last;
    };
    for (const UsbDescriptorNode& n : whole.document.descriptors) {
        batches[batch_for(n.packet_id ? &*n.packet_id : nullptr)].descriptors.push_back(n);
    }
    last = 0;
    for (const DecodedEvent& e : whole.document.decoded_events) {
        batches[batch_for(&e.packet_id)].events.push_back(e);
    }
    last = 0;
    for (const Diagnostic& d : whole.document.diagnostics) {
        batches[batch_for(d.related.empty() ? nullptr : &d.related.front().id)]
            .diagnostics.push_back(d);
    }

    std::size_t rows_so_far = 0;
    for (LiveBatch& b : batches) {
        b.capture_id = "live-" + whole.document.session_id;
        b.started_at = whole.document.state.started_at;
        rows_so_far += b.transfers.size();
        b.statistics = whole.document.statistics;
        b.statistics.total_packets = rows_so_far;
    }
    batches.front().devices = whole.document.devices;
    return batches;
}

}  // namespace korvane::testing
