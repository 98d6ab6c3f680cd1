// Imports every real capture beside the repository: its rows are the records
// the link-layer parsers give for its records, and its pairing of submissions
// and completions is compared with tshark's (usb.request_in / usb.response_in
// in the *.tshark.tsv dumps). Skipped when the captures folder is missing.
#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "capture_reader/pcap.hpp"
#include "domain/import.hpp"
#include "domain/session_json.hpp"
#include "json/testing.hpp"
#include "testsupport/paths.hpp"
#include "testsupport/tshark_dump.hpp"
#include "usb/parsers.hpp"
#include "usb/records_json.hpp"

namespace korvane {
namespace {

// Response frame number to its request frame number, as tshark paired them.
std::map<std::uint64_t, std::uint64_t> tshark_pairs(const std::filesystem::path& tsv) {
    std::map<std::uint64_t, std::uint64_t> pairs;
    const auto dump = testing::read_tshark_dump(tsv);
    if (!dump) return pairs;
    for (std::size_t row = 0; row < dump->rows.size(); ++row) {
        const std::string_view request = dump->cell(row, "usb.request_in");
        if (request.empty()) continue;
        pairs[std::stoull(std::string(dump->cell(row, "frame.number")))] =
            std::stoull(std::string(request));
    }
    return pairs;
}

std::uint64_t frame_of(std::string_view packet_id) {
    return std::stoull(std::string(packet_id.substr(packet_id.find('-') + 1))) + 1;
}

// How our pairs (completion frame to submission frame) compare with tshark's.
// tshark gives every completion stage of a USBPcap control transfer to the SETUP
// request and, for some reused IRP ids, pairs a bulk OUT submission with an IN
// completion of another endpoint; we pair by URB id on one device and endpoint
// number, and the first completion closes the URB. Every difference must be one
// of these.
struct Comparison {
    std::size_t agree = 0;
    std::size_t differ = 0;                 // both pair the completion, with different requests
    std::size_t direction_changed = 0;      // ours only: the IRP came back with the other
                                            // direction bit of its endpoint
    std::size_t tshark_request = 0;         // ours only: tshark takes our completion as a request
    std::size_t completion_as_request = 0;  // tshark only: its request is one of our completions
    std::size_t later_stage = 0;            // tshark only: a further completion of a URB we closed
    std::size_t across_endpoints = 0;       // tshark only: its request is on another endpoint
                                            // number or device
    std::size_t unexplained = 0;
};

// Rows a and b of a table are on one device and endpoint number.
bool same_endpoint(const TransferTable& rows, std::size_t a, std::size_t b) {
    return (rows[a].endpoint & 0x0F) == (rows[b].endpoint & 0x0F) &&
           rows.device_key(a) == rows.device_key(b);
}

Comparison compare_pairs(const CaptureSession& session,
                         const std::map<std::uint64_t, std::uint64_t>& theirs) {
    const TransferTable& rows = session.transfers;
    std::map<std::uint64_t, std::size_t> by_frame;  // frame number to row
    for (std::size_t i = 0; i < rows.size(); ++i)
        by_frame[frame_of(rows.id(i))] = i;
    const auto row_of = [&](std::uint64_t frame) { return by_frame.at(frame); };
    std::map<std::uint64_t, std::uint64_t> ours;
    std::set<std::uint64_t> our_requests, their_requests;
    for (const TransactionView t : session.transaction_views()) {
        const auto submitted = t.submit_packet_id();
        const auto completed = t.complete_packet_id();
        if (submitted && completed) {
            const std::uint64_t request = frame_of(*submitted);
            const std::uint64_t response = frame_of(*completed);
            EXPECT_EQ(row_of(request), *t.submit_row());
            EXPECT_EQ(row_of(response), *t.complete_row());
            EXPECT_TRUE(same_endpoint(rows, row_of(request), row_of(response)))
                << "frames " << request << " and " << response;
            ours[response] = request;
            our_requests.insert(request);
        }
    }
    for (const auto& [response, request] : theirs)
        their_requests.insert(request);

    Comparison c;
    for (const auto& [response, request] : ours) {
        const auto it = theirs.find(response);
        if (it != theirs.end()) {
            ++(it->second == request ? c.agree : c.differ);
        } else if (rows[row_of(response)].endpoint != rows[row_of(request)].endpoint) {
            ++c.direction_changed;
        } else if (their_requests.count(response)) {
            ++c.tshark_request;
        } else {
            ++c.unexplained;
        }
    }
    for (const auto& [response, request] : theirs) {
        if (ours.count(response)) continue;
        const auto found = by_frame.find(request);
        if (found != by_frame.end() && rows.event_type(found->second) == kEventCallback) {
            ++c.completion_as_request;
        } else if (found != by_frame.end() &&
                   !same_endpoint(rows, found->second, row_of(response))) {
            ++c.across_endpoints;
        } else if (our_requests.count(request)) {
            ++c.later_stage;
        } else {
            ++c.unexplained;
        }
    }
    return c;
}

TEST(CapturesSweep, EveryCaptureImportsAndPairsLikeTshark) {
    const auto dir = testing::captures_dir();
    if (!dir) GTEST_SKIP() << "no captures folder";
    std::size_t files = 0;
    for (const std::filesystem::path& path : testing::capture_files(*dir)) {
        ++files;
        SCOPED_TRACE(path.filename().string());
        auto result = import_capture_file(path);
        ASSERT_TRUE(result) << format_backend_error(result.error());
        const CaptureSession& session = *result;
        EXPECT_FALSE(session.transfers.empty());
        EXPECT_EQ(session.title, path.filename().string());

        const Comparison c = compare_pairs(session, tshark_pairs(path.string() + ".tshark.tsv"));
        std::printf(
            "%-72s agree %zu; ours only: direction changed %zu, tshark request %zu; tshark "
            "only: completion as request %zu, later stage %zu, across endpoints %zu\n",
            path.filename().string().c_str(), c.agree, c.direction_changed, c.tshark_request,
            c.completion_as_request, c.later_stage, c.across_endpoints);
        EXPECT_EQ(c.differ, 0u);
        EXPECT_EQ(c.unexplained, 0u);
    }
    EXPECT_GT(files, 0u);
}

// The rows of an import are the records the link-layer parsers give for the
// file's records, renamed "packet-{n}" with the data reference "payload-{n}"
// when they have bytes, each with its payload; its transactions are those of
// the same records appended as texts.
TEST(CapturesSweep, ImportedRowsAreTheParsersRecords) {
    const auto dir = testing::captures_dir();
    if (!dir) GTEST_SKIP() << "no captures folder";
    std::size_t files = 0;
    for (const std::filesystem::path& path : testing::capture_files(*dir)) {
        ++files;
        SCOPED_TRACE(path.filename().string());
        auto imported = import_capture_file(path);
        ASSERT_TRUE(imported) << format_backend_error(imported.error());
        const CaptureSession& session = *imported;
        const TransferTable& rows = session.transfers;

        const auto bytes = testing::read_file_bytes(path);
        ASSERT_TRUE(bytes);
        const auto views = parse_capture_file_views(*bytes);
        ASSERT_TRUE(views);
        TransferTable by_texts;
        std::size_t i = 0, differ = 0;
        for (std::size_t n = 0; n < views->records.size(); ++n) {
            auto event = dispatch_link_type(views->records[n], n, "packet-");
            if (!event) continue;
            UsbTransfer& t = event->transfer;
            if (!event->payload.empty()) t.data_ref = "payload-" + std::to_string(n);
            ASSERT_LT(i, rows.size());
            const bool same = rows.transfer(i) == t &&
                              rows.has_payload(i) == !event->payload.empty() &&
                              std::ranges::equal(rows.payload(i), event->payload);
            if (!same && ++differ <= 3) {
                ADD_FAILURE() << "record " << n << ": "
                              << testing::json_text(write_transfer_json, rows.transfer(i))
                              << "\nthe parser's: " << testing::json_text(write_transfer_json, t);
            }
            EXPECT_FALSE(rows[i].has(TransferRow::kExceptions)) << "record " << n;
            by_texts.push_back(t, event->payload, !event->payload.empty());
            ++i;
        }
        EXPECT_EQ(i, rows.size());
        EXPECT_EQ(differ, 0u);
        EXPECT_EQ(rows, by_texts);

        const TransactionList paired =
            assemble_transactions(by_texts, session.document.decoded_events);
        ASSERT_EQ(session.transactions.size(), paired.size());
        EXPECT_EQ(session.transactions, paired);
        const TransactionViews ours = session.transaction_views();
        const TransactionViews theirs(by_texts, paired);
        for (std::size_t k = 0; k < ours.size(); ++k) {
            const std::string a = testing::json_text(write_transaction_json, ours[k]);
            const std::string b = testing::json_text(write_transaction_json, theirs[k]);
            if (a != b) {
                EXPECT_EQ(a, b);
                break;
            }
        }
    }
    EXPECT_GT(files, 0u);
}

// Each classic capture cut inside the record at three quarters of the file keeps
// the records before it, as many as tshark reads of the cut file: their ends
// are summed from the frame lengths of the tshark dump.
TEST(CapturesSweep, ClassicCaptureCutShortKeepsTheRecordsTsharkReads) {
    const auto dir = testing::captures_dir();
    if (!dir) GTEST_SKIP() << "no captures folder";
    const auto scratch = testing::make_temp_dir("korvane-cut");
    std::size_t files = 0;
    for (const std::filesystem::path& path : testing::capture_files(*dir)) {
        const auto bytes = testing::read_file_bytes(path);
        ASSERT_TRUE(bytes);
        // Classic little-endian microsecond files only (some named .pcap are pcapng).
        if (bytes->size() < 24 || (*bytes)[0] != 0xD4 || (*bytes)[1] != 0xC3 ||
            (*bytes)[2] != 0xB2 || (*bytes)[3] != 0xA1) {
            continue;
        }
        SCOPED_TRACE(path.filename().string());
        const auto dump = testing::read_tshark_dump(path.string() + ".tshark.tsv");
        ASSERT_TRUE(dump);
        const std::size_t frames = dump->rows.size();
        const std::size_t cut_in = frames * 3 / 4;  // the 0-based record the file ends inside
        std::uint64_t start = 24;                   // of record cut_in
        for (std::size_t row = 0; row < cut_in; ++row)
            start += 16 + std::stoull(std::string(dump->cell(row, "frame.cap_len")));
        const std::uint64_t length = std::stoull(std::string(dump->cell(cut_in, "frame.cap_len")));
        const std::uint64_t end = start + 16 + length / 2;
        ASSERT_LT(end, bytes->size());
        const auto cut = scratch / path.filename();
        testing::write_file_bytes(cut, std::span(bytes->data(), end));

        ImportNotes notes;
        auto result = import_capture_file(cut, &notes);
        ASSERT_TRUE(result) << format_backend_error(result.error());
        EXPECT_EQ(notes.cut_short_after, cut_in);
        EXPECT_LT(frame_of(result->transfers.id(result->transfers.size() - 1)), cut_in + 1);
        ++files;
    }
    std::filesystem::remove_all(scratch);
    EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace korvane
