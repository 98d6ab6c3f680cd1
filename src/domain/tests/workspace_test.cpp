// The session workspace: initial state, snapshot, install / clear / reference
// sequences, the device list, the capture request, notes and bookmarks, the
// summary options and the id index behind the lookups.
#include <gtest/gtest.h>

#include "domain/inspector.hpp"
#include "domain/workspace.hpp"
#include "domain/workspace_ops.hpp"
#include "workspace_fixture.hpp"

namespace korvane {
namespace {

using testing::make_transfer;
using testing::ScriptedRows;

// Three bulk IN URBs, each a submission and a callback; the callback of the
// URB at `error_at` (0-based; none for -1) fails with -32.
CaptureSession three_urbs(int error_at = -1) {
    // The row layout made here is relied on by many tests below, so changing the numbering or the
    // times means changing their expected ids, positions and times as well.
    ScriptedRows s;
    // URB i gives rows 2i and 2i+1, named packet-(2i+1) and packet-(2i+2), at times i*1000 and
    // i*1000+400. For i = 1 that is packet-3 at 1000 and packet-4 at 1400, the latter with payload
    // a0 01.
    for (int i = 0; i < 3; ++i) {
        const std::string urb = "u" + std::to_string(i);
        s.add(
            make_transfer("packet-" + std::to_string(2 * i + 1), kEventSubmission, urb, i * 1000));
        // The payload is on the callback alone, and its second byte is the URB number, so a test
        // can tell which URB a payload came from.
        s.add(make_transfer("packet-" + std::to_string(2 * i + 2), kEventCallback, urb,
                            i * 1000 + 400, 0x81, TransferType::Bulk, i == error_at ? -32 : 0),
              Bytes{0xa0, static_cast<std::uint8_t>(i)});
    }
    return testing::session_from_rows(std::move(s));
}

CaptureSession lab(LabCapture which) {
    return build_lab_session(which);
}

TEST(Workspace, FreshWorkspace) {
    const SessionWorkspace ws = new_live_workspace();
    EXPECT_EQ(ws.document.session_id, "ready");
    EXPECT_EQ(ws.document.state.status, CaptureStatus::Idle);
    EXPECT_EQ(ws.document.state.started_at, "2026-01-01T00:00:00.000Z");
    EXPECT_EQ(ws.title, "USB Live Capture");
    // The strip already has its 56 empty bins before any traffic, while the accumulator holds none
    // and just records the 56 it is asked for. Later tests pass the same 56 to
    // compute_bus_activity, so the numbers have to change together.
    ASSERT_EQ(ws.bus_activity.bins.size(), 56u);
    EXPECT_EQ(ws.bus_activity.max_bin_bytes, 0u);
    EXPECT_TRUE(ws.activity_accumulator.bins.empty());
    EXPECT_EQ(ws.activity_accumulator.requested_bins, 56u);
    EXPECT_EQ(ws.filter, PacketFilter{});
    // The epoch starts at 1 and goes up by one with an install or a clear. The counts 2 and 3
    // expected in later tests start from here.
    EXPECT_EQ(ws.session_epoch, 1u);
    EXPECT_EQ(ws.settings, AppSettings{});
    EXPECT_EQ(ws.environment.status, "unsupported");
    EXPECT_TRUE(std::holds_alternative<IdleSource>(ws.source));
    EXPECT_EQ(ws.brief_options, BriefOptions{});
    // The initial summary equals one built from the empty document with no findings, no
    // comparison, no selected transaction and default options. Even then its text is not empty.
    EXPECT_EQ(ws.brief,
              build_ai_brief(ws.document, ws.transaction_views(), {}, nullptr, std::nullopt, {}));
    EXPECT_FALSE(ws.brief.markdown.empty());
}

TEST(Workspace, SnapshotCopiesTheSession) {
    SessionWorkspace ws = new_live_workspace();
    CaptureSession whole = three_urbs();
    // This metadata title, the path "a.pcap" and the session's own title all differ, so the last
    // check shows which of them the snapshot's title comes from.
    whole.document.metadata["title"] = "x";
    install_session(ws, whole, FileSource{"a.pcap", 2});
    // Emptying the paired list by hand makes the workspace disagree with its rows. The snapshot
    // then has to show that empty list, which proves that it copies what the workspace holds and
    // does not pair the rows again.
    ws.transactions.clear();
    const CaptureSession snap = snapshot_session(ws);
    EXPECT_TRUE(snap.transactions.empty());
    EXPECT_EQ(snap.transfers, whole.transfers);  // with their payloads
    ASSERT_EQ(snap.transfers.size(), 6u);
    // Row 3 is packet-4, the callback of URB 1, hence the bytes a0 01.
    EXPECT_TRUE(std::ranges::equal(snap.transfers.payload(3), Bytes{0xa0, 0x01}));
    EXPECT_EQ(snap.document, whole.document);
    EXPECT_EQ(snap.title, "scripted.pcap");
}

// ---- install, clear, reference --------------------------------------------------------

TEST(WorkspaceInstall, SelectsTheFirstErrorElseTheFirstTransaction) {
    struct Case {
        int error_at;
        std::optional<std::uint64_t> seq;
        std::optional<std::string> packet;
    };
    // Sequence numbers count from 1 while error_at counts from 0. An error at URB 1 therefore
    // selects sequence 2, whose callback is packet-4; with no error the choice falls on sequence 1
    // and its callback packet-2.
    for (const Case& c : {Case{1, 2, "packet-4"}, Case{-1, 1, "packet-2"}}) {
        SessionWorkspace ws = new_live_workspace();
        install_session(ws, three_urbs(c.error_at), FileSource{"a.pcap", 0});
        EXPECT_EQ(ws.selected_transaction_seq, c.seq);
        EXPECT_EQ(ws.selected_packet_id, c.packet);  // the payload-carrying callback
        // An ASSERT stops the test here, because the next line dereferences the inspector.
        ASSERT_TRUE(ws.inspector);
        EXPECT_EQ(ws.inspector->transfer.id, *c.packet);
    }
    // A session with a selection is installed first, so that the empty session has something to
    // clear. An empty install on a fresh workspace would pass even if the old selection were left
    // in place.
    SessionWorkspace ws = new_live_workspace();
    install_session(ws, three_urbs(1), FileSource{"a.pcap", 0});
    install_session(ws, testing::session_from_rows({}), FileSource{"b.pcap", 0});
    EXPECT_FALSE(ws.selected_transaction_seq);
    EXPECT_FALSE(ws.selected_packet_id);
    EXPECT_FALSE(ws.inspector);
}

TEST(WorkspaceInstall, ReplacesTheSessionAndResetsItsState) {
    SessionWorkspace ws = new_live_workspace();
    // The counters, flags and device selection get values an install must undo, while the text
    // filter gets one it must leave alone.
    ws.dirty = true;
    ws.dropped_batches = 4;
    ws.progress_value = 9;
    ws.progress_flag = true;
    ws.selected_device_key = "linux:1:2";
    ws.filter.device_key = "linux:1:2";
    ws.filter.text = "bulk";
    install_session(ws, three_urbs(), FileSource{"/tmp/a.pcap", 3});
    EXPECT_EQ(ws.session_epoch, 2u);
    EXPECT_EQ(ws.title, "scripted.pcap");
    EXPECT_EQ(ws.session_path, (SessionPath{"/tmp/a.pcap", 3}));
    EXPECT_FALSE(ws.dirty);
    EXPECT_EQ(ws.dropped_batches, 0u);
    // Three URBs with two rows each make six packets, counted from the installed rows and not from
    // earlier traffic.
    EXPECT_EQ(ws.packets_seen, 6u);
    EXPECT_EQ(ws.progress_value, 0u);
    EXPECT_FALSE(ws.progress_flag);
    EXPECT_FALSE(ws.selected_device_key);
    // The device key named a device of the session being replaced, so it goes from both the
    // selection and the filter. The text filter is not tied to a session and stays.
    EXPECT_FALSE(ws.filter.device_key);
    EXPECT_EQ(ws.filter.text, "bulk");
    // The visible list holds positions counted from 0, not sequence numbers, so three unfiltered
    // transactions read 0, 1, 2.
    EXPECT_EQ(ws.visible_paired, (VisibleRowIndex{0, 1, 2}));
    EXPECT_EQ(ws.bus_activity, compute_bus_activity(ws.transaction_views(), 56));
    EXPECT_TRUE(ws.activity_accumulator.bins.empty());
    // Open submissions of the installed session pair with later live rows;
    // times count from its first row.
    EXPECT_TRUE(ws.assembler.pending.empty());
    // Position 2 is the third URB, submitted at time 2000, against a first row at time 0. The
    // result of 2.0 ms shows that row times are in microseconds.
    EXPECT_EQ(ws.transaction(2).rel_ms(), 2.0);

    // An example has no file behind it, so the path left by the file install above must be gone
    // afterwards.
    install_session(ws, lab(LabCapture::CdcAtModem), ExampleSource{LabCapture::CdcAtModem});
    EXPECT_EQ(ws.session_epoch, 3u);
    EXPECT_FALSE(ws.session_path);
    EXPECT_EQ(ws.visible_devices, ws.document.devices);
    EXPECT_EQ(ws.lint_findings, lint_capture(ws.document.descriptors, ws.transaction_views()));
}

TEST(WorkspaceInstall, ExampleReferenceDroppedByAFileKeptByAnExample) {
    SessionWorkspace ws = new_live_workspace();
    // The reference is set before any session is installed, so the comparison already exists when
    // the install below replaces its target.
    set_reference_session(ws, lab(LabCapture::Stm32EnumGolden));
    ASSERT_TRUE(ws.comparison);
    install_session(ws, lab(LabCapture::Stm32EnumStall), ExampleSource{});
    ASSERT_TRUE(ws.reference);
    ASSERT_TRUE(ws.comparison);
    // Keeping the reference is not enough: the comparison has to be made again for the new
    // session, which shows in its target title.
    EXPECT_EQ(ws.comparison->target_title, ws.title);
    // The summary text quotes the comparison, so an install has to rebuild the comparison before
    // it builds the summary. In the other order the text would carry the old one.
    EXPECT_NE(ws.brief.markdown.find(ws.comparison->summary), std::string::npos);

    install_session(ws, three_urbs(), FileSource{"a.pcap", 0});
    EXPECT_FALSE(ws.reference);
    EXPECT_FALSE(ws.comparison);

    // A reference that is not an example survives files and clears.
    CaptureSession file_ref = three_urbs();
    // This reference comes from scripted rows and not from an example, which is what decides
    // whether a file install or a clear drops it.
    set_reference_session(ws, file_ref);
    install_session(ws, three_urbs(1), FileSource{"b.pcap", 0});
    // The comparison is still there with an empty trace as its target, so comparing must cope with
    // a session that has no rows.
    clear_trace(ws);
    EXPECT_TRUE(ws.reference);
    EXPECT_TRUE(ws.comparison);
}

TEST(WorkspaceClear, EmptiesTheTrafficAndKeepsTheSetup) {
    SessionWorkspace ws = new_live_workspace();
    install_session(ws, lab(LabCapture::Stm32EnumStall), ExampleSource{});
    set_reference_session(ws, lab(LabCapture::Stm32EnumGolden));
    ws.filter.text = "x";
    // A copy is needed because clear_trace changes the workspace's document in place, and the
    // checks below compare against the state before it.
    const SessionDocument before = ws.document;
    // These two guards keep later checks from passing for nothing: annotations must exist to be
    // cleared, and devices must exist to be kept.
    ASSERT_FALSE(before.annotations.empty());
    ASSERT_FALSE(before.devices.empty());
    ws.dropped_batches = 2;

    clear_trace(ws);
    // The install made the epoch 2 and the clear makes it 3; setting a reference in between does
    // not count.
    EXPECT_EQ(ws.session_epoch, 3u);
    EXPECT_TRUE(ws.transfers.empty());
    EXPECT_TRUE(ws.transactions.empty());
    // Payload storage is checked apart from the row list, since removing rows while keeping their
    // bytes would leave memory in use.
    EXPECT_EQ(ws.transfers.payload_bytes(), 0u);
    EXPECT_EQ(ws.document.devices, before.devices);
    EXPECT_EQ(ws.document.metadata, before.metadata);
    // A clear keeps the session's identity and setup, so the session id stays the same although
    // the epoch moves on.
    EXPECT_EQ(ws.document.session_id, before.session_id);
    EXPECT_EQ(ws.document.filters, before.filters);
    EXPECT_EQ(ws.document.statistics, TransferStatistics{});
    EXPECT_TRUE(ws.document.annotations.empty());
    EXPECT_TRUE(ws.document.descriptors.empty());
    EXPECT_TRUE(ws.document.decoded_events.empty());
    EXPECT_TRUE(ws.document.diagnostics.empty());
    EXPECT_TRUE(ws.document.timeline.empty());
    EXPECT_FALSE(ws.selected_transaction_seq);
    EXPECT_FALSE(ws.selected_packet_id);
    EXPECT_FALSE(ws.inspector);
    EXPECT_EQ(ws.dropped_batches, 0u);
    EXPECT_EQ(ws.packets_seen, 0u);
    EXPECT_FALSE(ws.reference);  // an example
    EXPECT_FALSE(ws.comparison);
    EXPECT_TRUE(ws.visible_paired.empty());
    EXPECT_TRUE(ws.lint_findings.empty());
    EXPECT_EQ(ws.filter.text, "x");
    // A pending submission refers to its row by index. With the rows gone such an index would
    // point at nothing, or at an unrelated row added later, so none may outlive the clear.
    EXPECT_EQ(ws.assembler.pending.size(), 0u);
    EXPECT_TRUE(ws.assembler.pending_events.empty());
}

TEST(WorkspaceRefresh, ResetBusActivityRecomputesFromScratch) {
    SessionWorkspace ws = new_live_workspace();
    install_session(ws, lab(LabCapture::HidKeyboardJitter), ExampleSource{});
    // Both the accumulator and the shown bins are spoiled by hand. A reset that continued from
    // either of them would not match the fresh computation below.
    ws.activity_accumulator.span_ms = 5;
    ws.activity_accumulator.bins.resize(3);
    ws.bus_activity = BusActivity{};
    reset_bus_activity(ws);
    EXPECT_EQ(ws.activity_accumulator, BusActivityAccumulator{});
    EXPECT_EQ(ws.bus_activity, compute_bus_activity(ws.transaction_views(), 56));
}

TEST(WorkspaceRefresh, NaturalOrderKeepsAscendingPositions) {
    SessionWorkspace ws = new_live_workspace();
    install_session(ws, lab(LabCapture::MscScsiSense), ExampleSource{});
    // Sorting by length first puts the lists into another order, so going back to ascending
    // sequence has real work to do. A refresh that took natural order to mean "leave the list
    // alone" would keep the length order.
    ws.sort_column = TraceSortKey::Length;
    ws.sort_direction = SortDirection::Descending;
    refresh_visible_rows(ws);
    ws.sort_column = TraceSortKey::Seq;
    ws.sort_direction = SortDirection::Ascending;
    refresh_visible_rows(ws);
    // No filter is set, so both lists must have their full length; a sorted list with missing rows
    // would otherwise pass.
    ASSERT_EQ(ws.visible_paired.size(), ws.transactions.size());
    EXPECT_TRUE(std::is_sorted(ws.visible_paired.begin(), ws.visible_paired.end()));
    ASSERT_EQ(ws.visible_raw.size(), ws.transfers.size());
    EXPECT_TRUE(std::is_sorted(ws.visible_raw.begin(), ws.visible_raw.end()));
}

// Filter, order, note and view changes in a random order: the lists the shown refresh builds
// equal those of a full refresh, the raw list is current whenever the raw view shows, and
// every change gives a new generation.
TEST(WorkspaceRefresh, ShownRefreshEqualsAFullRefresh) {
    SessionWorkspace ws = new_live_workspace();
    install_session(ws, testing::generated_capture(1500, 3), FileSource{"g.pcap", 0});
    // The fixed seed makes the 300 steps the same in each run, so a step number printed by
    // SCOPED_TRACE can be reached again. Drawing one more or one fewer number anywhere in the loop
    // changes all steps after it.
    testing::Lcg rng{11};
    const auto pick =
        [&](std::initializer_list<const char*> options) -> std::optional<std::string> {
        const char* o = options.begin()[rng.below(static_cast<std::uint32_t>(options.size()))];
        // An empty option stands for "no filter", so the walk also removes filters and does not
        // only replace them.
        if (*o == 0) return std::nullopt;
        return std::string(o);
    };
    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE(step);
        const std::uint64_t before = ws.generation;
        switch (rng.below(9)) {
            case 0:
                ws.filter.text = pick({"", "bulk", "FFFF1003", "stall", "zz", "IN", "t"});
                break;
            case 1:
                // The choices include text that is not hex and text that is blank, so the lists
                // must also agree when the pattern cannot be read as bytes.
                ws.filter.hex = pick({"", "a0", "00 01", "zz", "  "});
                break;
            case 2:
                ws.filter.endpoint = pick({"", "0x81", "0x81 IN", "2", "0x83"});
                break;
            case 3:
                ws.filter.direction = static_cast<TransferDirection>(rng.below(3));
                ws.filter.transfer_type = static_cast<TransferType>(rng.below(5));
                break;
            case 4:
                ws.quick_filter = static_cast<QuickFilterPreset>(rng.below(8));
                ws.errors_only = rng.below(4) == 0;
                break;
            case 5:
                ws.sort_column = static_cast<TraceSortKey>(rng.below(7));
                ws.sort_direction = static_cast<SortDirection>(rng.below(2));
                break;
            case 6: {
                const std::string id =
                    ws.transfers.id(rng.below(static_cast<std::uint32_t>(ws.transfers.size())));
                // One time in three the text is blank, which removes a note that exists or adds
                // one with a label. Otherwise the text is set, so the walk adds, changes and
                // removes notes.
                upsert_bookmark(ws, id, rng.below(3) == 0 ? "" : "note");
                break;
            }
            case 7:
                ws.settings.trace_view_mode = static_cast<TraceViewMode>(rng.below(2));
                // Switching the view may show a raw list that was left stale, so it has to be
                // brought up to date as part of the switch.
                bring_visible_rows_current(ws);
                break;
            default:
                ws.filter = PacketFilter{};
                break;
        }
        // Some steps refresh the lists themselves and so change the generation. Where a step did
        // not, the refresh is called here, and either way the generation must differ from the one
        // before the step.
        if (ws.generation == before) refresh_shown_visible_rows(ws);
        EXPECT_NE(ws.generation, before);
        // The full refresh runs on a copy, because running it on the workspace would clear the
        // stale flag and hide what the shown refresh left undone.
        SessionWorkspace full = ws;
        refresh_visible_rows(full);
        // The paired list as the row-by-row test gives it.
        VisibleRowIndex scan;
        // The third result is worked out without the workspace's cached lists or bookmarks. It
        // catches a mistake that the shown and the full refresh have in common.
        append_visible_transactions(scan, ws.transaction_views(), 0,
                                    TraceFilter(ws.filter, ws.quick_filter, ws.errors_only,
                                                collect_bookmarks(ws.document.annotations)));
        order_visible_transactions(scan, TransactionSortContext{ws.transaction_views(),
                                                                ws.sort_column, ws.sort_direction});
        EXPECT_EQ(ws.visible_paired, scan);
        EXPECT_EQ(ws.bookmarks, collect_bookmarks(ws.document.annotations));
        EXPECT_EQ(ws.visible_paired, full.visible_paired);
        // With the raw view showing, stale rows would be on screen, so the flag must be off. In
        // the paired view the raw list may lag, and it is then compared only when the flag calls
        // it current.
        if (ws.settings.trace_view_mode == TraceViewMode::RawUrbs) {
            EXPECT_FALSE(ws.visible_raw_stale);
        }
        if (!ws.visible_raw_stale) {
            EXPECT_EQ(ws.visible_raw, full.visible_raw);
        }
        EXPECT_NE(full.generation, ws.generation);
        // A position is found where a scan of the list finds it, whatever the filter and the
        // order; one the list does not hold is not found.
        const auto expect_found_as_scan = [&](const VisibleRowIndex& list, std::size_t count) {
            for (int probe = 0; probe < 6; ++probe) {
                // The target runs from 0 to count inclusive, and count itself is one past the last
                // position. The probes can thus ask for a position that no list holds, besides
                // those the filter has removed.
                const std::uint32_t target = rng.below(static_cast<std::uint32_t>(count) + 1);
                const auto at = std::find(list.begin(), list.end(), target);
                const std::optional<std::size_t> scanned =
                    at == list.end() ? std::nullopt : std::optional<std::size_t>(at - list.begin());
                EXPECT_EQ(visible_position(ws, list, target), scanned) << target;
            }
        };
        expect_found_as_scan(ws.visible_paired, ws.transactions.size());
        if (!ws.visible_raw_stale) expect_found_as_scan(ws.visible_raw, ws.transfers.size());
    }
}

// A session large enough that both views' lists are built side by side, with the raw view
// shown: each list is the one the row-by-row test gives, in the order set.
TEST(WorkspaceRefresh, BothListsOfALargeSessionAsTheRowByRowTest) {
    SessionWorkspace ws = new_live_workspace();
    install_session(ws, testing::generated_capture(150'000, 5), FileSource{"g.pcap", 0});
    // The bound is 262,144 rows. If the generator came to give fewer, the test would still pass
    // without reaching the way of building that it is here for, so it stops instead.
    ASSERT_GE(ws.transfers.size(), std::size_t{1} << 18);
    ws.settings.trace_view_mode = TraceViewMode::RawUrbs;
    struct Case {
        const char* text;
        TraceSortKey key;
        SortDirection direction;
    };
    for (const Case c : {Case{"bulk", TraceSortKey::Seq, SortDirection::Ascending},
                         Case{"control", TraceSortKey::Length, SortDirection::Descending},
                         Case{nullptr, TraceSortKey::Endpoint, SortDirection::Ascending}}) {
        SCOPED_TRACE(c.text ? c.text : "no text");
        // A null text means no text filter, which makes the last case sort the whole session.
        ws.filter.text = c.text ? std::optional<std::string>(c.text) : std::nullopt;
        ws.sort_column = c.key;
        ws.sort_direction = c.direction;
        refresh_shown_visible_rows(ws);
        const TraceFilter filter(ws.filter, ws.quick_filter, ws.errors_only, ws.bookmarks);
        // Both expected lists are built one after the other from position 0 with the same filter,
        // then sorted, as a plain reference for the two lists the refresh builds.
        VisibleRowIndex paired;
        append_visible_transactions(paired, ws.transaction_views(), 0, filter);
        order_visible_transactions(
            paired, TransactionSortContext{ws.transaction_views(), c.key, c.direction});
        VisibleRowIndex raw;
        append_visible_transfer_rows(raw, ws.transfers, 0, filter);
        order_visible_transfer_rows(raw, TransferRowSortContext{ws.transfers, c.key, c.direction});
        EXPECT_FALSE(ws.visible_raw_stale);
        EXPECT_EQ(ws.visible_paired, paired);
        EXPECT_EQ(ws.visible_raw, raw);
        // With a text set, the filter must keep some rows and drop some. If it kept all or none,
        // equal lists would say little about the filtering.
        if (c.text) {
            EXPECT_GT(raw.size(), 0u);
            EXPECT_LT(raw.size(), ws.transfers.size());
        }
    }
}

// ---- devices and the capture request -------------------------------------------------

UsbDeviceSummary device(std::string key, std::string product) {
    UsbDeviceSummary d;
    d.key = std::move(key);
    d.product = std::move(product);
    return d;
}

TEST(WorkspaceDevices, PreferredListFollowsTheSource) {
    SessionWorkspace ws = new_live_workspace();
    // The key windows:1:2 is in both lists with a different product, so the product shows which
    // list a lookup used. The key windows:1:1 is in the environment's list alone.
    ws.environment_devices = {device("windows:1:1", "env"), device("windows:1:2", "env")};
    ws.document.devices = {device("windows:1:2", "doc")};
    refresh_device_list(ws);  // idle: the environment's
    EXPECT_EQ(ws.visible_devices, ws.environment_devices);
    EXPECT_EQ(*find_device_by_key(ws, "windows:1:2")->product, "env");

    ws.source = FileSource{"a", 0};
    refresh_device_list(ws);
    EXPECT_EQ(ws.visible_devices, ws.document.devices);
    EXPECT_EQ(*find_device_by_key(ws, "windows:1:2")->product, "doc");
    // A lookup is not limited to the preferred list: this device is missing from the document, so
    // the environment's entry is found. The next check shows that keys are compared with their
    // case.
    EXPECT_EQ(*find_device_by_key(ws, "windows:1:1")->product, "env");
    EXPECT_EQ(find_device_by_key(ws, "WINDOWS:1:1"), nullptr);

    ws.document.devices.clear();  // an empty preferred list gives the other one
    refresh_device_list(ws);
    EXPECT_EQ(ws.visible_devices, ws.environment_devices);
    // With a live source the document's devices are shown when the environment offers none.
    ws.source = LiveSource{};
    ws.environment_devices.clear();
    ws.document.devices = {device("linux:1:3", "doc")};
    refresh_device_list(ws);
    EXPECT_EQ(ws.visible_devices, ws.document.devices);
}

TEST(WorkspaceRequest, BuildCaptureRequest) {
    SessionWorkspace ws = new_live_workspace();
    ws.selected_adapter_id = "windows-USBPcap1";
    // A setting of 16 is below the smallest snap length, so the request asks for 64 but still
    // limits the data bytes to 16. The two fields share their upper bound but not their lower one.
    ws.settings.snaplen = 16;
    CaptureRequest r = build_capture_request(ws);
    EXPECT_EQ(r.adapter_id, "windows-USBPcap1");
    EXPECT_EQ(r.scope, CaptureScope::All);
    EXPECT_EQ(r.snaplen, 64u);
    EXPECT_EQ(r.capture_data_bytes, 16u);
    EXPECT_FALSE(r.trigger);
    EXPECT_FALSE(r.device_key);

    // Two million is above the limit, so both fields come down to 1,048,576, which is 2 to the
    // power 20.
    ws.settings.snaplen = 2'000'000;
    ws.device_scope = CaptureScope::Device;
    r = build_capture_request(ws);
    EXPECT_EQ(r.snaplen, 1'048'576u);
    EXPECT_EQ(r.capture_data_bytes, 1'048'576u);
    EXPECT_EQ(r.scope, CaptureScope::Device);
    EXPECT_FALSE(r.device_key);  // no device selected

    ws.selected_device_key = "windows:1:7";
    ws.trigger.enabled = true;
    // The text is trimmed on its way into the request, and a packet limit of 0 means no limit, so
    // it is left unset and not sent as zero.
    ws.trigger.text = "  stall ";
    ws.trigger.packet_limit = 0;
    r = build_capture_request(ws);
    EXPECT_EQ(r.device_key, "windows:1:7");
    ASSERT_TRUE(r.trigger);
    EXPECT_EQ(r.trigger->text, "stall");
    EXPECT_FALSE(r.trigger->packet_limit);

    // The device key is still selected at this point. It is left out because the scope is All, and
    // the disabled trigger is left out although its text is still set.
    ws.device_scope = CaptureScope::All;
    ws.trigger.enabled = false;
    r = build_capture_request(ws);
    EXPECT_FALSE(r.device_key);
    EXPECT_FALSE(r.trigger);
}

// ---- notes ---------------------------------------------------------------------------------

TEST(WorkspaceNotes, BlankNoteGetsALabelThenGoesTextReplaces) {
    SessionWorkspace ws = new_live_workspace();
    install_session(ws, three_urbs(), FileSource{"a.pcap", 0});
    // The preset shows noted transactions only, so the visible list follows the notes in this test
    // and shows whether a note change refreshes it.
    ws.quick_filter = QuickFilterPreset::Bookmarked;
    refresh_visible_rows(ws);
    EXPECT_TRUE(ws.visible_paired.empty());

    // Spaces alone count as blank. Without a note on the transaction, blank text adds one and
    // writes a label for it.
    upsert_bookmark(ws, "packet-3", "  ");
    ASSERT_EQ(ws.document.annotations.size(), 1u);
    // This reference points into the annotations vector and may dangle once a note is added or
    // removed, so the checks after the next call index the vector again.
    const SessionAnnotation& note = ws.document.annotations[0];
    EXPECT_EQ(note.id, "note-1");
    EXPECT_EQ(note.target_kind, "packet");
    EXPECT_EQ(note.target_id, "packet-3");
    // The packet-3 row is the submission of the second URB, hence "Tx #2", and its endpoint 0x81
    // gives the "IN".
    EXPECT_EQ(note.text, "Tx #2 · 0x81 IN");
    EXPECT_EQ(note.created_at, ws.document.state.started_at);
    EXPECT_TRUE(ws.dirty);
    EXPECT_EQ(ws.visible_paired, (VisibleRowIndex{1}));

    upsert_bookmark(ws, "packet-4", " check CRC ");  // the same transaction's completion
    ASSERT_EQ(ws.document.annotations.size(), 1u);
    // The spaces around the text are kept: trimming decides whether a note is blank, not what is
    // stored. The target stays the packet that was noted first.
    EXPECT_EQ(ws.document.annotations[0].text, " check CRC ");
    EXPECT_EQ(ws.document.annotations[0].target_id, "packet-3");

    upsert_bookmark(ws, "packet-4", "");
    EXPECT_TRUE(ws.document.annotations.empty());
    EXPECT_TRUE(ws.visible_paired.empty());
}

TEST(WorkspaceNotes, UnknownPacketAndUniqueIds) {
    SessionWorkspace ws = new_live_workspace();
    install_session(ws, three_urbs(), FileSource{"a.pcap", 0});
    upsert_bookmark(ws, "packet-99", "");
    EXPECT_EQ(ws.document.annotations.back().text, "Transfer packet-99");
    // The packets 1, 5 and 3 belong to three different transactions, so each call adds a note of
    // its own and does not replace another's.
    upsert_bookmark(ws, "packet-1", "a");
    upsert_bookmark(ws, "packet-5", "b");
    upsert_bookmark(ws, "packet-99", "");  // removes note-1; note-2 and note-3 remain
    upsert_bookmark(ws, "packet-3", "c");  // 2 + 1 = 3 is taken
    std::vector<std::string> ids;
    for (const auto& n : ws.document.annotations)
        ids.push_back(n.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"note-2", "note-3", "note-4"}));
    // The id given may view the note it removes.
    upsert_bookmark(ws, ws.document.annotations[0].target_id, "");
    EXPECT_EQ(ws.document.annotations.size(), 2u);
}

// ---- summary options -------------------------------------------------------------------------

TEST(WorkspaceBrief, OptionsRegenerateTheSummary) {
    SessionWorkspace ws = new_live_workspace();
    install_session(ws, lab(LabCapture::Stm32EnumStall), ExampleSource{});
    const std::string with_code = ws.brief.markdown;
    // Each option starts switched on, so one toggle apiece, this one and the four in the loop,
    // leaves all five off.
    toggle_brief_option(ws, BriefOption::Code);
    EXPECT_FALSE(ws.brief_options.code);
    EXPECT_NE(ws.brief.markdown, with_code);
    for (BriefOption option :
         {BriefOption::Desc, BriefOption::Diag, BriefOption::Window, BriefOption::Diff})
        toggle_brief_option(ws, option);
    EXPECT_EQ(ws.brief_options,
              (BriefOptions{
                  .desc = false, .diag = false, .window = false, .diff = false, .code = false}));
    // A value the toggle does not know must not end up flipping Code, which was switched off
    // above.
    toggle_brief_option(ws, static_cast<BriefOption>(5));
    EXPECT_FALSE(ws.brief_options.code);

    // The window is clamped to 1 through 20: 0 becomes 1, 25 becomes 20, and 7 is kept.
    set_brief_context_window(ws, 0);
    EXPECT_EQ(ws.brief_options.context_window, 1u);
    set_brief_context_window(ws, 25);
    EXPECT_EQ(ws.brief_options.context_window, 20u);
    set_brief_context_window(ws, 7);
    EXPECT_EQ(ws.brief_options.context_window, 7u);
    set_brief_language(ws, ReproLanguage::Rust);
    EXPECT_EQ(ws.brief_options.language, ReproLanguage::Rust);
    // Comparing with a fresh build shows that the last option change rebuilt the summary. The null
    // pointer stands for the comparison, as this workspace has no reference.
    EXPECT_EQ(ws.brief, build_ai_brief(ws.document, ws.transaction_views(), ws.lint_findings,
                                       nullptr, ws.selected_transaction_seq, ws.brief_options));
}

// ---- the id index ---------------------------------------------------------------------------

TEST(PositionIndex, CollidingKeysAnswerForThemselvesAndTheFirstWins) {
    // The keys each position carries, all given the same hash.
    std::vector<std::vector<int>> items = {{5}, {3}, {5}, {7}, {3}, {9}, {5}};
    // The predicate holds items by reference, so keys pushed into a position later are seen by the
    // index and by the scan alike.
    const auto carries = [&](int key) {
        return [&items, key](std::uint32_t q) {
            return std::find(items[q].begin(), items[q].end(), key) != items[q].end();
        };
    };
    const auto scan = [&](int key) -> std::optional<std::uint32_t> {
        for (std::uint32_t q = 0; q < items.size(); ++q) {
            if (carries(key)(q)) return q;
        }
        return std::nullopt;
    };
    detail::PositionIndex index;
    // Positions go in ascending order. Key 5 is at 0, 2 and 6 and must answer 0; key 3 is at 1 and
    // 4 and must answer 1.
    for (std::uint32_t p = 0; p < items.size(); ++p)
        index.insert(42, p, carries(items[p][0]));
    // No position carries key 4. As it shares the hash 42 with all the others, only the predicate
    // can tell that it is absent.
    for (int key : {5, 3, 7, 9, 4})
        EXPECT_EQ(index.find(42, carries(key)), scan(key)) << key;

    // Position 0 gains key 7 (a transaction completed in place): it is now
    // the first with 7, whether or not its new key gets a slot of its own.
    items[0].push_back(7);
    // Key 7 was first found at position 3. After this insert the answer must be 0, although the
    // lower position is the one inserted later.
    index.insert(42, 0, carries(7));
    for (int key : {5, 3, 7, 9, 4})
        EXPECT_EQ(index.find(42, carries(key)), scan(key)) << key;
    // No position had key 11 before, so here the late insert alone has to make position 4
    // findable.
    items[4].push_back(11);
    index.insert(42, 4, carries(11));
    EXPECT_EQ(index.find(42, carries(11)), 4u);
}

// The transaction that the packet lookup finds for `id` is the first that a
// scan of every transaction finds naming it as its submission, completion or
// primary packet.
void expect_transaction_lookup_as_scan(const SessionWorkspace& ws, const std::string& id) {
    // The scan stops at its first match, which sets the rule for repeated ids: the lowest
    // transaction wins.
    std::optional<std::size_t> scan;
    for (const TransactionView t : ws.transaction_views()) {
        if (t.primary_packet_id() == id || t.submit_packet_id() == id ||
            t.complete_packet_id() == id) {
            scan = t.index();
            break;
        }
    }
    const std::optional<TransactionView> found = find_transaction_by_packet(ws, id);
    // A failed ASSERT leaves this helper but not the test that called it. It also keeps the line
    // below from reading an empty scan.
    ASSERT_EQ(found.has_value(), scan.has_value()) << id;
    if (found) {
        EXPECT_EQ(found->index(), *scan) << id;
    }
}

TEST(PositionIndex, LookupsMatchAScanOverALargeSession) {
    SessionWorkspace ws = new_live_workspace();
    install_session(ws, testing::generated_capture(3000, 9), FileSource{"g.pcap", 0});
    // A step of 7 bounds the cost, since each id is checked against a scan of the transactions.
    // Being odd, it reaches both even and odd rows.
    for (std::size_t i = 0; i < ws.transfers.size(); i += 7) {
        const std::string id = ws.transfers.id(i);
        EXPECT_EQ(find_transfer_row(ws, id), i);
        expect_transaction_lookup_as_scan(ws, id);
    }
    // This id has the usual form but a number that no row has, while "anything" has no number at
    // all. Both must be reported as not found.
    EXPECT_EQ(find_transfer_row(ws, "packet-0"), std::nullopt);
    EXPECT_EQ(find_transfer_row(ws, "anything"), std::nullopt);
    ASSERT_TRUE(find_transaction_by_seq(ws, 17));
    // Sequence 17 is at position 16. Since the numbers start at 1, sequence 0 must be turned away
    // before one is subtracted, or the unsigned value would wrap round.
    EXPECT_EQ(find_transaction_by_seq(ws, 17)->index(), 16u);
    EXPECT_FALSE(find_transaction_by_seq(ws, ws.transactions.size() + 1));
    EXPECT_FALSE(find_transaction_by_seq(ws, 0));
}

// Ids that stop rising, repeat and leave the "packet-{n}" form: the lookups
// hash them and still answer with the first row and the first transaction.
TEST(PositionIndex, LookupsMatchAScanWhenIdsRepeat) {
    SessionWorkspace ws = new_live_workspace();
    install_session(ws, testing::unordered_ids_capture(400, 150), FileSource{"u.pcap", 0});
    std::size_t repeated = 0;
    for (std::size_t i = 0; i < ws.transfers.size(); ++i) {
        const std::string id = ws.transfers.id(i);
        std::size_t first_row = 0;
        // The loop always ends, at row i at the latest, because that row carries the id being
        // looked for.
        while (!ws.transfers.id_equals(first_row, id))
            ++first_row;
        // Adds one for a row whose id already appeared earlier. The check after the loop makes
        // sure that the capture really has repeats, more than 50 of them.
        repeated += first_row != i;
        EXPECT_EQ(find_transfer_row(ws, id), first_row) << id;
        expect_transaction_lookup_as_scan(ws, id);
    }
    EXPECT_GT(repeated, 50u);
    EXPECT_EQ(find_transfer_row(ws, "row-9999"), std::nullopt);
    EXPECT_FALSE(find_transaction_by_packet(ws, "packet-9999"));
}

TEST(PositionIndex, APreparedSessionAnswersAsTheWorkspacesOwn) {
    // Both workspaces install this one session, one building its lists itself and the other taking
    // them prepared, so a difference below comes from the preparation.
    const CaptureSession session = testing::generated_capture(2000, 5);
    SessionWorkspace own = new_live_workspace();
    install_session(own, session, FileSource{"g.pcap", 0});
    SessionWorkspace prebuilt = new_live_workspace();
    PreparedSession prepared = prepare_session(session);
    // The coverage has to be checked before the install, as the prepared session is moved into it
    // and must not be read afterwards.
    EXPECT_EQ(prepared.lookup.rows_covered, session.transfers.size());
    EXPECT_EQ(prepared.lookup.transactions_covered, session.transactions.size());
    install_session(prebuilt, session, FileSource{"g.pcap", 0}, std::move(prepared));
    EXPECT_EQ(prebuilt.selected_transaction_seq, own.selected_transaction_seq);
    // The findings and the bus activity are the ones built on the window thread, and
    // the session has some of every kind the linter counts.
    ASSERT_GT(own.lint_findings.size(), 2u);
    EXPECT_EQ(prebuilt.lint_findings, own.lint_findings);
    EXPECT_EQ(prebuilt.bus_activity, own.bus_activity);
    EXPECT_EQ(prebuilt.visible_paired, own.visible_paired);
    EXPECT_EQ(prebuilt.visible_raw, own.visible_raw);
    EXPECT_FALSE(prebuilt.visible_raw_stale);
    // The preset counts come for this install's rows; a workspace that built its own has none.
    ASSERT_TRUE(prebuilt.preset_counts);
    // The counts are stored with the generation of the rows they were made for, so they can be
    // told apart from counts for other rows.
    EXPECT_EQ(prebuilt.preset_counts->first, prebuilt.rows_generation);
    EXPECT_EQ(prebuilt.preset_counts->second, count_quick_presets(own.transaction_views()));
    // One count above zero keeps the comparison from being between zeros only.
    EXPECT_GT(prebuilt.preset_counts->second[1], 0u);
    EXPECT_FALSE(own.preset_counts);
    // The submissions still open pair with the same transactions.
    EXPECT_EQ(prebuilt.assembler.pending.size(), own.assembler.pending.size());
    // Equal sizes do not prove equal contents, so each row is looked up in both tables and must be
    // pending in both, with the same index, or in neither.
    for (std::size_t i = 0; i < own.transfers.size(); ++i) {
        const PendingSubmission* a = own.assembler.pending.find(own.transfers, i);
        const PendingSubmission* b = prebuilt.assembler.pending.find(prebuilt.transfers, i);
        ASSERT_EQ(a != nullptr, b != nullptr) << i;
        if (a) {
            EXPECT_EQ(a->index, b->index) << i;
        }
    }
    EXPECT_EQ(prebuilt.live_lint.by_kind, own.live_lint.by_kind);
    EXPECT_EQ(prebuilt.live_lint.slowest_interrupt, own.live_lint.slowest_interrupt);
    for (std::size_t i = 0; i < own.transfers.size(); i += 5) {
        const std::string id = own.transfers.id(i);
        EXPECT_EQ(find_transfer_row(prebuilt, id), i);
        const std::optional<TransactionView> t = find_transaction_by_packet(own, id);
        const std::optional<TransactionView> p = find_transaction_by_packet(prebuilt, id);
        ASSERT_EQ(t.has_value(), p.has_value()) << id;
        if (t) {
            EXPECT_EQ(t->index(), p->index()) << id;
        }
    }

    // What was prepared for other lists is not taken: the workspace builds its own.
    SessionWorkspace other = new_live_workspace();
    // The prepared data belongs to a much smaller capture. Taking it would give lists and lookups
    // that do not fit the rows of this session.
    install_session(other, session, FileSource{"g.pcap", 0},
                    prepare_session(testing::generated_capture(10, 5)));
    // The last row lies beyond what the small capture's index could cover, so finding it shows
    // that the workspace built its own index.
    const std::string last = other.transfers.id(other.transfers.size() - 1);
    EXPECT_EQ(find_transfer_row(other, last), other.transfers.size() - 1);
    EXPECT_EQ(other.lint_findings, own.lint_findings);
    EXPECT_EQ(other.bus_activity, own.bus_activity);
    EXPECT_EQ(other.visible_raw, own.visible_raw);
}

// The lists a prepared session brings hold every position in order: a workspace with a
// filter or another order set before the install shows what it builds itself.
TEST(PositionIndex, APreparedSessionKeepsTheFilterAndOrderSet) {
    const CaptureSession session = testing::generated_capture(1200, 7);
    // This has to run before the install, which applies whatever filter and order the workspace
    // already has. The setups are a text filter, length descending, errors only, and a reversed
    // direction with the column left alone.
    const auto configure = [](SessionWorkspace& ws, int setup) {
        if (setup == 0) ws.filter.text = "stall";
        if (setup == 1) {
            ws.sort_column = TraceSortKey::Length;
            ws.sort_direction = SortDirection::Descending;
        }
        if (setup == 2) ws.errors_only = true;
        if (setup == 3) ws.sort_direction = SortDirection::Descending;
    };
    for (int setup = 0; setup < 4; ++setup) {
        SCOPED_TRACE(setup);
        SessionWorkspace own = new_live_workspace();
        configure(own, setup);
        install_session(own, session, FileSource{"g.pcap", 0});
        SessionWorkspace prebuilt = new_live_workspace();
        configure(prebuilt, setup);
        install_session(prebuilt, session, FileSource{"g.pcap", 0}, prepare_session(session));
        // These two setups filter, so each must drop at least one row, or the full prepared lists
        // would pass unchanged. The other two only reorder, which leaves the sizes equal and shows
        // in the comparisons below.
        if (setup == 0 || setup == 2) {
            EXPECT_LT(own.visible_paired.size(), own.transactions.size());
            EXPECT_LT(own.visible_raw.size(), own.transfers.size());
        }
        EXPECT_EQ(prebuilt.visible_paired, own.visible_paired);
        EXPECT_EQ(prebuilt.visible_raw, own.visible_raw);
        EXPECT_EQ(prebuilt.selected_transaction_seq, own.selected_transaction_seq);
    }
}

}  // namespace
}  // namespace korvane
