// The stored rows give back exactly the records appended, whatever their texts:
// canonical texts as numbers, any other text as read.
#include "usb/transfer_table.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "capture_reader/pcap.hpp"
#include "testsupport/paths.hpp"
#include "usb/decoded_events.hpp"
#include "usb/helpers.hpp"
#include "usb/parsers.hpp"
#include "usb/statistics.hpp"

namespace korvane {
namespace {

// A record as a capture import makes it.
UsbTransfer canonical(std::uint32_t n) {
    // Even numbers make submissions without status or data, odd numbers make callbacks with both.
    // The texts have the forms the table can hold as numbers, which the tests below rely on when
    // they expect a row without exceptions.
    UsbTransfer t;
    t.id = "packet-" + std::to_string(n);
    t.timestamp = format_capture_timestamp(1'700'000'000 + n, 125 * n % 1'000'000);
    // Decimal digits are also hex digits, so this is a lower-case hex number without leading
    // zeros, such as "ffff88001003" for n = 3.
    t.urb_id = "ffff8800" + std::to_string(1000 + n);
    t.event_type = std::string(n % 2 ? kEventCallback : kEventSubmission);
    t.device_key = "linux:1:" + std::to_string(2 + n % 3);
    t.bus = 1;
    t.address = static_cast<std::uint16_t>(2 + n % 3);
    t.direction = TransferDirection::In;
    t.endpoint = 0x81;
    t.endpoint_label = format_endpoint_label(t.endpoint, t.direction);
    t.transfer_type = TransferType::Interrupt;
    // Callbacks alternate between failure and success: 1, 5 and 9 get -32, while 3, 7 and 11 get
    // 0.
    if (n % 2) t.status = n % 4 == 1 ? -32 : 0;
    t.requested_length = 8;
    t.actual_length = n % 2 ? 8 : 0;
    t.captured_length = n % 2 ? 8 : 0;
    // The number matches the one in the id. A reference with a different number is one of the odd
    // texts below.
    if (n % 2) t.data_ref = "payload-" + std::to_string(n);
    return t;
}

// One way of making a canonical record unusual. The change is a plain function pointer, so the
// lambdas in the table can't capture anything.
struct TextCase {
    const char* name;
    void (*change)(UsbTransfer&);
};

// Texts that are not what Korvane formats from numbers, each kept as read.
const TextCase kTextCases[] = {
    {"id of another prefix", [](UsbTransfer& t) { t.id = "pcap-linux-3"; }},
    {"id with a leading zero", [](UsbTransfer& t) { t.id = "packet-03"; }},
    {"id past 32 bits", [](UsbTransfer& t) { t.id = "packet-4294967296"; }},
    {"empty id", [](UsbTransfer& t) { t.id.clear(); }},
    {"time without fraction", [](UsbTransfer& t) { t.timestamp = "2024-05-01T12:00:00Z"; }},
    {"time with an offset", [](UsbTransfer& t) { t.timestamp = "2024-05-01T14:00:00.5+02:00"; }},
    {"time in nanoseconds", [](UsbTransfer& t) { t.timestamp = "2024-05-01T12:00:00.123456789Z"; }},
    {"time in lower case", [](UsbTransfer& t) { t.timestamp = "2024-05-01t12:00:00.000000z"; }},
    {"no date at all", [](UsbTransfer& t) { t.timestamp = "yesterday"; }},
    {"a day February lacks", [](UsbTransfer& t) { t.timestamp = "2023-02-29T00:00:00.000000Z"; }},
    {"URB id not in hex", [](UsbTransfer& t) { t.urb_id = "dead1x"; }},
    {"URB id with leading zeros", [](UsbTransfer& t) { t.urb_id = "00ff"; }},
    {"URB id in upper case", [](UsbTransfer& t) { t.urb_id = "FFFF"; }},
    {"empty URB id", [](UsbTransfer& t) { t.urb_id.clear(); }},
    {"unknown event type", [](UsbTransfer& t) { t.event_type = "Callback"; }},
    {"endpoint label of its own", [](UsbTransfer& t) { t.endpoint_label = "EP1 IN"; }},
    {"data ref of another number", [](UsbTransfer& t) { t.data_ref = "payload-7"; }},
    {"data ref on an odd id",
     [](UsbTransfer& t) {
         // "x-1" is not of the form "packet-" plus a number, so the row has no id number from
         // which "payload-1" could be rebuilt.
         t.id = "x-1";
         t.data_ref = "payload-1";
     }},
    {"lengths past 32 bits",
     [](UsbTransfer& t) {
         // Each length would change if it were cut to 32 bits: 2^33 would become 0 and 2^32 + 5
         // would become 5. The last is the largest 64-bit value.
         t.requested_length = 1ull << 33;
         t.actual_length = (1ull << 32) + 5;
         t.captured_length = ~0ull;
     }},
    {"no bus or address",
     [](UsbTransfer& t) {
         // A missing bus or address must come back as missing, not as 0. The device key still
         // names both, so the two can't be derived from it.
         t.bus.reset();
         t.address.reset();
     }},
    {"a SETUP packet",
     [](UsbTransfer& t) {
         t.setup = UsbSetupPacket{0x80, 6, 0x100, 0, 18};
     }},
};

// Appends eight canonical records followed by one record per text case, then reads them back both
// as whole transfers and through the accessors for single fields. The accessors are checked
// separately because the id, time and device key can be read without rebuilding the transfer.
TEST(TransferTable, EveryTextComesBackAsItWasAppended) {
    TransferTable table;
    std::vector<UsbTransfer> appended;
    for (std::uint32_t n = 0; n < 8; ++n) {
        appended.push_back(canonical(n));
        table.push_back(appended.back(), {}, false);
    }
    for (const TextCase& c : kTextCases) {
        // Numbering by position gives the records different ids and times, so a row that returned
        // its neighbour's values would be noticed.
        UsbTransfer t = canonical(static_cast<std::uint32_t>(appended.size()));
        c.change(t);
        appended.push_back(t);
        table.push_back(t, {}, false);
    }
    ASSERT_EQ(table.size(), appended.size());
    for (std::size_t i = 0; i < appended.size(); ++i) {
        // Rows from 8 on belong to case i - 8; row 11, for example, is "empty id". The 8 here and
        // in the check below must follow the bound of the first loop.
        const std::string name = i < 8 ? "canonical" : kTextCases[i - 8].name;
        EXPECT_EQ(table.transfer(i), appended[i]) << name;
        EXPECT_EQ(table.id(i), appended[i].id) << name;
        EXPECT_TRUE(table.id_equals(i, appended[i].id)) << name;
        EXPECT_EQ(table.timestamp(i), appended[i].timestamp) << name;
        EXPECT_EQ(table.device_key(i), appended[i].device_key) << name;
        // Canonical rows keep nothing beside their numbers.
        if (i < 8) {
            EXPECT_FALSE(table[i].has(TransferRow::kExceptions)) << name;
        }
    }
}

TEST(TransferTable, TimesAndUrbIdsReadAsThePairingReadsThem) {
    TransferTable table;
    UsbTransfer t = canonical(1);
    // The same record is changed and appended again, so row 1 is still the failed callback of
    // canonical(1), only with an unreadable time and another URB id.
    t.timestamp = "2024-05-01T14:00:00.5+02:00";
    table.push_back(t, {}, false);
    t.timestamp = "yesterday";
    t.urb_id = "dead";
    table.push_back(t, {}, false);
    t = canonical(2);
    table.push_back(t, {}, false);

    const auto offset = parse_rfc3339("2024-05-01T14:00:00.5+02:00");
    ASSERT_TRUE(offset);
    // Times are microseconds since the epoch with the offset already applied, so rows written in
    // different zones can be compared. The half second is added by hand because only the whole
    // seconds are taken from the parsed value.
    EXPECT_EQ(table[0].time(), offset->seconds * 1'000'000 + 500'000);
    // A text that is not a time yields no value instead of 0, which would be a real time in 1970.
    EXPECT_FALSE(table[1].time());
    EXPECT_EQ(table.urb_number(1), 0xdeadu);  // "dead" is hex in the parsers' form
    // t was reassigned before the last append, so this is the id of canonical(2).
    EXPECT_EQ(table.urb_number(2), urb_id_number(t.urb_id));
    // Row 0 is a callback with status -32, hence both completed and failed; row 2 is a submission.
    EXPECT_TRUE(table[0].is_completion());
    EXPECT_TRUE(table[0].is_failed_completion());
    EXPECT_FALSE(table[2].is_completion());
}

TEST(TransferTable, TimeTextsAreTheCaptureTimestampsOfEveryYear) {
    std::mt19937_64 rng(7);
    for (int k = 0; k < 2000; ++k) {
        // Any second from 0000-01-01 to 9999-12-31, any microsecond.
        const std::int64_t seconds =
            static_cast<std::int64_t>(rng() % 315'537'897'600ull) - 62'167'219'200;
        // The microseconds are added upwards even when the seconds are negative: -1 s with 250000
        // microseconds is -750000, a quarter second after 23:59:59 on the last day of 1969.
        const std::int64_t micros = static_cast<std::int64_t>(rng() % 1'000'000);
        const std::string text = format_capture_timestamp(seconds, micros);
        EXPECT_EQ(time_text(seconds * 1'000'000 + micros), text);
        EXPECT_EQ(parse_time_text(text), seconds * 1'000'000 + micros) << text;
    }
    // Each text departs from the canonical form in one place: month 13 or 0, hour 24, minute 60,
    // second 60, a letter in the fraction, a space for the T, no Z, or a day the month doesn't
    // have. 1900 was no leap year because it divides by 100 but not by 400.
    for (const char* odd : {"2024-13-01T00:00:00.000000Z", "2024-00-10T00:00:00.000000Z",
                            "2024-01-01T24:00:00.000000Z", "2024-01-01T00:60:00.000000Z",
                            "2024-01-01T00:00:60.000000Z", "2024-01-01T00:00:00.00000aZ",
                            "2024-01-01 00:00:00.000000Z", "2024-01-01T00:00:00.000000",
                            "2024-02-30T00:00:00.000000Z", "1900-02-29T00:00:00.000000Z"}) {
        EXPECT_FALSE(parse_time_text(odd)) << odd;
    }
    // 2000 divides by 400, so this 29 February exists.
    EXPECT_TRUE(parse_time_text("2000-02-29T00:00:00.000000Z"));
}

TEST(TransferTable, PreviewsAreThePayloadsUnlessStoredOtherwise) {
    TransferTable table;
    // 200 bytes are more than a preview holds, so the preview has to be cut to the first
    // kPayloadPreviewBytes.
    Bytes payload(200);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i);
    const auto first = std::span<const std::uint8_t>(payload).first(kPayloadPreviewBytes);
    table.push_back(canonical(1), payload, true);
    EXPECT_EQ(table.preview_hex(0), format_hex_bytes(first));
    EXPECT_EQ(table.preview_ascii(0), format_ascii_bytes(first));
    EXPECT_EQ(table.preview_length(0), kPayloadPreviewBytes);
    EXPECT_TRUE(table.preview_truncated(0));

    // Stored previews equal to the payload's cost nothing; others are kept.
    const StoredPreview same{format_hex_bytes(first), format_ascii_bytes(first), 96, true};
    // "zz" can't come from any byte, so this preview could not be rebuilt from the payload and has
    // to be stored as text.
    const StoredPreview other{"0a zz 0b", "...", 3, false};
    // The payload is added once and its span is given to two rows, one whose preview matches the
    // bytes and one whose preview doesn't.
    const ArenaSpan span = table.add_payload(payload);
    table.push_back_stored(canonical(3), span, true, same);
    table.push_back_stored(canonical(5), span, true, other);
    table.push_back_stored(canonical(7), table.add_payload({}), false, StoredPreview{});
    EXPECT_FALSE(table[1].has(TransferRow::kExceptions));
    EXPECT_EQ(table.preview(1), same);
    EXPECT_EQ(table.preview(2), other);
    EXPECT_FALSE(table.preview_empty(2));
    // Row 3 has neither payload bytes nor a stored preview. Row 2 is not empty, since its preview
    // comes from the stored text.
    EXPECT_TRUE(table.preview_empty(3));
    EXPECT_FALSE(table.has_payload(3));
    // Rows that name one payload share its bytes.
    EXPECT_EQ(table.payload(1).data(), table.payload(2).data());
}

// Device numbers are handed out from 0 in the order of first appearance. Key, bus and address
// together identify a device, so the same key without a bus gets a number of its own.
TEST(TransferTable, DevicesAreStoredOncePerKeyBusAndAddress) {
    TransferTable table;
    EXPECT_EQ(table.intern_device("linux:1:2", 1, 2), 0u);
    EXPECT_EQ(table.intern_device("linux:1:3", 1, 3), 1u);
    EXPECT_EQ(table.intern_device("linux:1:2", 1, 2), 0u);
    EXPECT_EQ(table.intern_device("linux:1:2", std::nullopt, 2), 2u);  // same key, no bus
    EXPECT_EQ(table.intern_device("linux:1:2", std::nullopt, 2), 2u);
    EXPECT_EQ(table.device_count(), 3u);

    // Rows of another table keep their devices, payloads and texts.
    TransferTable other;
    UsbTransfer odd = canonical(3);
    odd.urb_id = "dead1x";
    other.push_back(canonical(4), {}, false);
    other.push_back(odd, Bytes{1, 2, 3}, true);
    // Device numbers hold only within one table, so append has to translate them. The first row of
    // other uses its device 0, "linux:1:3", which is number 1 in table. Copying the number
    // unchanged would turn the row into "linux:1:2".
    table.append(other);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.transfer(1), odd);
    EXPECT_EQ(table.device_key(0), "linux:1:3");
    const auto bytes = table.payload(1);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), (Bytes{1, 2, 3}));
    // The same records, though their device numbers differ.
    EXPECT_NE(table[0].device, other[0].device);
    // Equality compares what the rows stand for. table also holds a third device that no row uses,
    // and that doesn't make it different.
    EXPECT_EQ(table, other);
    TransferTable copy = table;
    EXPECT_EQ(copy, table);
    // Appending to the copy must leave the original as it was, so the two differ afterwards.
    copy.push_back(canonical(5), {}, false);
    EXPECT_FALSE(copy == table);
}

// The table over the rows gives the figures of the records themselves, also for
// URB ids and labels kept as texts.
TEST(TransferTable, StatisticsOverRowsEqualThoseOverTransfers) {
    std::vector<UsbTransfer> transfers;
    for (std::uint32_t n = 0; n < 60; ++n) {
        UsbTransfer t = canonical(n);
        // "odd1" is not hex and is kept as text; records 14 and 21, a submission and a callback,
        // share it and form a pair. Most other ids pair neighbours, as "ffff1" does for 2 and 3.
        // Both kinds have to match their completions in the same way.
        t.urb_id = n % 7 == 0 ? "odd" + std::to_string(n / 14) : "ffff" + std::to_string(n / 2);
        if (n % 11 == 0) t.endpoint_label = "0x02 OUT";  // another endpoint's label
        if (n % 13 == 0) t.endpoint_label = "EP1";
        t.actual_length = n;
        t.captured_length = n % 5;
        // Done last, so it also clears ids set above; submissions 0 and 34 then have no id to pair
        // by and count their own bytes.
        if (n % 17 == 0) t.urb_id.clear();
        transfers.push_back(t);
    }
    TransferTable table;
    for (const UsbTransfer& t : transfers)
        table.push_back(t, {}, false);
    // The first and last records are 59 seconds and 7375 microseconds apart, so the throughput is
    // compared as well and not just left at 0.
    const std::string start = transfers.front().timestamp;
    const std::string end = transfers.back().timestamp;
    EXPECT_EQ(compute_transfer_statistics(table, start, end),
              compute_transfer_statistics(std::span<const UsbTransfer>(transfers), start, end));
}

// The import's numbers from a record are the texts the parsers give, for every
// record of every real capture.
TEST(TransferTable, ParsedNumbersAreTheParsersRecords) {
    const auto dir = testing::captures_dir();
    // The captures are optional, and a checkout without them reports the test as skipped instead
    // of failed.
    if (!dir) GTEST_SKIP() << "no captures folder";
    for (const auto& file : testing::capture_files(*dir)) {
        const auto bytes = testing::read_file_bytes(file);
        ASSERT_TRUE(bytes);
        const auto views = parse_capture_file_views(*bytes);
        ASSERT_TRUE(views) << file;
        TransferTable by_numbers, by_texts;
        for (std::size_t n = 0; n < views->records.size(); ++n) {
            const PcapRecordView& record = views->records[n];
            // Both routes read the same record: one yields numbers ready for a row, the other a
            // transfer made of texts.
            auto urb = parse_link_record(record);
            auto event = dispatch_link_type(record, n, "packet-");
            // The two parsers must also agree on which records they turn down; otherwise the
            // tables would drift apart by a row and the final comparison would say little about
            // the cause.
            ASSERT_EQ(urb.has_value(), event.has_value()) << file << " record " << n;
            if (!urb) continue;
            // Builds the key in the form "linux:1:2". The prefix has to end with its colon,
            // because none is added between it and the bus.
            std::string key(urb->device_prefix);
            key += std::to_string(urb->bus) + ":" + std::to_string(urb->address);
            // The device number belongs to the table that receives the row, so it is interned
            // there before the row is pushed.
            urb->row.device = by_numbers.intern_device(key, urb->bus, urb->address);
            // n counts the records of the file, including those skipped above, and matches the
            // number dispatch_link_type is given for its "packet-" id.
            urb->row.id_number = static_cast<std::uint32_t>(n);
            by_numbers.push_back_row(urb->row, urb->payload);
            by_texts.push_back(event->transfer, event->payload, false);
        }
        EXPECT_EQ(by_numbers, by_texts) << file;
    }
}

TEST(DecodedEventList, EveryEventComesBackAsItWasAppended) {
    DecodedEventList list;
    std::vector<DecodedEvent> appended;
    for (int k = 0; k < 6; ++k) {
        DecodedEvent e =
            new_decoded_event(canonical(static_cast<std::uint32_t>(k)), "hid", "Key Press", "A",
                              "modifiers=none keys=A", Severity::Info);
        e.id = "ev-" + std::to_string(k);
        appended.push_back(e);
    }
    // From here on, single fields are given unusual values: another form of id, a packet id
    // without the "packet-" prefix, a time without a fraction, a summary of 300 characters and
    // another severity. Event 0 stays as it was built.
    appended[1].id = "event-1";
    appended[2].packet_id = "pcap-2";
    appended[3].timestamp = "2024-05-01T12:00:00Z";
    appended[4].summary = std::string(300, 's');
    appended[5].severity = Severity::Error;
    for (const DecodedEvent& e : appended)
        list.push_back(e);
    ASSERT_EQ(list.size(), appended.size());
    std::size_t k = 0;
    for (const DecodedEvent& e : list)
        EXPECT_EQ(e, appended[k++]);
    EXPECT_TRUE(list.packet_id_equals(2, "pcap-2"));
    // Packet number 0 is a real number taken from "packet-0", while "pcap-2" has none. Callers
    // have to test whether a value is present, not whether it is zero.
    EXPECT_EQ(list.packet_number(0), 0u);
    EXPECT_FALSE(list.packet_number(2));

    // "pcap-2" breaks the order by number.
    EXPECT_FALSE(list.packet_numbers_ascend());

    DecodedEventList more;
    // Appending the same list twice puts its second copy at positions 6 to 11, so position 9 is
    // event 3 again, the one with the unusual time.
    more.append(list);
    more.append(list);
    EXPECT_EQ(more.size(), 12u);
    EXPECT_EQ(more.at(9), appended[3]);
    DecodedEventList copy = list;
    EXPECT_EQ(copy, list);

    // Events in the order of their rows are found by number.
    DecodedEventList ordered;
    // A packet may have several events or none: 3 appears three times, and 5 is missing.
    for (const std::uint32_t n : {1u, 3u, 3u, 3u, 8u}) {
        DecodedEvent e = appended[0];
        e.packet_id = "packet-" + std::to_string(n);
        ordered.push_back(e);
    }
    EXPECT_TRUE(ordered.packet_numbers_ascend());
    // The range is half open: events 1, 2 and 3 belong to packet 3, and 4 is the first one after
    // them.
    EXPECT_EQ(ordered.packet_range(3), (std::pair<std::size_t, std::size_t>{1, 4}));
    EXPECT_EQ(ordered.packet_range(8), (std::pair<std::size_t, std::size_t>{4, 5}));
    // A number without events gives an empty range. The test leaves open where that range lies.
    EXPECT_EQ(ordered.packet_range(5).first, ordered.packet_range(5).second);
    // Packet 2 after packet 8 breaks the ascending order, and a single such event is enough to
    // change the answer for the whole list.
    DecodedEvent back = appended[0];
    back.packet_id = "packet-2";
    ordered.push_back(back);
    EXPECT_FALSE(ordered.packet_numbers_ascend());
}

}  // namespace
}  // namespace korvane
