#include "domain/transactions.hpp"

#include <gtest/gtest.h>

#include "trace_fixture.hpp"
#include "usb/helpers.hpp"

namespace korvane {
namespace {

// A row at 2024-05-01T12:00:00 plus `micros`, on bulk endpoint 0x81 IN.
TransferRow row(std::string id, std::string_view event_type, std::string urb, std::int64_t micros,
                std::optional<std::int32_t> status = std::nullopt, Bytes payload = {}) {
    UsbTransfer t = testing::make_transfer(std::move(id), event_type, std::move(urb), micros, 0x81,
                                           TransferType::Bulk, status);
    t.requested_length = 64;
    t.actual_length = payload.size();
    t.captured_length = payload.size();
    return make_transfer_row(std::move(t), payload);
}

TransferRow submission(std::string id, std::string urb, std::int64_t micros) {
    return row(std::move(id), kEventSubmission, std::move(urb), micros);
}

TransferRow callback(std::string id, std::string urb, std::int64_t micros, std::int32_t status = 0,
                     Bytes payload = {}) {
    return row(std::move(id), kEventCallback, std::move(urb), micros, status, std::move(payload));
}

DecodedEvent event_for(const TransferRow& r, std::string decoder, std::string summary) {
    return new_decoded_event(r.transfer, decoder, "Event", std::move(summary), "", Severity::Info);
}

TEST(TransferRows, PreviewCoversTheFirst96Bytes) {
    const Bytes exact(96, 0x41), longer(97, 0x41);
    const TransferRow a = row("p", kEventCallback, "1", 0, 0, exact);
    const TransferRow b = row("p", kEventCallback, "1", 0, 0, longer);
    const TransferRow none = row("p", kEventCallback, "1", 0, 0, {});
    EXPECT_EQ(a.payload_preview_length, 96u);
    EXPECT_FALSE(a.payload_truncated);
    EXPECT_EQ(b.payload_preview_length, 96u);
    EXPECT_TRUE(b.payload_truncated);
    EXPECT_EQ(b.payload_preview_hex.size(), 96u * 3 - 1);
    EXPECT_EQ(b.payload_preview_ascii, std::string(96, 'A'));
    EXPECT_EQ(none.payload_preview_length, 0u);
    EXPECT_TRUE(none.payload_preview_hex.empty());
    EXPECT_FALSE(none.payload_truncated);
}

TEST(Assembly, PairsSubmissionWithCallback) {
    const std::vector<TransferRow> rows = {submission("packet-0", "a1", 1000),
                                           callback("packet-1", "a1", 1750, 0, {0x01, 0x02})};
    const auto txs = assemble_transactions(rows, {});
    ASSERT_EQ(txs.size(), 1u);
    const UsbTransaction& t = txs[0];
    EXPECT_EQ(t.seq, 1u);
    EXPECT_EQ(t.tx_id, "tx-1");
    EXPECT_EQ(t.urb_id, "a1");
    EXPECT_EQ(t.submit_packet_id, "packet-0");
    EXPECT_EQ(t.complete_packet_id, "packet-1");
    EXPECT_EQ(t.duration_us, 750u);
    EXPECT_EQ(t.rel_ms, 0.0);
    EXPECT_EQ(t.status, 0);
    EXPECT_FALSE(t.is_error);
    EXPECT_EQ(t.actual_length, 2u);
    EXPECT_EQ(t.captured_length, 2u);
    EXPECT_EQ(t.timestamp, rows[0].transfer.timestamp);
    // The submission had no payload, so the callback's previews take over.
    EXPECT_EQ(t.primary_packet_id, "packet-1");
    EXPECT_EQ(t.payload_preview_hex, "01 02");
    EXPECT_EQ(t.badge, "BULK");
    EXPECT_EQ(t.summary, "Bulk IN (2 B) \xC2\xB7 [01 02]");
}

TEST(Assembly, SubmitErrorCompletesAndFlagsError) {
    const std::vector<TransferRow> rows = {submission("packet-0", "a1", 0),
                                           row("packet-1", kEventSubmitError, "a1", 10, -19)};
    const auto txs = assemble_transactions(rows, {});
    ASSERT_EQ(txs.size(), 1u);
    EXPECT_TRUE(txs[0].is_error);
    EXPECT_EQ(txs[0].primary_packet_id, "packet-1");
    EXPECT_EQ(txs[0].summary, "Bulk IN (0/64 B) \xC2\xB7 NO_DEV");
}

TEST(Assembly, EarlierCallbackGivesZeroDuration) {
    const std::vector<TransferRow> rows = {submission("packet-0", "a1", 5000),
                                           callback("packet-1", "a1", 4000)};
    const auto txs = assemble_transactions(rows, {});
    ASSERT_EQ(txs.size(), 1u);
    EXPECT_EQ(txs[0].duration_us, 0u);
}

TEST(Assembly, UnmatchedCallbackIsItsOwnTransaction) {
    const std::vector<TransferRow> rows = {callback("packet-4", "ff", 0, -71)};
    const auto txs = assemble_transactions(rows, {});
    ASSERT_EQ(txs.size(), 1u);
    EXPECT_FALSE(txs[0].submit_packet_id);
    EXPECT_EQ(txs[0].complete_packet_id, "packet-4");
    EXPECT_TRUE(txs[0].is_error);
    EXPECT_FALSE(txs[0].duration_us);
    EXPECT_TRUE(txs[0].summary.ends_with("\xC2\xB7 EPROTO")) << txs[0].summary;
}

TEST(Assembly, ReusedUrbIdCompletesTheLatestSubmission) {
    const std::vector<TransferRow> rows = {
        submission("packet-0", "a1", 0), submission("packet-1", "a1", 10),
        callback("packet-2", "a1", 30),
        callback("packet-3", "a1", 40)};  // second completion: nothing pending
    const auto txs = assemble_transactions(rows, {});
    ASSERT_EQ(txs.size(), 3u);
    EXPECT_FALSE(txs[0].complete_packet_id);
    EXPECT_EQ(txs[1].complete_packet_id, "packet-2");
    EXPECT_EQ(txs[1].duration_us, 20u);
    EXPECT_FALSE(txs[2].submit_packet_id);
    EXPECT_EQ(txs[2].complete_packet_id, "packet-3");
    EXPECT_EQ(txs[2].seq, 3u);
    EXPECT_EQ(txs[2].tx_id, "tx-3");
}

// URB ids in the parsers' form are paired by their number, any other text (a
// session file of elsewhere) by the text as it is: the two never meet, and
// neither form pairs with another spelling of the same number.
TEST(Assembly, UrbIdsPairByTheirExactText) {
    const std::vector<TransferRow> rows = {
        submission("packet-0", "a1", 0),  submission("packet-1", "00a1", 10),
        submission("packet-2", "A1", 20), submission("packet-3", "x-1", 30),
        callback("packet-4", "00a1", 40), callback("packet-5", "a1", 50),
        callback("packet-6", "x-1", 60),  callback("packet-7", "0a1", 70),
        callback("packet-8", "A1", 80),
    };
    const auto txs = assemble_transactions(rows, {});
    ASSERT_EQ(txs.size(), 5u);
    EXPECT_EQ(txs[0].complete_packet_id, "packet-5");
    EXPECT_EQ(txs[1].complete_packet_id, "packet-4");
    EXPECT_EQ(txs[2].complete_packet_id, "packet-8");
    EXPECT_EQ(txs[3].complete_packet_id, "packet-6");
    EXPECT_FALSE(txs[4].submit_packet_id);  // "0a1" was never submitted
    EXPECT_EQ(txs[4].complete_packet_id, "packet-7");

    EXPECT_EQ(urb_id_number("a1"), 0xa1u);
    EXPECT_EQ(urb_id_number("0"), 0u);
    EXPECT_EQ(urb_id_number("ffffffffffffffff"), 0xffffffffffffffffull);
    for (const std::string_view other : {"", "00", "0a1", "A1", "1ffffffffffffffff", "a1 ", "g"})
        EXPECT_EQ(urb_id_number(other), std::nullopt) << other;
}

TEST(Assembly, EmptyUrbIdIsNeverPaired) {
    const std::vector<TransferRow> rows = {submission("packet-0", "", 0),
                                           callback("packet-1", "", 10)};
    const auto txs = assemble_transactions(rows, {});
    ASSERT_EQ(txs.size(), 2u);
    EXPECT_FALSE(txs[0].complete_packet_id);
    EXPECT_FALSE(txs[1].submit_packet_id);
}

// A completion closes the open submission of its URB id only on the same device and
// endpoint number; otherwise the submission stays open and the completion stands alone.
TEST(Assembly, PairsOnlyOnOneDeviceAndEndpointNumber) {
    struct Step {
        std::string_view event_type;
        std::uint8_t endpoint;
        TransferType type;
        std::string device_key = "linux:1:2";
    };
    struct Case {
        const char* label;
        std::vector<Step> steps;  // all with URB id "u", 10 µs apart
        // Per transaction: the rows (by position) it was submitted and completed by.
        std::vector<std::pair<std::optional<int>, std::optional<int>>> expected;
    } cases[] = {
        {"SET_IDLE on endpoint 0, interrupt IN completion on 0x81",
         {{kEventSubmission, 0x00, TransferType::Control},
          {kEventCallback, 0x81, TransferType::Interrupt}},
         {{0, std::nullopt}, {std::nullopt, 1}}},
        {"interrupt OUT on 0x04, IN completion on 0x83",
         {{kEventSubmission, 0x04, TransferType::Interrupt},
          {kEventCallback, 0x83, TransferType::Interrupt}},
         {{0, std::nullopt}, {std::nullopt, 1}}},
        {"bulk CBW on 0x01, data completion on 0x82",
         {{kEventSubmission, 0x01, TransferType::Bulk}, {kEventCallback, 0x82, TransferType::Bulk}},
         {{0, std::nullopt}, {std::nullopt, 1}}},
        {"the same endpoint of another device",
         {{kEventSubmission, 0x81, TransferType::Bulk},
          {kEventCallback, 0x81, TransferType::Bulk, "linux:1:3"}},
         {{0, std::nullopt}, {std::nullopt, 1}}},
        {"a submit error of another endpoint",
         {{kEventSubmission, 0x02, TransferType::Bulk},
          {kEventSubmitError, 0x81, TransferType::Bulk}},
         {{0, std::nullopt}, {std::nullopt, 1}}},
        {"the stranger leaves the submission open for its own completion",
         {{kEventSubmission, 0x00, TransferType::Control},
          {kEventCallback, 0x81, TransferType::Interrupt},
          {kEventCallback, 0x80, TransferType::Control}},
         {{0, 2}, {std::nullopt, 1}}},
        {"control on 0x00 completed on 0x80",
         {{kEventSubmission, 0x00, TransferType::Control},
          {kEventCallback, 0x80, TransferType::Control}},
         {{0, 1}}},
        {"bulk 0x02 completed on 0x82",
         {{kEventSubmission, 0x02, TransferType::Bulk}, {kEventCallback, 0x82, TransferType::Bulk}},
         {{0, 1}}},
        {"a reused id on one endpoint completes the latest submission",
         {{kEventSubmission, 0x81, TransferType::Interrupt},
          {kEventSubmission, 0x81, TransferType::Interrupt},
          {kEventCallback, 0x81, TransferType::Interrupt},
          {kEventCallback, 0x81, TransferType::Interrupt}},
         {{0, std::nullopt}, {1, 2}, {std::nullopt, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<TransferRow> rows;
        for (const Step& step : c.steps) {
            const auto n = static_cast<std::int64_t>(rows.size());
            UsbTransfer t = testing::make_transfer("packet-" + std::to_string(n), step.event_type,
                                                   "u", 10 * n, step.endpoint, step.type, 0);
            t.device_key = step.device_key;
            rows.push_back(make_transfer_row(std::move(t), {}));
        }
        const auto packet = [](const std::optional<int>& n) -> std::optional<std::string> {
            if (!n) return std::nullopt;
            return "packet-" + std::to_string(*n);
        };
        // The whole list at once and one row per batch pair alike.
        TransactionAssembler assembler;
        std::vector<UsbTransaction> batched;
        for (const TransferRow& r : rows)
            assemble_into(assembler, std::span(&r, 1), {}, batched);
        for (const auto& txs : {assemble_transactions(rows, {}), batched}) {
            ASSERT_EQ(txs.size(), c.expected.size());
            for (std::size_t i = 0; i < txs.size(); ++i) {
                EXPECT_EQ(txs[i].submit_packet_id, packet(c.expected[i].first)) << i;
                EXPECT_EQ(txs[i].complete_packet_id, packet(c.expected[i].second)) << i;
                EXPECT_EQ(txs[i].duration_us.has_value(),
                          c.expected[i].first && c.expected[i].second)
                    << i;
            }
        }
    }
}

TEST(Assembly, RelativeTimesFromTheFirstRow) {
    const std::vector<TransferRow> rows = {submission("packet-0", "1", 2000),
                                           submission("packet-1", "2", 3500),
                                           submission("packet-2", "3", 1000)};
    const auto txs = assemble_transactions(rows, {});
    ASSERT_EQ(txs.size(), 3u);
    EXPECT_DOUBLE_EQ(txs[0].rel_ms, 0.0);
    EXPECT_DOUBLE_EQ(txs[1].rel_ms, 1.5);
    EXPECT_DOUBLE_EQ(txs[2].rel_ms, 0.0);  // before the base: clamped
}

TEST(Assembly, UnparseableFirstTimestampFallsBackToHalfSteps) {
    std::vector<TransferRow> rows = {
        submission("packet-0", "1", 0), submission("packet-1", "2", 10),
        submission("packet-2", "3", 20), callback("packet-3", "3", 50)};
    rows[0].transfer.timestamp = "not a time";
    const auto txs = assemble_transactions(rows, {});
    ASSERT_EQ(txs.size(), 3u);
    EXPECT_DOUBLE_EQ(txs[0].rel_ms, 0.0);
    EXPECT_DOUBLE_EQ(txs[1].rel_ms, 0.5);
    EXPECT_DOUBLE_EQ(txs[2].rel_ms, 1.0);
    EXPECT_EQ(txs[2].duration_us, 30u);  // both of its own timestamps parse

    // A submission whose own time does not parse gets no duration.
    std::vector<TransferRow> bad = {submission("packet-0", "1", 0), submission("packet-1", "2", 0),
                                    callback("packet-2", "2", 10)};
    bad[1].transfer.timestamp = "?";
    EXPECT_FALSE(assemble_transactions(bad, {})[1].duration_us);
}

TEST(Assembly, CompletionLengthsAndErrorMovesPrimary) {
    std::vector<TransferRow> rows = {row("packet-0", kEventSubmission, "9", 0, {}, {0xAA}),
                                     callback("packet-1", "9", 10, -32)};
    rows[0].transfer.captured_length = 40;
    rows[1].transfer.actual_length = 7;
    rows[1].transfer.captured_length = 3;
    const auto txs = assemble_transactions(rows, {});
    ASSERT_EQ(txs.size(), 1u);
    EXPECT_EQ(txs[0].actual_length, 7u);
    EXPECT_EQ(txs[0].captured_length, 40u);
    EXPECT_EQ(txs[0].primary_packet_id, "packet-1");  // error completion
    EXPECT_EQ(txs[0].payload_preview_hex, "aa");      // previews kept
    EXPECT_EQ(txs[0].status, -32);
    EXPECT_TRUE(txs[0].is_error);
}

TEST(Assembly, EventsChooseTheSummary) {
    std::vector<TransferRow> rows = {submission("packet-0", "1", 0), callback("packet-1", "1", 10),
                                     submission("packet-2", "2", 20),
                                     callback("packet-3", "2", 30)};
    const std::vector<DecodedEvent> events = {
        event_for(rows[0], "hid", "from submission"),
        event_for(rows[1], "mass-storage", "  line one\r\n\n  line two  "),
        event_for(rows[1], "cdc", "second event for packet-1 is ignored"),
        event_for(rows[2], "video", "uvc frame")};
    const auto txs = assemble_transactions(rows, events);
    ASSERT_EQ(txs.size(), 2u);
    EXPECT_EQ(txs[0].badge, "MSC");
    EXPECT_EQ(txs[0].summary, "line one \xC2\xB7 line two");
    EXPECT_EQ(txs[1].badge, "UVC");
    EXPECT_EQ(txs[1].summary, "uvc frame");
}

TEST(Assembly, EventOrderDoesNotMatter) {
    const std::vector<TransferRow> rows = {
        submission("packet-0", "1", 0), callback("packet-1", "1", 10),
        submission("packet-2", "2", 20), submission("packet-3", "3", 30)};
    const std::vector<DecodedEvent> ordered = {event_for(rows[0], "hid", "first"),
                                               event_for(rows[0], "cdc", "second"),
                                               event_for(rows[3], "cdc", "three")};
    const std::vector<DecodedEvent> shuffled = {ordered[2], ordered[0], ordered[1]};
    const auto a = assemble_transactions(rows, ordered);
    const auto b = assemble_transactions(rows, shuffled);
    EXPECT_EQ(a, b);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].summary, "first");  // the submission's event, first in list order
    EXPECT_EQ(a[2].summary, "three");
    // An event naming no row of the call is ignored.
    const std::vector<DecodedEvent> stray = {event_for(rows[0], "hid", "elsewhere")};
    std::vector<TransferRow> other = {rows[2]};
    EXPECT_EQ(assemble_transactions(other, stray)[0].badge, "BULK");
}

TEST(Assembly, LaterBatchEventForAnEarlierSubmission) {
    TransactionAssembler assembler;
    std::vector<UsbTransaction> txs;
    const std::vector<TransferRow> first = {submission("packet-0", "1", 0)};
    (void)assemble_into(assembler, first, {}, txs);
    const std::vector<TransferRow> second = {callback("packet-1", "1", 10)};
    const std::vector<DecodedEvent> events = {event_for(first[0], "uvc", "late event")};
    (void)assemble_into(assembler, second, events, txs);
    ASSERT_EQ(txs.size(), 1u);
    EXPECT_EQ(txs[0].badge, "UVC");
    EXPECT_EQ(txs[0].summary, "late event");
}

TEST(Assembly, IncrementalBatchesReportUpdatesAndCarryEvents) {
    TransactionAssembler assembler;
    std::vector<TransactionUpdate> all_updates;
    std::vector<UsbTransaction> txs;

    const std::vector<TransferRow> first = {submission("packet-0", "1", 0),
                                            submission("packet-1", "2", 100)};
    const std::vector<DecodedEvent> first_events = {event_for(first[1], "cdc", "AT")};
    const AssemblyOutcome a = assemble_into(assembler, first, first_events, txs);
    EXPECT_EQ(a.first_new_index, 0u);
    EXPECT_TRUE(a.updates.empty());
    EXPECT_FALSE(a.any_error);
    ASSERT_EQ(txs.size(), 2u);
    EXPECT_EQ(assembler.pending.size(), 2u);
    EXPECT_EQ(assembler.pending_events.count("packet-1"), 1u);

    const std::vector<TransferRow> second = {callback("packet-2", "2", 400, 0, {0x41, 0x42}),
                                             submission("packet-3", "3", 500),
                                             callback("packet-4", "3", 600, -32)};
    const AssemblyOutcome b = assemble_into(assembler, second, {}, txs);
    EXPECT_EQ(b.first_new_index, 2u);
    EXPECT_TRUE(b.any_error);
    ASSERT_EQ(txs.size(), 3u);
    ASSERT_EQ(b.updates.size(), 1u);  // packet-3's transaction is new in this call
    EXPECT_EQ(b.updates[0], (TransactionUpdate{std::nullopt, 1, 0, false}));
    // The base time stays that of the first batch.
    EXPECT_DOUBLE_EQ(txs[2].rel_ms, 0.5);
    // The event of packet-1 came in the first batch and still names the summary.
    EXPECT_EQ(txs[1].badge, "CDC");
    EXPECT_EQ(txs[1].summary, "AT");
    EXPECT_EQ(txs[1].duration_us, 300u);
    EXPECT_TRUE(assembler.pending_events.empty());
    EXPECT_EQ(assembler.pending.size(), 1u);  // urb 1 is still open
}

TEST(Assembly, ReseedRebuildsOpenSubmissions) {
    const std::vector<TransferRow> rows = {submission("packet-0", "1", 1000),
                                           submission("packet-1", "2", 2000),
                                           callback("packet-2", "2", 2500)};
    const auto txs = assemble_transactions(rows, {});
    TransactionAssembler assembler;
    assembler.pending_events.emplace("stale", DecodedEvent{});
    reseed_assembler(assembler, rows, txs);
    EXPECT_EQ(assembler.base_time_us, 1'714'564'800'001'000);
    EXPECT_TRUE(assembler.pending_events.empty());
    ASSERT_EQ(assembler.pending.size(), 1u);
    const PendingSubmission& open = assembler.pending.at("1");
    EXPECT_EQ(open.index, 0u);
    EXPECT_TRUE(open.timestamp_parsed);
    EXPECT_EQ(open.time_us, 1'714'564'800'001'000);

    // A later completion of URB 1 completes the reseeded transaction.
    std::vector<UsbTransaction> list = txs;
    const std::vector<TransferRow> more = {callback("packet-3", "1", 4000)};
    const AssemblyOutcome outcome = assemble_into(assembler, more, {}, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].complete_packet_id, "packet-3");
    EXPECT_EQ(list[0].duration_us, 3000u);
    EXPECT_EQ(outcome.updates.size(), 1u);

    TransactionAssembler empty;
    reseed_assembler(empty, {}, {});
    EXPECT_FALSE(empty.base_time_us);
}

TEST(Summary, TransferLineForms) {
    UsbTransaction t;
    t.transfer_type = TransferType::Bulk;
    t.direction = TransferDirection::In;
    EXPECT_EQ(summarize_transaction(t, nullptr).summary, "Bulk IN (ZLP)");
    t.requested_length = 64;
    EXPECT_EQ(summarize_transaction(t, nullptr).summary, "Bulk IN (0/64 B)");
    t.status = -110;
    EXPECT_EQ(summarize_transaction(t, nullptr).summary, "Bulk IN (0/64 B) \xC2\xB7 TIMEOUT");
    t.status = 5;  // positive: no suffix
    EXPECT_EQ(summarize_transaction(t, nullptr).summary, "Bulk IN (0/64 B)");

    t = {};
    t.transfer_type = TransferType::Isochronous;
    t.direction = TransferDirection::Unknown;
    t.actual_length = 5;
    t.payload_preview_hex = "00 00 41 00 00";
    t.payload_preview_ascii = "..A..";
    EXPECT_EQ(summarize_transaction(t, nullptr).summary,
              "Isochronous ? (5 B) \xC2\xB7 [00 00 41 00 00]");
    EXPECT_EQ(summarize_transaction(t, nullptr).badge, "ISO");

    // Printable text is quoted: the first 36 characters, trimmed.
    const std::string text = "  OK+VERSION=1.2.3 build 0042 for the STM32H7 board";
    t.payload_preview_ascii = text;
    t.payload_preview_hex = "20 20";
    EXPECT_EQ(summarize_transaction(t, nullptr).summary,
              "Isochronous ? (5 B) \xC2\xB7 \"OK+VERSION=1.2.3 build 0042 for th\"");

    // Only the first ten bytes of hex are shown.
    t.payload_preview_ascii = "............";
    t.payload_preview_hex = "00 01 02 03 04 05 06 07 08 09 0a 0b";
    t.transfer_type = TransferType::Unknown;
    t.direction = TransferDirection::Out;
    const TransactionLabel label = summarize_transaction(t, nullptr);
    EXPECT_EQ(label.summary, "Unknown OUT (5 B) \xC2\xB7 [00 01 02 03 04 05 06 07 08 09]");
    EXPECT_EQ(label.badge, "USB");

    t.transfer_type = TransferType::Interrupt;
    EXPECT_EQ(summarize_transaction(t, nullptr).badge, "INTR");
    t.transfer_type = TransferType::Control;
    EXPECT_EQ(summarize_transaction(t, nullptr).badge, "CTRL");
}

TEST(Summary, SetupPacketWinsOverEvent) {
    UsbTransaction t;
    t.transfer_type = TransferType::Control;
    t.setup = UsbSetupPacket{0x21, 0x20, 0, 0, 7};
    DecodedEvent hid;
    hid.decoder = "hid";
    hid.summary = "Key press";
    TransactionLabel label = summarize_transaction(t, &hid);
    EXPECT_EQ(label.badge, "CDC");
    EXPECT_EQ(label.summary, "CDC SET_LINE_CODING (if=0)");

    struct Case {
        UsbSetupPacket setup;
        const char* badge;
    } cases[] = {
        {{0x80, 0x06, 0x0100, 0, 18}, "ENUM"}, {{0x40, 0x01, 0, 0, 0}, "VEND"},
        {{0xA1, 0x01, 0x0100, 0, 8}, "HID"},   {{0xA1, 0xFE, 0, 0, 1}, "MSC"},
        {{0x21, 0x01, 0, 0, 0}, "CTRL"},  // CLASS_0x01
        {{0x60, 0x07, 0, 0, 4}, "CTRL"},  // reserved type
    };
    for (const auto& c : cases) {
        t.setup = c.setup;
        EXPECT_EQ(summarize_transaction(t, nullptr).badge, c.badge) << int(c.setup.b_request);
    }

    t.setup = UsbSetupPacket{0x80, 0x06, 0x0100, 0, 18};
    t.status = -32;
    EXPECT_EQ(summarize_transaction(t, nullptr).summary,
              "GET_DESCRIPTOR (Device \xC2\xB7 18 B) \xC2\xB7 STALL");
}

TEST(Summary, DecoderBadges) {
    UsbTransaction t;
    t.transfer_type = TransferType::Interrupt;
    DecodedEvent e;
    e.summary = "x";
    const std::pair<const char*, const char*> cases[] = {
        {"hid", "HID"},     {"cdc", "CDC"},          {"msc", "MSC"},
        {"storage", "MSC"}, {"mass-storage", "MSC"}, {"uvc", "UVC"},
        {"video", "UVC"},   {"HID", "INTR"},         {"dfu", "INTR"},
    };
    for (const auto& [decoder, badge] : cases) {
        e.decoder = decoder;
        EXPECT_EQ(summarize_transaction(t, &e).badge, badge) << decoder;
    }
}

TEST(Summary, NormalizeSummaryText) {
    EXPECT_EQ(normalize_summary_text("line one\r\n\nline two "), "line one \xC2\xB7 line two");
    EXPECT_EQ(normalize_summary_text(" \r\n \n"), "");
    EXPECT_EQ(normalize_summary_text(""), "");
    EXPECT_EQ(normalize_summary_text("\xE3\x80\x80wide\xE3\x80\x80"), "wide");  // U+3000
    EXPECT_EQ(normalize_summary_text("a\rb"), "a \xC2\xB7 b");
}

TEST(StatusTable, EveryRow) {
    struct Case {
        std::int32_t status;
        const char* code;
        bool is_error;
        const char* message;
    } cases[] = {
        {0, "OK", false, "Transfer completed normally."},
        {1, "STATUS", false, "Non-zero positive status code reported by capture backend."},
        {0x7FFFFFFF, "STATUS", false, nullptr},
        {-32, "STALL", true,
         "Endpoint returned a STALL handshake (-EPIPE / USBD_STATUS_STALL_PID)."},
        {static_cast<std::int32_t>(0xC0000004), "STALL", true, nullptr},
        {-110, "TIMEOUT", true, "Transfer timed out waiting for device ACK/DATA (-ETIMEDOUT)."},
        {-71, "EPROTO", true, "Low-level bus protocol error (-EPROTO: bitstuff, CRC, or bad PID)."},
        {-75, "OVERFLOW", true, "Babble / packet larger than wMaxPacketSize (-EOVERFLOW)."},
        {-121, "SHORT", true, "Short packet received (-EREMOTEIO: fewer bytes than requested)."},
        {-108, "SHUTDOWN", true,
         "Device disconnected or host controller shut down the pipe (-ESHUTDOWN)."},
        {-104, "RESET", true, "URB unlinked / port reset occurred (-ECONNRESET)."},
        {-115, "PENDING", false, "URB is in progress (-EINPROGRESS)."},
        {-19, "NO_DEV", true, "Target USB device was disconnected (-ENODEV)."},
        {-18, "ISO_PART", true, "Isochronous transfer only partially completed (-EXDEV)."},
        {static_cast<std::int32_t>(0xC0000001), "CRC", true,
         "USB packet CRC check failed (USBD_STATUS_CRC)."},
        {static_cast<std::int32_t>(0xC0000005), "NO_RESP", true,
         "Device did not respond to token (USBD_STATUS_DEV_NOT_RESPONDING)."},
        {static_cast<std::int32_t>(0xC0000006), "BAD_PID", true,
         "PID check failure on USB wire (USBD_STATUS_PID_CHECK_FAILURE)."},
        {static_cast<std::int32_t>(0xC000000C), "BABBLE", true,
         "Device transmitted past packet boundary (USBD_STATUS_BABBLE_DETECTED)."},
        {static_cast<std::int32_t>(0xC0000012), "BABBLE", true, nullptr},
        {static_cast<std::int32_t>(0xC0000010), "XACT", true,
         "Host transaction error (USBD_STATUS_XACT_ERROR)."},
        {static_cast<std::int32_t>(0xC0000011), "XACT", true, nullptr},
        {static_cast<std::int32_t>(0xC0000120), "CANCEL", true,
         "Transfer canceled by host driver (USBD_STATUS_CANCELED)."},
        {static_cast<std::int32_t>(0xC0010000), "CANCEL", true,
         "Transfer canceled by host driver (USBD_STATUS_CANCELED)."},
        {-2, "CANCEL", true, "URB cancelled by host driver (-ENOENT)."},
        {-9999, "ERROR", true, "Host controller or USB stack reported a negative completion code."},
        {static_cast<std::int32_t>(0xC0000003), "ERROR", true, nullptr},
        {INT32_MIN, "ERROR", true, nullptr},
    };
    for (const auto& c : cases) {
        const StatusExplanation e = explain_status(c.status);
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.code, c.code) << c.status;
        EXPECT_EQ(e.is_error, c.is_error) << c.status;
        if (c.message) {
            EXPECT_EQ(e.message, c.message) << c.status;
        }
        EXPECT_FALSE(e.hint.empty());
    }
    EXPECT_EQ(explain_status(0).hint, "No error.");
    EXPECT_EQ(explain_status(-2).hint,
              "Host software closed the interface or timed out an asynchronous read.");
}

TEST(TransactionPayload, FirstNonEmptyInOrder) {
    UsbTransaction t;
    t.primary_packet_id = "packet-1";
    t.submit_packet_id = "packet-0";
    t.complete_packet_id = "packet-1";
    PayloadStore store;
    EXPECT_TRUE(transaction_payload(t, store).empty());
    store["packet-1"] = {};
    store["packet-0"] = {0x01};
    EXPECT_EQ(transaction_payload(t, store).size(), 1u);
    store["packet-1"] = {0x02, 0x03};
    const auto bytes = transaction_payload(t, store);
    ASSERT_EQ(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 0x02);
    // The complete packet's bytes when the primary and submit ids name one empty row.
    t.primary_packet_id = "packet-0";
    store["packet-0"] = {};
    EXPECT_EQ(transaction_payload(t, store).size(), 2u);
    EXPECT_EQ(transaction_payload_after_primary(t, store, {}).size(), 2u);
    t.complete_packet_id.reset();
    EXPECT_TRUE(transaction_payload(t, store).empty());
}

}  // namespace
}  // namespace korvane
