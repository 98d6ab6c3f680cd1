/*
 * Checks the totals, error count, throughput and endpoint ranking that compute_transfer_statistics
 * derives from a list of USB transfers. Small lists with hand-worked figures pin down the
 * individual rules: which record of a submission and completion pair carries the bytes, which
 * statuses count as errors, how ties are ranked and when throughput stays zero. A plain second
 * implementation, reference_statistics, then has to agree on random lists, both for transfers
 * passed directly and for transfers read out of a larger row type. A change to the counting rules
 * therefore has to be made in the reference too.
 */
#include "usb/statistics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_set>

#include "decoders_fixture.hpp"
#include "usb/helpers.hpp"

namespace korvane {
namespace {

// Builds a transfer from the fixture's defaults and overwrites the fields the statistics depend
// on. Leaving status out means that no status was reported, which is distinct from a reported 0.
UsbTransfer record(TransferType type, std::uint8_t endpoint, std::string event_type,
                   std::string urb_id, std::uint64_t actual, std::uint64_t captured,
                   std::optional<std::int32_t> status = std::nullopt) {
    UsbTransfer t = fixture::transfer(type, endpoint, std::move(event_type));
    t.urb_id = std::move(urb_id);
    t.actual_length = actual;
    t.captured_length = captured;
    t.status = status;
    return t;
}

// Serves as both start and end in tests that don't look at throughput: a span of zero gives a
// throughput of 0.
constexpr const char* kStart = "2024-01-01T00:00:00.000000Z";

TEST(TransferStatistics, EmptyList) {
    const TransferStatistics stats =
        compute_transfer_statistics(std::span<const UsbTransfer>{}, kStart, kStart);
    EXPECT_EQ(stats, TransferStatistics{});
}

// A small hand-checked capture:
//   control GET_DESCRIPTOR: submission (urb a, 0 bytes) + callback (18 bytes)
//   bulk OUT 0x02: submission (urb b, 64 captured) + callback (actual 64, status -32)
//   bulk IN 0x81: submission (urb c, requested 512, nothing captured) + callback (13)
//   interrupt IN 0x83: submission without its callback (urb d, actual 8)
//   isochronous IN 0x84: event record (urb e, 192 bytes, status -71)
//   bulk IN 0x81 submit-error (urb f, status -19)
TEST(TransferStatistics, SmallCapture) {
    const std::vector<UsbTransfer> list = {
        record(TransferType::Control, 0x80, "submission", "a", 0, 0),
        record(TransferType::Control, 0x80, "callback", "a", 18, 18, 0),
        record(TransferType::Bulk, 0x02, "submission", "b", 64, 64),
        record(TransferType::Bulk, 0x02, "callback", "b", 64, 0, -32),
        record(TransferType::Bulk, 0x81, "submission", "c", 512, 0),
        record(TransferType::Bulk, 0x81, "callback", "c", 13, 13, 0),
        record(TransferType::Interrupt, 0x83, "submission", "d", 8, 8),
        record(TransferType::Isochronous, 0x84, "event", "e", 192, 192, -71),
        record(TransferType::Bulk, 0x81, "submit-error", "f", 0, 0, -19),
    };
    // Submissions a, b and c have completions, so their bytes are left to the callbacks and the
    // 512 requested by c never show up. Submission d has no completion and counts its own 8. The
    // sum is 18 + 64 + 13 + 8 + 192 = 295 bytes over one second. The errors are the callback with
    // -32 and the submit-error with -19; the isochronous event with -71 is not a completion and
    // stays out.
    const TransferStatistics stats =
        compute_transfer_statistics(list, kStart, std::string_view("2024-01-01T00:00:01.000000Z"));
    EXPECT_EQ(stats.total_packets, 9u);
    EXPECT_EQ(stats.total_bytes, 18u + 64u + 13u + 8u + 192u);
    EXPECT_EQ(stats.error_count, 2u);
    EXPECT_DOUBLE_EQ(stats.throughput_bps, 295.0 * 8.0);
    EXPECT_EQ(stats.transfer_types,
              (std::map<std::string, std::uint64_t>{
                  {"bulk", 5}, {"control", 2}, {"interrupt", 1}, {"isochronous", 1}}));
    // Ranked by bytes, not by packets: 0x81 IN has the most packets, three, but only 13 bytes, so
    // it comes fourth. Its submission and submit-error count as packets although they add no
    // bytes.
    EXPECT_EQ(stats.top_endpoints, (std::vector<EndpointStat>{{"0x84 IN", 1, 192},
                                                              {"0x02 OUT", 2, 64},
                                                              {"0x80 IN", 2, 18},
                                                              {"0x81 IN", 3, 13},
                                                              {"0x83 IN", 1, 8}}));
}

// A submission gives up its bytes only when a completion with the same URB id is in the list. The
// pair counts 0 + max(64, 0) = 64, and the submission alone counts its own 64. With empty ids both
// records count: max(10, 64) + max(10, 0) = 74.
TEST(TransferStatistics, SubmissionBytesCountedOnce) {
    const auto sub = record(TransferType::Bulk, 0x02, "submission", "1", 64, 64);
    const auto cb = record(TransferType::Bulk, 0x02, "callback", "1", 64, 0, 0);
    const std::vector<UsbTransfer> pair{sub, cb};
    const auto both = compute_transfer_statistics(pair, kStart, kStart);
    EXPECT_EQ(both.total_packets, 2u);
    EXPECT_EQ(both.total_bytes, 64u);
    EXPECT_EQ(both.top_endpoints, (std::vector<EndpointStat>{{"0x02 OUT", 2, 64}}));
    EXPECT_EQ(both.transfer_types, (std::map<std::string, std::uint64_t>{{"bulk", 2}}));

    const std::vector<UsbTransfer> alone{sub};
    EXPECT_EQ(compute_transfer_statistics(alone, kStart, kStart).total_bytes, 64u);

    // Empty URB ids never pair.
    const std::vector<UsbTransfer> unnamed{
        record(TransferType::Bulk, 0x02, "submission", "", 10, 64),
        record(TransferType::Bulk, 0x02, "callback", "", 10, 0, 0)};
    EXPECT_EQ(compute_transfer_statistics(unnamed, kStart, kStart).total_bytes, 74u);
}

// An error is a callback or submit-error with a negative status. The first three records qualify;
// 0xC0000004 read as a signed 32-bit value is -1073741820. A status of 0, a positive 5 and a
// missing status don't count, nor do negative statuses on an event or a submission.
TEST(TransferStatistics, ErrorCount) {
    const std::vector<UsbTransfer> list{
        record(TransferType::Bulk, 0x02, "callback", "1", 0, 0, -32),
        record(TransferType::Bulk, 0x02, "submit-error", "2", 0, 0, -19),
        record(TransferType::Bulk, 0x02, "callback", "3", 0, 0,
               static_cast<std::int32_t>(0xC0000004u)),
        record(TransferType::Bulk, 0x02, "callback", "4", 0, 0, 0),
        record(TransferType::Bulk, 0x02, "callback", "5", 0, 0, 5),
        record(TransferType::Bulk, 0x02, "callback", "6", 0, 0),
        record(TransferType::Bulk, 0x02, "event", "7", 0, 0, -71),
        record(TransferType::Bulk, 0x02, "submission", "8", 0, 0, -1),
    };
    EXPECT_EQ(compute_transfer_statistics(list, kStart, kStart).error_count, 3u);
}

TEST(TransferStatistics, TopEndpointsOrderAndCut) {
    // Nine endpoints; 0x09 OUT and 0x08 OUT tie on bytes, 0x08 has fewer
    // packets; 0x01 OUT and 0x81 IN tie on both counts.
    std::vector<UsbTransfer> list;
    // The records are events with empty URB ids, so no pairing takes bytes away and an endpoint's
    // total is simply packets times bytes_each.
    auto add = [&](std::uint8_t ep, int packets, std::uint64_t bytes_each) {
        for (int i = 0; i < packets; ++i) {
            list.push_back(record(TransferType::Bulk, ep, "event", "", bytes_each, 0));
        }
    };
    add(0x81, 1, 100);
    add(0x01, 1, 100);
    add(0x02, 1, 500);
    add(0x03, 2, 200);
    add(0x04, 4, 100);
    add(0x05, 1, 300);
    add(0x06, 1, 50);
    add(0x08, 1, 10);
    add(0x09, 2, 5);
    const auto stats = compute_transfer_statistics(list, kStart, kStart);
    std::vector<std::string> labels;
    for (const auto& e : stats.top_endpoints)
        labels.push_back(e.endpoint);
    // 0x04 and 0x03 both total 400 bytes, and four packets beat two. 0x01 OUT precedes 0x81 IN
    // although it was added later, so a full tie falls back to the order of the labels. 0x08 OUT,
    // last with 10 bytes in one packet, is the entry cut off.
    EXPECT_EQ(labels, (std::vector<std::string>{"0x02 OUT", "0x04 OUT", "0x03 OUT", "0x05 OUT",
                                                "0x01 OUT", "0x81 IN", "0x06 OUT", "0x09 OUT"}));
    EXPECT_EQ(stats.top_endpoints.size(), kTopEndpointCount);
}

// The two records differ only in device_key, yet they merge into one entry of 2 packets and 8
// bytes. Endpoints of different devices with the same label are therefore summed together.
TEST(TransferStatistics, EntriesKeyedByLabelNotDevice) {
    auto a = record(TransferType::Bulk, 0x81, "event", "", 4, 0);
    auto b = a;
    b.device_key = "windows:1:9";
    const std::vector<UsbTransfer> list{a, b};
    EXPECT_EQ(compute_transfer_statistics(list, kStart, kStart).top_endpoints,
              (std::vector<EndpointStat>{{"0x81 IN", 2, 8}}));
}

// 1500 bytes are 12000 bits, and over 1.5 seconds that is 8000 bits per second. A start that can't
// be parsed, an end before the start and a span that comes to less than a millisecond give 0
// instead of a division by zero or a negative rate.
TEST(TransferStatistics, Throughput) {
    std::vector<UsbTransfer> list{record(TransferType::Bulk, 0x02, "event", "", 1500, 0)};
    struct Case {
        const char* start;
        std::optional<std::string_view> end;
        double bps;
    } cases[] = {
        {kStart, "2024-01-01T00:00:01.500000Z", 8000.0},
        {kStart, kStart, 0.0},
        {"not a time", "2024-01-01T00:00:01.500000Z", 0.0},
        {"2024-01-01T00:00:01.500000Z", kStart, 0.0},
        {kStart, "2024-01-01T00:00:00.000400Z", 0.0},  // below one millisecond
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(compute_transfer_statistics(list, c.start, c.end).throughput_bps, c.bps)
            << c.start;
    }
    // An absent end measures up to now: positive, below the 1500 x 8 of one second.
    const double open = compute_transfer_statistics(list, kStart, std::nullopt).throughput_bps;
    EXPECT_GT(open, 0.0);
    // 12000 bits drop below 1 bit per second once 12000 seconds have passed since kStart, so this
    // bound relies on a system clock later than that.
    EXPECT_LT(open, 1.0);
}

// The statistics written out with a node-based hash set and a map lookup per
// record, as a reference for the open-addressing set and the label cache.
TransferStatistics reference_statistics(const std::vector<UsbTransfer>& list,
                                        std::string_view start,
                                        std::optional<std::string_view> end) {
    // The views point into the strings of list, which must stay unchanged while the set is in use.
    // The ids are gathered in a pass of their own because a completion may stand before its
    // submission in the list.
    std::unordered_set<std::string_view> completed;
    for (const UsbTransfer& t : list) {
        if ((t.event_type == "callback" || t.event_type == "submit-error") && !t.urb_id.empty()) {
            completed.insert(t.urb_id);
        }
    }
    TransferStatistics stats;
    std::map<std::string, EndpointStat> endpoints;
    for (const UsbTransfer& t : list) {
        const bool completion = t.event_type == "callback" || t.event_type == "submit-error";
        if (completion && t.status && *t.status < 0) ++stats.error_count;
        // Only a submission can lose its bytes. Several completions with the same id each keep
        // theirs.
        const bool on_completion =
            t.event_type == "submission" && !t.urb_id.empty() && completed.contains(t.urb_id);
        const std::uint64_t bytes =
            on_completion ? 0 : std::max(t.actual_length, t.captured_length);
        stats.total_bytes += bytes;
        ++stats.total_packets;
        ++stats.transfer_types[ascii_lowercase(transfer_type_title(t.transfer_type))];
        // Keyed by the label text, not the endpoint number, so "0x81 IN" and "0x81 in" are
        // separate entries. A record whose bytes were left to its completion still creates the
        // entry and counts as a packet.
        EndpointStat& e = endpoints[t.endpoint_label];
        e.endpoint = t.endpoint_label;
        ++e.packets;
        e.bytes += bytes;
    }
    for (auto& [label, e] : endpoints)
        stats.top_endpoints.push_back(e);
    // The map hands over its entries in label order, and the stable sort keeps that order among
    // equal bytes and packets. An unstable sort would leave the ranking of full ties open.
    std::stable_sort(stats.top_endpoints.begin(), stats.top_endpoints.end(),
                     [](const EndpointStat& a, const EndpointStat& b) {
                         return a.bytes != b.bytes ? a.bytes > b.bytes : a.packets > b.packets;
                     });
    if (stats.top_endpoints.size() > kTopEndpointCount)
        stats.top_endpoints.resize(kTopEndpointCount);
    const auto span = timestamp_span_ms(start, end);
    // The span is in milliseconds. A missing or zero span leaves the throughput at its default,
    // which also keeps the division away from zero.
    if (span && *span != 0) {
        stats.throughput_bps = static_cast<double>(stats.total_bytes) * 8.0 / (*span / 1000.0);
    }
    return stats;
}

// Random lists: URB ids from a small pool (completions before, after or
// without their submissions, ids repeated), event kinds, labels in runs and
// scattered, lengths; also lists of completions only, which outgrow the set's
// first size. The rows form reads the transfers in place.
TEST(TransferStatistics, RandomListsAgreeWithTheReference) {
    // The fixed seed repeats the same generator sequence on every run, so the round number in a
    // failure message is enough to find the list again.
    std::mt19937 rng(3);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const char* events[] = {"submission", "callback", "submit-error", "event", ""};
    const char* labels[] = {"0x81 IN", "0x02 OUT", "0x81 in", "", "0x83 IN", "EP1"};
    for (int round = 0; round < 300; ++round) {
        const std::size_t n = pick(round % 10 == 0 ? 3000 : 60);
        // The 2 * n + 1 keeps the modulus above zero even when n is 0, and the leading 1 keeps the
        // pool from being empty. A pool much smaller than n repeats ids, while a larger one leaves
        // many submissions without a completion.
        const std::size_t pool = 1 + pick(2 * n + 1);
        const bool completions_only = round % 7 == 3;
        std::vector<UsbTransfer> list;
        for (std::size_t i = 0; i < n; ++i) {
            UsbTransfer t = record(static_cast<TransferType>(pick(6)), 0x81,
                                   completions_only ? "callback" : events[pick(5)],
                                   pick(10) == 0 ? "" : "ffff" + std::to_string(pick(pool)),
                                   pick(100), pick(100));
            // Distinct ids make the set of completed ids grow with the list, instead of staying at
            // the size of the pool.
            if (completions_only) t.urb_id = std::to_string(i);
            // About two records in three repeat the label before them, which exercises a cached
            // label; the others draw a new one. The first record has no predecessor and always
            // draws.
            if (pick(3) != 0 && !list.empty()) {
                t.endpoint_label = list.back().endpoint_label;  // a run
            } else {
                t.endpoint_label = labels[pick(6)];
            }
            // Half of the records get a status from -2 to 2, so negative, zero, positive and
            // missing values all occur.
            if (pick(2)) t.status = static_cast<std::int32_t>(pick(5)) - 2;
            list.push_back(std::move(t));
        }
        const auto end = std::string_view("2024-01-01T00:00:02.000000Z");
        const TransferStatistics expected = reference_statistics(list, kStart, end);
        EXPECT_EQ(compute_transfer_statistics(list, kStart, end), expected) << "round " << round;

        // The int in front moves the transfer away from the start of the row, so code that ignored
        // the member pointer and treated rows as transfers would not get the right figures.
        struct Row {
            int before = 0;
            UsbTransfer transfer;
        };
        std::vector<Row> rows;
        for (const UsbTransfer& t : list)
            rows.push_back(Row{1, t});
        EXPECT_EQ(compute_transfer_statistics(rows, &Row::transfer, kStart, end), expected)
            << "round " << round;
    }
}

}  // namespace
}  // namespace korvane
