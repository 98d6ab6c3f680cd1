// Every USBPcap capture beside the repository, replayed through the capture
// pipe, and every usbmon capture, streamed as a bus is read, ingested batch by
// batch into a live workspace, gives the session an import of the same file
// gives: the same transfers, transactions, descriptors, decoded events and
// findings, ids aside. Skipped when the captures folder is missing.
#include <algorithm>
#include <iomanip>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include <thread>

#if !defined(_WIN32)
#include <unistd.h>

#include "capture/linux/usbmon_capture.hpp"
#endif
#include "capture/windows/usbpcap_capture.hpp"
#include "capture_reader/pcap.hpp"
#include "domain/import.hpp"
#include "domain/live_ingest.hpp"
#include "domain/workspace.hpp"
#include "recording_sink.hpp"
#include "replay_fixture.hpp"
#include "testsupport/paths.hpp"
#include "testsupport/pcap_writer.hpp"
#include "usb/helpers.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Captures whose every record is USBPcap: the replay tool writes those alone.
std::vector<fs::path> usbpcap_captures(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".pcap") && !name.ends_with(".pcapng")) continue;
        const auto bytes = testing::read_file_bytes(entry.path());
        // Files that cannot be read or parsed, or that hold no records, are left out instead of
        // failing the sweep.
        if (!bytes) continue;
        const auto packets = parse_capture_file(*bytes);
        if (!packets || packets->empty()) continue;
        // 249 is the pcap link type for USBPcap. One record of another type excludes the whole
        // file, because the live path reads everything as USBPcap and would no longer match the
        // import.
        const bool all_usbpcap =
            std::all_of(packets->begin(), packets->end(),
                        [](const PcapPacket& p) { return p.link_type == 249; });
        if (all_usbpcap) out.push_back(entry.path());
    }
    // Directory order is unspecified; sorting makes the runs and their printed lines repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

// Rewrites the live ids of rows to the import's, by position.
struct IdMap {
    // Maps a live row id to the import's id for the row at the same position. The transparent
    // comparator allows lookups without building a string.
    std::map<std::string, std::string, std::less<>> packet;

    std::string operator()(const std::string& id) const {
        const auto it = packet.find(id);
        // An unknown id keeps its text behind a question mark, so a reference to a row that does
        // not exist shows up as a difference instead of being lost.
        return it == packet.end() ? "?" + id : it->second;
    }
    std::optional<std::string> operator()(const std::optional<std::string>& id) const {
        // An absent id stays absent, so a reference present on one side only still fails the
        // comparison.
        return id ? std::optional((*this)(*id)) : std::nullopt;
    }
};

void blank_ids(UsbDescriptorNode& node, const IdMap& ids) {
    // The node's own id is cleared because it differs between sessions, but its packet reference
    // is translated, so a descriptor attached to the wrong row is still caught.
    node.id.clear();
    node.packet_id = ids(node.packet_id);
    for (UsbDescriptorNode& child : node.children)
        blank_ids(child, ids);
}

// The import's side: its packet references are already the ones the live side is translated to, so
// just the node ids are cleared.
void blank_ids(UsbDescriptorNode& node) {
    node.id.clear();
    for (UsbDescriptorNode& child : node.children)
        blank_ids(child);
}

// Every field of a transaction as one line of text, its row ids through `ids`
// (none: as they are).
std::string transaction_text(const TransactionView& t, const IdMap* ids) {
    const auto id = [ids](const std::string& text) { return ids ? (*ids)(text) : text; };
    const auto maybe_id = [&](const std::optional<std::string>& text) {
        return text ? id(*text) : std::string("-");
    };
    std::ostringstream out;
    // 17 significant digits are enough to tell any two different doubles apart, so a small
    // difference in time is not rounded away.
    out << std::setprecision(17);
    const UsbTransaction& r = t.record();
    // Small integer fields are converted to int, because a stream would print a byte-sized value
    // as a character.
    out << t.seq() << ' ' << t.tx_id() << " rows " << r.first_row << '/' << r.completion_row
        << " flags " << int{r.flags} << ' ' << t.urb_id() << ' ' << id(t.primary_packet_id()) << ' '
        << maybe_id(t.submit_packet_id()) << ' ' << maybe_id(t.complete_packet_id()) << ' '
        << t.timestamp() << ' ' << t.rel_ms() << ' '
        << (t.duration_us() ? std::to_string(*t.duration_us()) : "-") << ' ' << t.device_key()
        << ' ' << int{t.endpoint()} << ' ' << t.endpoint_label() << ' '
        << static_cast<int>(t.direction()) << ' ' << static_cast<int>(t.transfer_type()) << ' '
        << (t.status() ? std::to_string(*t.status()) : "-") << ' ' << t.is_error() << ' '
        << t.requested_length() << ' ' << t.actual_length() << ' ' << t.captured_length() << ' ';
    // A transaction without a setup packet prints a dash, which cannot be confused with a setup
    // whose fields are all zero.
    if (const auto setup = t.setup()) {
        out << int{setup->bm_request_type} << ':' << int{setup->b_request} << ':' << setup->w_value
            << ':' << setup->w_index << ':' << setup->w_length;
    } else {
        out << '-';
    }
    // The whole payload is written next to the previews, so bytes beyond the preview's length are
    // compared too.
    out << " [" << t.badge() << "] " << t.summary() << " | " << t.payload_preview_hex() << " | "
        << t.payload_preview_ascii() << ' ' << t.payload_truncated() << " | "
        << format_hex_bytes(t.payload());
    return out.str();
}

// The live session equals the import, ids aside.
void expect_live_equals_import(const SessionWorkspace& live, const CaptureSession& session) {
    const TransferTable& rows = live.transfers;
    const TransferTable& expected = session.transfers;
    // Has to hold before the loops below, which use one index for both tables. A failed ASSERT
    // leaves this helper only; the calling test goes on to its next statement.
    ASSERT_EQ(rows.size(), expected.size());
    IdMap ids;
    // The map is filled completely before anything is compared, since transactions, descriptors,
    // events and findings may point to any row.
    for (std::size_t i = 0; i < rows.size(); ++i)
        ids.packet[rows.id(i)] = expected.id(i);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        UsbTransfer row = rows.transfer(i);
        UsbTransfer theirs = expected.transfer(i);
        row.id = ids(row.id);
        // Each names its own payload: a reference is there for the same rows.
        ASSERT_EQ(row.data_ref.has_value(), theirs.data_ref.has_value()) << "row " << i;
        row.data_ref.reset();
        theirs.data_ref.reset();
        ASSERT_EQ(row, theirs) << "row " << i;
        // With the references cleared above, the payloads are compared by presence, by bytes and
        // by preview.
        ASSERT_EQ(rows.has_payload(i), expected.has_payload(i)) << i;
        ASSERT_TRUE(std::ranges::equal(rows.payload(i), expected.payload(i))) << i;
        ASSERT_EQ(rows.preview(i), expected.preview(i)) << i;
    }

    const TransactionViews mine = live.transaction_views();
    const TransactionViews theirs = session.transaction_views();
    ASSERT_EQ(mine.size(), theirs.size());
    for (std::size_t i = 0; i < mine.size(); ++i) {
        // The live ids go through the map and the import's are printed as they are, so equal
        // transactions give equal lines and a mismatch shows both in full.
        ASSERT_EQ(transaction_text(mine[i], &ids), transaction_text(theirs[i], nullptr))
            << "transaction " << i;
    }

    // Works on copies, because both sessions are const and the ids have to be changed before
    // comparing.
    std::vector<UsbDescriptorNode> descriptors = live.document.descriptors;
    std::vector<UsbDescriptorNode> expected_descriptors = session.document.descriptors;
    for (UsbDescriptorNode& n : descriptors)
        blank_ids(n, ids);
    for (UsbDescriptorNode& n : expected_descriptors)
        blank_ids(n);
    // EXPECT rather than ASSERT from here on, so a difference in descriptors does not hide one in
    // the events or findings.
    EXPECT_EQ(descriptors, expected_descriptors);

    const DecodedEventList& live_events = live.document.decoded_events;
    const DecodedEventList& import_events = session.document.decoded_events;
    std::vector<DecodedEvent> events(live_events.begin(), live_events.end());
    std::vector<DecodedEvent> expected_events(import_events.begin(), import_events.end());
    // The event's own id is dropped and its packet reference translated, as for descriptors. Order
    // counts: both lists must hold the same events in the same sequence.
    for (DecodedEvent& e : events) {
        e.id.clear();
        e.packet_id = ids(e.packet_id);
    }
    for (DecodedEvent& e : expected_events)
        e.id.clear();
    EXPECT_EQ(events, expected_events);

    std::vector<Diagnostic> findings = live.document.diagnostics;
    std::vector<Diagnostic> expected_findings = session.document.diagnostics;
    for (Diagnostic& d : findings) {
        d.id.clear();
        // Every evidence id is looked up as a row id; one that names no live row gets the question
        // mark and so stands out in the comparison.
        for (EvidenceRef& r : d.related)
            r.id = ids(r.id);
    }
    for (Diagnostic& d : expected_findings)
        d.id.clear();
    EXPECT_EQ(findings, expected_findings);
}

TEST(LiveCaptureSweep, AReplayedCaptureEqualsAnImportOfTheSameFile) {
    const auto folder = testing::captures_dir();
    // No folder skips the test, but a folder without a single suitable capture fails below, so the
    // sweep cannot pass without comparing something.
    if (!folder) GTEST_SKIP() << "no captures folder";
    const auto files = usbpcap_captures(*folder);
    ASSERT_FALSE(files.empty());

    for (const fs::path& file : files) {
        // Adds the file name to any failure reported inside this pass of the loop.
        SCOPED_TRACE(file.filename().string());
        auto imported = import_capture_file(file);
        ASSERT_TRUE(imported.ok()) << format_backend_error(imported.error());
        const CaptureSession& session = *imported;

        testing::ReplayTool replay;
        replay.set("KORVANE_REPLAY_FILE", file.string());
        replay.set("KORVANE_REPLAY_MODE", "close");
        CaptureRequest request;
        // Needs the form usbpcap_interface_of accepts; any other id would end the run as Failed
        // before the tool is started.
        request.adapter_id = "windows-USBPcap1";
        testing::RecordingSink sink;
        // Both flags are new and are not raised here, so the capture runs until the tool closes
        // the pipe.
        run_windows_capture(request, new_shared_flag(), new_shared_flag(), sink, replay.tools());
        const auto states = sink.log()->statuses();
        ASSERT_EQ(states.back().status, CaptureStatus::Stopped);
        // Nobody asked for the stop, so the closed pipe is expected as an error text even though
        // the whole stream was read.
        EXPECT_EQ(states.back().error, "USBPcapCMD closed the capture pipe.");

        SessionWorkspace live = new_live_workspace();
        std::size_t batches = 0;
        // The batches are ingested in the order the sink recorded them, since rows are matched to
        // the import by position.
        for (LiveBatch& batch : sink.log()->batches()) {
            ingest_live_batch(live, std::move(batch));
            ++batches;
        }
        // Guards against a run that ended with the right status but delivered nothing.
        EXPECT_GE(batches, 1u);

        expect_live_equals_import(live, session);
        std::cout << "  " << file.filename().string() << ": " << live.transfers.size()
                  << " transfers, " << live.transactions.size() << " transactions, "
                  << live.document.descriptors.size() << " descriptors, "
                  << live.document.decoded_events.size() << " events, "
                  << live.document.diagnostics.size() << " findings in " << batches << " batches\n";
    }
}

#if !defined(_WIN32)
// Captures whose every record is usbmon of one link type (220 or 189).
std::vector<std::pair<fs::path, std::uint32_t>> usbmon_captures(const fs::path& folder) {
    std::vector<std::pair<fs::path, std::uint32_t>> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".pcap") && !name.ends_with(".pcapng")) continue;
        const auto bytes = testing::read_file_bytes(entry.path());
        if (!bytes) continue;
        const auto packets = parse_capture_file(*bytes);
        if (!packets || packets->empty()) continue;
        // The first record chooses the link type, and every other record must share it. A classic
        // pcap stream names its link type once, in its header, so a mixed file could not be
        // replayed as one stream.
        const std::uint32_t link = packets->front().link_type;
        if (link != 220 && link != 189) continue;
        const bool one_link = std::all_of(packets->begin(), packets->end(),
                                          [&](const PcapPacket& p) { return p.link_type == link; });
        // The link type is returned with the path because the test needs it to write the stream
        // header.
        if (one_link) out.emplace_back(entry.path(), link);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Every usbmon capture beside the repository, streamed as the live capture
// reads a bus (a classic pcap stream read by libpcap, here through a pipe),
// equals its import.
TEST(LiveCaptureSweep, AUsbmonCaptureStreamedLiveEqualsAnImportOfTheSameFile) {
    const auto folder = testing::captures_dir();
    if (!folder) GTEST_SKIP() << "no captures folder";
    const auto files = usbmon_captures(*folder);
    ASSERT_FALSE(files.empty());

    for (const auto& [file, link] : files) {
        SCOPED_TRACE(file.filename().string());
        auto imported = import_capture_file(file);
        ASSERT_TRUE(imported.ok()) << format_backend_error(imported.error());
        const CaptureSession& session = *imported;

        const auto bytes = testing::read_file_bytes(file);
        ASSERT_TRUE(bytes);
        // The records are parsed and written out again, so a pcapng file also reaches the capture
        // as a classic pcap stream.
        auto packets = parse_capture_file(*bytes);
        ASSERT_TRUE(packets.ok());
        // The original length is passed along with the captured bytes, so a record cut short in
        // the file remains one in the stream.
        testing::PcapWriter stream(link);
        for (const PcapPacket& p : packets.value())
            stream.packet(p.data, p.ts_sec, p.ts_usec, p.orig_len);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // Writing needs its own thread: a pipe holds a limited amount, so writing a larger capture
        // before anyone reads would block forever. The write end is copied into the lambda and
        // closed there, which is how the reader learns that the stream is over.
        std::thread writer([&, out = fds[1]] {
            const Bytes& bytes = stream.bytes();
            std::size_t done = 0;
            // write may take fewer bytes than offered, so the loop continues from the count
            // already written.
            while (done < bytes.size()) {
                const ssize_t n = ::write(out, bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(out);
        });
        UsbmonCaptureTools tools;
        // Points the sysfs lookup at a newly made temporary folder instead of the machine's own,
        // keeping the result independent of the devices attached to it.
        tools.system.sys_root = testing::make_temp_dir("korvane-no-sysfs");
        // Ignores the requested bus and length and hands over the read end of the pipe, so the
        // rest of the capture runs as it would on a real source.
        tools.open = [in = fds[0]](std::string_view, std::uint64_t) {
            return UsbmonSource::open_stream(in);
        };
        CaptureRequest request;
        request.adapter_id = "linux-usbmon0";
        testing::RecordingSink sink;
        run_linux_capture(request, new_shared_flag(), new_shared_flag(), sink, tools);
        // The writer uses the stream by reference, so it must be finished before this pass of the
        // loop ends; destroying a thread that was not joined would terminate the program.
        writer.join();
        fs::remove_all(tools.system.sys_root);
        const auto states = sink.log()->statuses();
        ASSERT_EQ(states.back().status, CaptureStatus::Stopped);
        // As in the USBPcap sweep, an end that was not asked for carries a text: here it is the
        // end of the stream once the writer closes its side.
        EXPECT_EQ(states.back().error, "The capture stream ended.");

        SessionWorkspace live = new_live_workspace();
        // From here the check is the same as for USBPcap, so both platforms are held to one
        // definition of equality with an import.
        for (LiveBatch& batch : sink.log()->batches())
            ingest_live_batch(live, std::move(batch));
        expect_live_equals_import(live, session);
        std::cout << "  " << file.filename().string() << ": " << live.transfers.size()
                  << " transfers, " << live.transactions.size() << " transactions\n";
    }
}
#endif

}  // namespace
}  // namespace korvane
