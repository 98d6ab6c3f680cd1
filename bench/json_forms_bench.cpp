// The JSON forms of a large session: the JSON export's indented "transactions"
// array of 1,000,000 transactions, and the compact texts of 500,000 decoded
// events and 10,000 findings written and read back one row at a time, as a
// save and a load of the session file do.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "domain/session_json.hpp"
#include "usb/analysis_json.hpp"
#include "usb/records_json.hpp"

namespace {

using namespace korvane;

// Each transaction adds two rows, so the session holds 2,000,000 transfers.
constexpr std::size_t kTransactions = 1'000'000;
constexpr std::size_t kEvents = 500'000;
constexpr std::size_t kFindings = 10'000;

// The rows of transaction i: an interrupt (one in ten a control) IN submission
// and its completion 125 µs later with an 8-byte report (one in a hundred stalls).
void add_transaction(TransferTable& rows, std::size_t i) {
    // One object serves both rows: the completion inherits the URB id, device and endpoint from
    // the submission, and whatever differs must be overwritten or cleared before the second push.
    UsbTransfer t;
    char urb[24];
    std::snprintf(urb, sizeof urb, "ffff8e2b%08zx", i);
    t.urb_id = urb;
    t.device_key = "linux:1:" + std::to_string(2 + i % 3);
    t.transfer_type = i % 10 == 0 ? TransferType::Control : TransferType::Interrupt;
    t.endpoint = t.transfer_type == TransferType::Control ? 0x80 : 0x81;
    t.direction = TransferDirection::In;
    t.endpoint_label = format_endpoint_label(t.endpoint, t.direction);
    t.requested_length = 8;
    // In microseconds. A completion falls at the same instant as the next submission: transaction
    // 0 ends at ...126, where transaction 1 starts.
    const std::int64_t start = 1'714'564'800'000'001 + static_cast<std::int64_t>(i) * 125;
    // Ids stay unique and follow row order: i = 4 gives packet-9 for the submission and packet-10
    // for the completion.
    t.id = "packet-" + std::to_string(2 * i + 1);
    t.timestamp = time_text(start);
    t.event_type = std::string(kEventSubmission);
    if (t.transfer_type == TransferType::Control) t.setup = UsbSetupPacket{0x80, 6, 0x0100, 0, 18};
    // A submission carries no payload, hence the empty bytes and the false flag.
    rows.push_back(t, {}, false);
    t.id = "packet-" + std::to_string(2 * i + 2);
    t.timestamp = time_text(start + 125);
    t.event_type = std::string(kEventCallback);
    // Without this, a control completion would repeat the setup packet of its submission.
    t.setup.reset();
    // Set after the first push, so submissions have no status. Multiples of 100 are also multiples
    // of 10, so the failing transactions are all control ones.
    t.status = i % 100 == 0 ? -32 : 0;
    t.actual_length = 8;
    t.captured_length = 8;
    // Shares its number with the packet id above, so payload-10 belongs to packet-10.
    t.data_ref = "payload-" + std::to_string(2 * i + 2);
    const Bytes report = {0x00, 0x01, 0xfe, 0x00, 0x00, 0x00, 0x00, 0x00};
    rows.push_back(t, report, true);
}

const CaptureSession& session() {
    static const CaptureSession all = [] {
        CaptureSession out;
        out.transfers.reserve(2 * kTransactions);
        for (std::size_t i = 0; i < kTransactions; ++i)
            add_transaction(out.transfers, i);
        // Runs once all rows are in the table, since it pairs up what the table holds at that
        // point.
        out.transactions = assemble_transactions(out.transfers, out.document.decoded_events);
        return out;
    }();
    return all;
}

// Inputs of the row benchmark, kept apart from the session so that it doesn't need the 2,000,000
// transfers built.
struct Rows {
    std::vector<DecodedEvent> events;
    std::vector<Diagnostic> findings;
};

const Rows& rows() {
    static const Rows all = [] {
        Rows out;
        out.events.reserve(kEvents);
        for (std::size_t i = 0; i < kEvents; ++i) {
            // Event i points at the completion of transaction i: ev-1 names packet-2, and the
            // last, ev-500000, names packet-1000000.
            out.events.push_back({"ev-" + std::to_string(i + 1), "2024-05-01T12:00:00.000001Z",
                                  "packet-" + std::to_string(2 * i + 2), "linux:1:2", "hid",
                                  "mouse-report", "dx=1 dy=-1 buttons=0", "", Severity::Info});
        }
        for (std::size_t i = 0; i < kFindings; ++i) {
            Diagnostic d = new_generic_diagnostic(
                Severity::Error, "Endpoint stalled", "EPIPE on 0x81 IN", "Halt feature set",
                "Clear the halt", {{"packet", "packet-" + std::to_string(i + 1)}});
            // Replaces the id with a numbered one, so the text of each finding is known and
            // repeats from run to run.
            d.id = "diag-" + std::to_string(i + 1);
            out.findings.push_back(std::move(d));
        }
        return out;
    }();
    return all;
}

void BM_JsonExportTransactions(benchmark::State& state) {
    // The session is a static object, so it outlives these views, and its assembly happens before
    // timing starts.
    const TransactionViews all = session().transaction_views();
    std::size_t bytes = 0;
    // Kept across iterations and reset at the start of each one, so each text holds a single
    // export.
    json::Writer w(json::Style::Indented, 0);
    for (auto _ : state) {
        w.reset();
        // The call below writes a named field, which is valid JSON only inside an object.
        w.begin_object();
        write_json_transactions_field(w, "transactions", all);
        w.end_object();
        bytes += w.text().size();
        benchmark::DoNotOptimize(w.text().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    // Items are transactions, not the two transfer rows behind each.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_JsonExportTransactions)->Unit(benchmark::kMillisecond)->Iterations(3);

// Writes every row's compact text, then reads each back, as a save and a load do.
void BM_JsonEventAndFindingRows(benchmark::State& state) {
    const Rows& all = rows();
    // Declared outside the loop so that later iterations can reuse the storage grown by the first;
    // both must be cleared each time, or the old rows would be read again.
    std::string texts;
    std::vector<std::size_t> ends;
    ends.reserve(kEvents + kFindings);
    for (auto _ : state) {
        texts.clear();
        ends.clear();
        json::Writer w;
        for (const DecodedEvent& e : all.events) {
            w.reset();
            write_decoded_event_json(w, e);
            texts += w.text();
            ends.push_back(texts.size());
        }
        for (const Diagnostic& d : all.findings) {
            w.reset();
            write_diagnostic_json(w, d);
            texts += w.text();
            ends.push_back(texts.size());
        }
        // Taken only after the last append, because growing the string can move its bytes and
        // leave an earlier view dangling.
        const std::string_view view = texts;
        std::size_t begin = 0;
        for (std::size_t i = 0; i < ends.size(); ++i) {
            const std::string_view text = view.substr(begin, ends[i] - begin);
            // The position decides the reader: indexes 0 to 499,999 are events and 500,000 to
            // 509,999 findings. This holds only while the two write loops keep their order.
            const bool ok =
                i < kEvents ? read_decoded_event_json(text).ok() : read_diagnostic_json(text).ok();
            if (!ok) {
                state.SkipWithError("a written row did not read back");
                return;
            }
            begin = ends[i];
        }
    }
    // The buffer holds one iteration's text at this point, so it is multiplied by the iterations.
    // Each byte counts once, although it is both written and read.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ends.size()));
}
BENCHMARK(BM_JsonEventAndFindingRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
