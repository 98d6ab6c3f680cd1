// Live batch ingestion: the edge cases of single batches, and the property
// that a capture fed in batches ends with the transactions, findings, rows and
// bins of the same capture installed whole.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include <gtest/gtest.h>

#include "domain/format.hpp"
#include "domain/import.hpp"
#include "domain/inspector.hpp"
#include "domain/live_ingest.hpp"
#include "domain/workspace_ops.hpp"
#include "testsupport/paths.hpp"
#include "workspace_fixture.hpp"

namespace korvane {
namespace {

using testing::make_transfer;
using testing::ScriptedRows;

// A workspace into which a live capture has just been started.
SessionWorkspace live_workspace() {
    // The order matters: the trace is cleared first, then the source and the running state are
    // set, so that clearing cannot undo them. While the status is Running, a change of selection
    // leaves the summary as it is, which the selection test below relies on.
    SessionWorkspace ws = new_live_workspace();
    clear_trace(ws);
    ws.source = LiveSource{};
    ws.document.state.status = CaptureStatus::Running;
    return ws;
}

// The capture id given here becomes the session id of the document once the batch is ingested.
LiveBatch batch_of(ScriptedRows rows) {
    LiveBatch b;
    b.capture_id = "live-1";
    b.started_at = "2024-05-01T12:00:00.000Z";
    // The rows must be counted before the next line moves them out, or the total could come out as
    // 0.
    b.statistics.total_packets = rows.rows.size();
    b.transfers = std::move(rows.rows);
    b.events = std::move(rows.events);
    b.descriptors = std::move(rows.descriptors);
    b.diagnostics = std::move(rows.diagnostics);
    return b;
}

// Three bulk IN submissions, then a batch with their callbacks (the second one
// fails with `second_status`, the latencies grow with the URB).
struct SplitUrbs {
    LiveBatch submissions, callbacks;
    explicit SplitUrbs(std::int32_t second_status = 0) {
        ScriptedRows s, c;
        // Submissions packet-1 to packet-3 for u0 to u2, at 0, 1000 and 2000 us, without payload.
        for (int i = 0; i < 3; ++i) {
            s.add(make_transfer("packet-" + std::to_string(i + 1), kEventSubmission,
                                "u" + std::to_string(i), i * 1000));
        }
        // Callbacks packet-4 to packet-6 at 5000, 8000 and 11000 us, which gives latencies of
        // 5000, 7000 and 9000 us. Each carries two bytes whose second is the URB's number, so a
        // payload that ends up on the wrong row shows.
        for (int i = 0; i < 3; ++i) {
            c.add(make_transfer("packet-" + std::to_string(i + 4), kEventCallback,
                                "u" + std::to_string(i), 5000 + i * 3000, 0x81, TransferType::Bulk,
                                i == 1 ? second_status : 0),
                  Bytes{0x10, static_cast<std::uint8_t>(i)});
        }
        submissions = batch_of(std::move(s));
        callbacks = batch_of(std::move(c));
    }
};

// The second batch adds rows but no transactions: each callback is matched to the open submission
// of its URB from the batch before.
TEST(LiveIngest, CallbacksCompleteEarlierSubmissionsInPlace) {
    SessionWorkspace ws = live_workspace();
    SplitUrbs urbs;
    ingest_live_batch(ws, std::move(urbs.submissions));
    ASSERT_EQ(ws.transactions.size(), 3u);
    // A copy, so that the list can be compared after the next batch has changed the workspace.
    const VisibleRowIndex paired = ws.visible_paired;
    EXPECT_EQ(paired, (VisibleRowIndex{0, 1, 2}));

    ingest_live_batch(ws, std::move(urbs.callbacks));
    ASSERT_EQ(ws.transactions.size(), 3u);
    // The callback of u0 at 5000 us minus its submission at 0; for u2 it is 11000 - 2000 = 9000.
    EXPECT_EQ(ws.transaction(0).duration_us(), 5000u);
    EXPECT_EQ(ws.transaction(2).duration_us(), 9000u);
    EXPECT_EQ(ws.transaction(1).complete_packet_id(), "packet-5");
    EXPECT_EQ(ws.transaction(1).primary_packet_id(), "packet-5");  // it brought the payload
    EXPECT_EQ(ws.visible_paired, paired);
    // The raw view lists rows, so it grows to six, while the paired view keeps its three
    // transactions.
    EXPECT_EQ(ws.visible_raw, (VisibleRowIndex{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(ws.packets_seen, 3u);  // the batch's total
    EXPECT_TRUE(ws.dirty);
    EXPECT_EQ(ws.document.session_id, "live-1");
}

// A submission on its own is no error, so nothing is listed at first. The callback of u1 then
// fails, and a transaction from the earlier batch has to appear: index 1 in the paired view, and
// row 4, packet-5, in the raw view. Looking only at transactions new in the batch would miss it.
TEST(LiveIngest, ErrorsOnlyRefreshesWhenACompletionFails) {
    SessionWorkspace ws = live_workspace();
    ws.errors_only = true;
    SplitUrbs urbs(-71);
    ingest_live_batch(ws, std::move(urbs.submissions));
    EXPECT_TRUE(ws.visible_paired.empty());
    ingest_live_batch(ws, std::move(urbs.callbacks));
    EXPECT_EQ(ws.visible_paired, (VisibleRowIndex{1}));
    EXPECT_EQ(ws.visible_raw, (VisibleRowIndex{4}));
}

// The latencies 5000, 7000 and 9000 us are known only after the second batch. Descending order
// then reverses the list, although no transaction was added, so appending to the earlier order is
// not enough.
TEST(LiveIngest, LatencyOrderIsRebuiltOnEveryBatch) {
    SessionWorkspace ws = live_workspace();
    ws.sort_column = TraceSortKey::Latency;
    ws.sort_direction = SortDirection::Descending;
    SplitUrbs urbs;
    ingest_live_batch(ws, std::move(urbs.submissions));
    ingest_live_batch(ws, std::move(urbs.callbacks));
    EXPECT_EQ(ws.visible_paired, (VisibleRowIndex{2, 1, 0}));
}

// The first batch finds nothing selected and picks Tx 1; later batches must not move the selection
// away from what the user chose.
TEST(LiveIngest, SelectsTheFirstTransactionOnceAndKeepsTheSelection) {
    SessionWorkspace ws = live_workspace();
    SplitUrbs urbs;
    ingest_live_batch(ws, std::move(urbs.submissions));
    EXPECT_EQ(ws.selected_transaction_seq, 1u);
    EXPECT_EQ(ws.selected_packet_id, "packet-1");
    ASSERT_TRUE(ws.inspector);
    EXPECT_EQ(ws.inspector->transfer.id, "packet-1");

    // Selecting Tx 3 also selects its primary packet, which at this point is the submission,
    // packet-3. The callback later brings the payload and becomes the primary, but the selected
    // packet must stay.
    select_transaction(ws, 3);
    const AiBrief brief = ws.brief;
    ingest_live_batch(ws, std::move(urbs.callbacks));
    EXPECT_EQ(ws.selected_transaction_seq, 3u);
    EXPECT_EQ(ws.selected_packet_id, "packet-3");
    // The inspector is not rebuilt by a batch, nor the summary.
    EXPECT_EQ(ws.inspector->hex_dump, "");
    EXPECT_EQ(ws.brief, brief);
}

// Shows which fields of a batch add up, which replace the earlier value and which are left alone
// when the batch lacks them.
TEST(LiveIngest, DocumentFieldsDevicesDroppedCountAndPayloads) {
    SessionWorkspace ws = live_workspace();
    SplitUrbs urbs;
    UsbDeviceSummary device;
    device.key = "linux:1:2";
    // Only the first batch carries devices. The second has none set, which must leave the list as
    // it is rather than empty it.
    urbs.submissions.devices = std::vector<UsbDeviceSummary>{device};
    urbs.submissions.dropped_batches = 3;
    // Dropped batches add up over the capture: 3 + 2 = 5.
    urbs.callbacks.dropped_batches = 2;
    urbs.callbacks.statistics.total_bytes = 77;
    ingest_live_batch(ws, std::move(urbs.submissions));
    ingest_live_batch(ws, std::move(urbs.callbacks));
    EXPECT_EQ(ws.dropped_batches, 5u);
    ASSERT_EQ(ws.document.devices.size(), 1u);
    EXPECT_EQ(ws.visible_devices, ws.document.devices);  // no environment devices
    EXPECT_EQ(ws.document.statistics.total_bytes, 77u);  // replaced, not added
    // Each row keeps its own payload across batches; the transaction reads its
    // completion's.
    ASSERT_EQ(ws.transfers.size(), 6u);
    // Row 0 is a submission without bytes; row 4 is packet-5, the callback of u1, with the bytes
    // 10 01.
    EXPECT_FALSE(ws.transfers.has_payload(0));
    EXPECT_TRUE(ws.transfers.has_payload(4));
    EXPECT_TRUE(std::ranges::equal(ws.transfers.payload(4), Bytes{0x10, 0x01}));
    EXPECT_TRUE(std::ranges::equal(ws.transaction(1).payload(), Bytes{0x10, 0x01}));
    EXPECT_EQ(ws.transaction(2).payload_preview_hex(), "10 02");

    // A batch without rows is valid. The count stands at 5, so adding the largest 64-bit value
    // would wrap to 4; it must stop at the maximum instead.
    LiveBatch last;
    last.dropped_batches = std::numeric_limits<std::uint64_t>::max();
    ingest_live_batch(ws, std::move(last));
    EXPECT_EQ(ws.dropped_batches, std::numeric_limits<std::uint64_t>::max());
}

// In the natural order a batch lists, or unlists, the earlier transactions it
// completes: under a byte filter the completion that brings the bytes lists
// its transaction; under a text filter the completion that changes the
// summary unlists it.
TEST(LiveIngest, CompletionsListAndUnlistEarlierTransactions) {
    // The first batch leaves u1 open and adds a lone callback of u0 whose byte does not match, so
    // both views stay empty.
    SessionWorkspace bytes = live_workspace();
    bytes.filter.hex = "aa bb";
    ScriptedRows first;
    first.add(make_transfer("packet-1", kEventSubmission, "u1"));
    first.add(make_transfer("packet-2", kEventCallback, "u0", 5), Bytes{0x01});
    ingest_live_batch(bytes, batch_of(std::move(first)));
    EXPECT_TRUE(bytes.visible_raw.empty());
    EXPECT_TRUE(bytes.visible_paired.empty());
    // The pattern lies in the middle of the payload, after a 00. Row 2 is new, but the transaction
    // it completes is the one at index 0 from the first batch, so the paired view has to gain an
    // old index.
    ScriptedRows second;
    second.add(make_transfer("packet-3", kEventCallback, "u1", 10), Bytes{0x00, 0xaa, 0xbb});
    ingest_live_batch(bytes, batch_of(std::move(second)));
    EXPECT_EQ(bytes.visible_raw, (VisibleRowIndex{2}));
    EXPECT_EQ(bytes.visible_paired, (VisibleRowIndex{0}));

    // The opposite case: both open transactions read "0/512" and are listed until one completes.
    SessionWorkspace text = live_workspace();
    text.filter.text = "0/512";
    ScriptedRows open;
    open.add(make_transfer("packet-1", kEventSubmission, "u1"));
    open.add(make_transfer("packet-2", kEventSubmission, "u2", 5));
    ingest_live_batch(text, batch_of(std::move(open)));
    EXPECT_EQ(text.transaction(0).summary(), "Bulk IN (0/512 B)");
    EXPECT_EQ(text.visible_paired, (VisibleRowIndex{0, 1}));
    ScriptedRows done;
    UsbTransfer callback =
        make_transfer("packet-3", kEventCallback, "u1", 10, 0x81, TransferType::Bulk, 0);
    // A length of 16 takes "0/512" out of the summary. A length ending in 0 would not do, since
    // "10/512" still contains the filter text.
    callback.actual_length = 16;
    done.add(callback);
    ingest_live_batch(text, batch_of(std::move(done)));
    EXPECT_EQ(text.visible_paired, (VisibleRowIndex{1}));
}

// ---- when the linter runs ---------------------------------------------------------

TEST(LiveIngest, CleanBatchLeavesTheFindings) {
    // The finding planted here is one the linter would not produce. A run of the linter would
    // replace the list and remove it, so its survival shows that clean batches do not start one.
    SessionWorkspace ws = live_workspace();
    LintFinding kept;
    kept.message = "kept";
    ws.lint_findings.push_back(kept);
    SplitUrbs urbs;
    ingest_live_batch(ws, std::move(urbs.submissions));
    ingest_live_batch(ws, std::move(urbs.callbacks));
    ASSERT_EQ(ws.lint_findings.size(), 1u);
    EXPECT_EQ(ws.lint_findings[0].message, "kept");
}

// Batches without descriptors or errors can still change the findings: the
// slow completion of an interrupt read, a CLEAR_FEATURE(ENDPOINT_HALT) after
// a bulk stall, the clean completion of a submission that reported a stall.
TEST(LiveIngest, FindingsFollowCompletionsThatAreNotErrors) {
    // Rule and severity together, since a finding can keep its rule and change only its severity,
    // as the bulk stall does below.
    const auto rule_ids = [](const SessionWorkspace& ws) {
        std::vector<std::string> ids;
        for (const LintFinding& f : ws.lint_findings) {
            ids.push_back(std::string(f.rule_id) + "/" + std::string(severity_word(f.severity)));
        }
        return ids;
    };
    // Batch one opens an interrupt read (i1), completes a bulk OUT with a stall (b1) and holds a
    // control submission that itself reports -32 (c1). The control stall is listed first by rule
    // order, although its row comes last.
    SessionWorkspace ws = live_workspace();
    ScriptedRows a;
    a.add(make_transfer("packet-1", kEventSubmission, "i1", 0, 0x83, TransferType::Interrupt));
    a.add(make_transfer("packet-2", kEventSubmission, "b1", 10, 0x02, TransferType::Bulk));
    a.add(make_transfer("packet-3", kEventCallback, "b1", 20, 0x02, TransferType::Bulk, -32));
    a.add(make_transfer("packet-4", kEventSubmission, "c1", 30, 0x00, TransferType::Control, -32));
    ingest_live_batch(ws, batch_of(std::move(a)));
    EXPECT_EQ(rule_ids(ws), (std::vector<std::string>{"lint.protocol.ep0-stall/Error",
                                                      "lint.protocol.bulk-stall/Error"}));

    // i1 was submitted at 0 and completes at 20000 us without error. That is 20 ms, above the 15
    // ms limit, so the linter must run although nothing in the batch failed.
    ScriptedRows b;
    b.add(
        make_transfer("packet-5", kEventCallback, "i1", 20'000, 0x83, TransferType::Interrupt, 0));
    ingest_live_batch(ws, batch_of(std::move(b)));
    EXPECT_EQ(rule_ids(ws), (std::vector<std::string>{"lint.protocol.ep0-stall/Error",
                                                      "lint.protocol.bulk-stall/Error",
                                                      "lint.timing.interrupt-jitter/Warning"}));

    // Two changes at once: c2 clears the halt of endpoint 0x02, which lowers the bulk stall from
    // Error to Warning, and the clean callback of c1 replaces its -32, which removes the control
    // finding altogether.
    ScriptedRows c;
    UsbTransfer clear =
        make_transfer("packet-6", kEventSubmission, "c2", 21'000, 0x00, TransferType::Control);
    clear.setup = UsbSetupPacket{0x02, 1, 0, 0x02, 0};
    c.add(clear);
    c.add(make_transfer("packet-7", kEventCallback, "c1", 22'000, 0x00, TransferType::Control, 0));
    ingest_live_batch(ws, batch_of(std::move(c)));
    EXPECT_EQ(rule_ids(ws), (std::vector<std::string>{"lint.protocol.bulk-stall/Warning",
                                                      "lint.timing.interrupt-jitter/Warning"}));
    // Whatever was skipped on the way, the findings must equal those of a full run over the final
    // state.
    EXPECT_EQ(ws.lint_findings, lint_capture(ws.document.descriptors, ws.transaction_views()));
}

// ---- a capture fed in batches equals the capture installed whole ------------------

// The bins of `transactions` counted into `bins` bins over `span` ms, as the
// scope draws them.
std::vector<ActivityBin> bins_over_span(TransactionViews transactions, double span, std::size_t n) {
    // Needs n of at least 1, since the last bin is addressed as n - 1.
    std::vector<ActivityBin> bins(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The result is compared without a tolerance, so the edges are computed as index times bin
        // width; another order of the operations could round differently.
        bins[i].start_ms = static_cast<double>(i) * (span / static_cast<double>(n));
        bins[i].end_ms = static_cast<double>(i + 1) * (span / static_cast<double>(n));
    }
    for (const TransactionView t : transactions) {
        // Taking 0.001 off the bin count keeps a transaction at the very end of the span in the
        // last bin: with 56 bins it gives 55.999, hence bin 55. One at half the span gives
        // 27.9995, hence bin 27. The lower bound of 1 ms avoids a division by zero when the span
        // is empty.
        const double x = (static_cast<double>(n) - 0.001) * (t.rel_ms() / std::max(span, 1.0));
        // A negative position is set to 0 before the conversion, since converting a negative
        // double to an unsigned type is undefined. The upper bound catches times past the span.
        const std::size_t k = std::min<std::size_t>(x > 0 ? static_cast<std::size_t>(x) : 0, n - 1);
        ActivityBin& b = bins[k];
        b.transactions += 1;
        b.errors += t.is_error();
        b.bytes += t.bytes();
        // Kept from the first transaction in list order that falls into the bin; later ones leave
        // it.
        if (!b.first_seq) b.first_seq = t.seq();
        const TransferType type = t.transfer_type();
        b.control += type == TransferType::Control;
        b.bulk += type == TransferType::Bulk;
        b.interrupt += type == TransferType::Interrupt;
        b.isochronous += type == TransferType::Isochronous;
    }
    return bins;
}

// A view setting to apply to an empty workspace before any rows arrive, with the name that failure
// messages show.
struct ViewSetup {
    const char* name;
    std::function<void(SessionWorkspace&)> apply;
};

// Built once and shared by all tests. The name "default" has a meaning beyond the messages:
// check_every_split looks for it to pick the view it runs on every pattern.
const std::vector<ViewSetup>& view_setups() {
    static const std::vector<ViewSetup> setups = {
        {"default", [](SessionWorkspace&) {}},
        {"errors-only", [](SessionWorkspace& ws) { ws.errors_only = true; }},
        {"text", [](SessionWorkspace& ws) { ws.filter.text = " IN "; }},
        {"control-preset",
         [](SessionWorkspace& ws) { ws.quick_filter = QuickFilterPreset::Control; }},
        {"hex", [](SessionWorkspace& ws) { ws.filter.hex = "10"; }},
        {"latency-desc",
         [](SessionWorkspace& ws) {
             ws.sort_column = TraceSortKey::Latency;
             ws.sort_direction = SortDirection::Descending;
         }},
    };
    return setups;
}

// Feeds one workspace batch by batch, installs the capture whole into a second one with the same
// view, and compares the two. It returns void because the ASSERT macros leave the function they
// stand in; the caller then goes on with the next view or pattern. The sizes must not be empty,
// since the trace reads the first.
void expect_batches_equal_whole(const CaptureSession& whole, const std::vector<std::size_t>& sizes,
                                const ViewSetup& view) {
    SCOPED_TRACE(::testing::Message() << "view " << view.name << ", first size " << sizes.front());
    std::vector<LiveBatch> batches = testing::split_into_batches(whole, sizes);
    // The split itself: every event travels with its row.
    std::unordered_map<std::string, std::size_t> batch_of_row;
    for (std::size_t i = 0; i < batches.size(); ++i) {
        for (std::size_t r = 0; r < batches[i].transfers.size(); ++r)
            batch_of_row[batches[i].transfers.id(r)] = i;
    }
    for (std::size_t i = 0; i < batches.size(); ++i) {
        for (const DecodedEvent& e : batches[i].events) {
            const auto it = batch_of_row.find(e.packet_id);
            // An event whose packet id matches no row has no batch it must travel with, so it is
            // not checked.
            if (it != batch_of_row.end()) {
                ASSERT_EQ(it->second, i) << e.packet_id;
            }
        }
    }

    // The view is set before the first batch, so that ingestion itself has to keep the filtered or
    // sorted lists up to date.
    SessionWorkspace live = live_workspace();
    view.apply(live);
    for (LiveBatch& b : batches) {
        ingest_live_batch(live, std::move(b));
        // A lookup indexes what is there; later batches must keep it right.
        (void)find_transaction_by_packet(live, "");
    }

    // The reference gets the same view before the install, which fills its lists in one pass. The
    // capture is passed as a constant and stays available for the comparisons below.
    SessionWorkspace installed = new_live_workspace();
    view.apply(installed);
    install_session(installed, whole, FileSource{"whole.pcap", 0});

    EXPECT_EQ(live.transfers, whole.transfers);  // with their payloads and previews
    ASSERT_EQ(live.transfers.size(), whole.transfers.size());
    // The lists were compared as a whole above; going row by row names the index of a difference
    // and also checks what is read through the accessors.
    for (std::size_t i = 0; i < whole.transfers.size(); ++i) {
        ASSERT_EQ(live.transfers.transfer(i), whole.transfers.transfer(i)) << i;
        ASSERT_TRUE(std::ranges::equal(live.transfers.payload(i), whole.transfers.payload(i))) << i;
        ASSERT_EQ(live.transfers.has_payload(i), whole.transfers.has_payload(i)) << i;
    }
    EXPECT_EQ(live.document.descriptors, whole.document.descriptors);
    EXPECT_EQ(live.document.decoded_events, whole.document.decoded_events);
    EXPECT_EQ(live.document.diagnostics, whole.document.diagnostics);
    ASSERT_EQ(live.transactions, whole.transactions);
    for (std::size_t i = 0; i < whole.transactions.size(); ++i) {
        const TransactionView a = live.transaction(i);
        const TransactionView b = whole.transaction(i);
        ASSERT_EQ(a.summary(), b.summary()) << i;
        ASSERT_EQ(a.badge(), b.badge()) << i;
        ASSERT_EQ(a.duration_us(), b.duration_us()) << i;
        ASSERT_EQ(a.rel_ms(), b.rel_ms()) << i;
        ASSERT_EQ(a.primary_packet_id(), b.primary_packet_id()) << i;
        ASSERT_TRUE(std::ranges::equal(a.payload(), b.payload())) << i;
    }
    // The findings and visible lists were updated batch by batch on one side and computed once on
    // the other.
    EXPECT_EQ(live.lint_findings, installed.lint_findings);
    EXPECT_EQ(live.visible_paired, installed.visible_paired);
    EXPECT_EQ(live.visible_raw, installed.visible_raw);
    // The expected answer for every lookup by packet id, built by a plain walk. try_emplace keeps
    // the first entry, so an id named by several transactions belongs to the earliest.
    std::unordered_map<std::string, std::size_t> first_naming;
    for (const TransactionView t : whole.transaction_views()) {
        first_naming.try_emplace(t.primary_packet_id(), t.index());
        if (const auto id = t.submit_packet_id()) first_naming.try_emplace(*id, t.index());
        if (const auto id = t.complete_packet_id()) first_naming.try_emplace(*id, t.index());
    }
    std::unordered_map<std::string, std::size_t> first_row;
    for (std::size_t r = 0; r < whole.transfers.size(); ++r)
        first_row.try_emplace(whole.transfers.id(r), r);
    // Ids can repeat between rows, so the lookup is compared with the first row holding the id,
    // not with r. A packet that no transaction names must give no result rather than a neighbour.
    for (std::size_t r = 0; r < whole.transfers.size(); ++r) {
        const std::string id = whole.transfers.id(r);
        ASSERT_EQ(find_transfer_row(live, id), first_row.at(id)) << id;
        const auto it = first_naming.find(id);
        const std::optional<TransactionView> found = find_transaction_by_packet(live, id);
        ASSERT_EQ(found.has_value(), it != first_naming.end()) << id;
        if (found) {
            ASSERT_EQ(found->index(), it->second) << id;
        }
    }

    // Live bins keep their boundaries; the counts are those of the final list.
    const double span = live.bus_activity.span_ms;
    // The live span may differ from the one a whole install chooses, so the bins are recounted
    // here over the live span. Endpoint totals do not depend on bin edges and can be compared
    // directly.
    EXPECT_EQ(live.bus_activity.bins, bins_over_span(whole.transaction_views(), span, 56));
    EXPECT_EQ(live.bus_activity.endpoints, installed.bus_activity.endpoints);
    // Only after the live bins were checked, because this computes them afresh; from then on
    // nothing may differ from the installed capture.
    reset_bus_activity(live);
    EXPECT_EQ(live.bus_activity, installed.bus_activity);

    // A capture without transactions has nothing to select.
    if (!whole.transactions.empty()) {
        EXPECT_EQ(live.selected_transaction_seq, 1u);
        // Selected by the first batch: the primary packet the transaction had
        // then (a later completion may have become its primary since).
        const TransactionView first = whole.transaction(0);
        EXPECT_TRUE(live.selected_packet_id == first.primary_packet_id() ||
                    live.selected_packet_id == first.submit_packet_id());
    }
}

// Batch sizes, used in turn: one of 3 (every URB split), 128 (the capture
// thread's), the whole capture at once, ragged sizes of 1 to 40 and, for
// small captures, single rows.
std::vector<std::vector<std::size_t>> split_patterns(std::size_t rows, bool small_batches) {
    // A capture without rows would otherwise give a batch size of 0, which can never make progress
    // through a list.
    std::vector<std::vector<std::size_t>> patterns = {{3}, {128}, {std::max<std::size_t>(rows, 1)}};
    if (small_batches) {
        patterns.push_back({1});
        patterns.push_back({2, 5});
    }
    // Seeded from the number of rows, so a failing ragged split comes out the same on the next
    // run.
    testing::Lcg rng{rows + 17};
    std::vector<std::size_t> ragged;
    for (int i = 0; i < 64; ++i)
        ragged.push_back(1 + rng.below(40));
    patterns.push_back(ragged);
    return patterns;
}

// Every pattern with the default view; with the filtered and sorted views,
// which refresh the whole list on many batches, only patterns whose batches
// hold 64 rows or more on average when the capture is large.
void check_every_split(const CaptureSession& whole, bool small_batches) {
    for (const auto& sizes : split_patterns(whole.transfers.size(), small_batches)) {
        const std::size_t total = std::accumulate(sizes.begin(), sizes.end(), std::size_t{0});
        // The average batch size is total / sizes.size(), written as a product to stay in whole
        // numbers. For 2000 rows or more, {128} and the whole capture pass and {3} does not; the
        // ragged pattern never does, as its 64 sizes add up to at most 2560, below 64 * 64 = 4096.
        const bool cheap = whole.transfers.size() < 2000 || total >= 64 * sizes.size();
        for (const ViewSetup& view : view_setups()) {
            // Compared as a string_view, since == on two char pointers would compare addresses.
            if (cheap || std::string_view(view.name) == "default") {
                expect_batches_equal_whole(whole, sizes, view);
            }
        }
    }
}

TEST(LiveIngestSplits, ExampleCaptures) {
    // The values 0 to 4 are cast to the enumeration, so an example added with a higher value is
    // covered only once this bound is raised.
    for (std::uint8_t k = 0; k <= 4; ++k) {
        // Converted to int because a uint8_t would print as a character.
        SCOPED_TRACE(static_cast<int>(k));
        check_every_split(build_lab_session(static_cast<LabCapture>(k)), true);
    }
}

TEST(LiveIngestSplits, GeneratedCaptures) {
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        const CaptureSession whole = testing::generated_capture(400, seed);
        ASSERT_GT(whole.transfers.size(), 800u);
        // The capture exercises what the split can break.
        ASSERT_TRUE(std::any_of(whole.transactions.begin(), whole.transactions.end(),
                                [](const UsbTransaction& t) { return t.is_error(); }));
        // Without a finding the comparison of findings would hold two empty lists against each
        // other and prove nothing.
        ASSERT_FALSE(lint_capture(whole.document.descriptors, whole.transaction_views()).empty());
        check_every_split(whole, true);
    }
}

// Ids that stop rising in the middle of a batch or at its end: the lookups
// switch to hashing without losing what earlier batches indexed.
TEST(LiveIngestSplits, IdsThatStopRising) {
    // The edges are no rising ids at all and a single one. Counted in rows, 129 and 150 are
    // multiples of 3 and so end a batch of 3, while both lie inside the second batch of 128.
    for (const std::size_t rising :
         {std::size_t{0}, std::size_t{1}, std::size_t{129}, std::size_t{150}}) {
        SCOPED_TRACE(rising);
        check_every_split(testing::unordered_ids_capture(400, rising), true);
    }
}

TEST(LiveIngestSplits, RealCaptures) {
    const auto dir = testing::captures_dir();
    if (!dir) GTEST_SKIP() << "captures folder missing";
    std::size_t imported = 0;
    for (const std::filesystem::path& path : testing::capture_files(*dir)) {
        SCOPED_TRACE(path.filename().string());
        auto session = import_capture_file(path);
        // A file that cannot be imported is passed over, since this test is about splitting and
        // not about importing.
        if (!session) continue;
        ++imported;
        // Single rows and the 2 and 5 pattern are left out here, which keeps the number of batches
        // down for large files.
        check_every_split(*session, false);
    }
    // If every file were passed over, the loop would have compared nothing and the test would
    // still succeed.
    EXPECT_GT(imported, 0u);
}

}  // namespace
}  // namespace korvane
