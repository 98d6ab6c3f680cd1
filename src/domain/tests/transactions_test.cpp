/*
 * Checks how submission and completion rows are joined into transactions, and how these are
 * labelled, explained and read back. Small builders make records, tables and decoded events;
 * `paired` assembles a whole table in one call and keeps the rows beside the list, because a view
 * reads both. Other tests feed `assemble_into` batch by batch with one assembler, whose open
 * submissions and carried events must survive between calls, and compare the list with the
 * one-call result. The remaining tests exercise summaries, badges, status explanations and the
 * choice of payload directly.
 */
#include "domain/transactions.hpp"

#include <gtest/gtest.h>

#include "trace_fixture.hpp"
#include "usb/helpers.hpp"

namespace korvane {
namespace {

// A record and its payload, as a session holds them.
struct Rec {
    // The record carries lengths of its own, which tests may set apart from the size of the
    // payload beside it.
    UsbTransfer transfer;
    Bytes payload;
};

// A row at 2024-05-01T12:00:00 plus `micros`, on bulk endpoint 0x81 IN.
Rec row(std::string id, std::string_view event_type, std::string urb, std::int64_t micros,
        std::optional<std::int32_t> status = std::nullopt, Bytes payload = {}) {
    // The fixture's defaults stay in place except for the lengths. The requested length becomes
    // 64, which is the number the "(0/64 B)" summaries below show.
    UsbTransfer t = testing::make_transfer(std::move(id), event_type, std::move(urb), micros, 0x81,
                                           TransferType::Bulk, status);
    t.requested_length = 64;
    t.actual_length = payload.size();
    t.captured_length = payload.size();
    // The payload is moved last, after both lengths have been taken from its size.
    return {std::move(t), std::move(payload)};
}

Rec submission(std::string id, std::string urb, std::int64_t micros) {
    // A submission made here has no status and no payload, so a transaction gets both from its
    // completion.
    return row(std::move(id), kEventSubmission, std::move(urb), micros);
}

Rec callback(std::string id, std::string urb, std::int64_t micros, std::int32_t status = 0,
             Bytes payload = {}) {
    // Status 0 is the default, so a plain callback is a successful completion rather than one
    // without a status.
    return row(std::move(id), kEventCallback, std::move(urb), micros, status, std::move(payload));
}

void append(TransferTable& rows, const Rec& r) {
    // The last argument says whether the row has payload data. Here it follows from the bytes; one
    // test below passes it separately to describe a row with previews only.
    rows.push_back(r.transfer, r.payload, !r.payload.empty());
}

TransferTable table_of(const std::vector<Rec>& recs) {
    TransferTable rows;
    for (const Rec& r : recs)
        append(rows, r);
    return rows;
}

DecodedEvent event_for(const Rec& r, std::string decoder, std::string summary) {
    // The event is built from the record, not from a table row, so a test can name a packet that
    // the assembled table does not contain. Only the decoder and the summary vary, as these decide
    // the badge and the text.
    return new_decoded_event(r.transfer, decoder, "Event", std::move(summary), "", Severity::Info);
}

DecodedEventList event_list(const std::vector<DecodedEvent>& events) {
    DecodedEventList list;
    for (const DecodedEvent& e : events)
        list.push_back(e);
    return list;
}

// Rows and their pairing, read as views.
struct Paired {
    // A list entry is read through the table it was assembled from, so the two are kept together
    // and a view needs this object to stay alive.
    TransferTable rows;
    TransactionList list;

    std::size_t size() const { return list.size(); }
    TransactionView operator[](std::size_t i) const { return {rows, list, i}; }
};

// Everything goes in as one call. The tests of batches use this result, or `assemble_transactions`
// itself, as the reference to match.
Paired paired(const std::vector<Rec>& recs, const std::vector<DecodedEvent>& events = {}) {
    Paired p;
    p.rows = table_of(recs);
    p.list = assemble_transactions(p.rows, event_list(events));
    return p;
}

// std::span has no equality operator, so the bytes are copied into a container that EXPECT_EQ can
// compare.
Bytes bytes_of(std::span<const std::uint8_t> span) {
    return Bytes(span.begin(), span.end());
}

// Lengths of 96, 97 and 0 sit on both sides of the limit and at the empty end: exactly 96 bytes
// fit without being marked truncated, one more sets the mark.
TEST(TransferRows, PreviewCoversTheFirst96Bytes) {
    const Bytes exact(96, 0x41), longer(97, 0x41);
    const TransferTable rows = table_of({row("packet-0", kEventCallback, "1", 0, 0, exact),
                                         row("packet-1", kEventCallback, "2", 0, 0, longer),
                                         row("packet-2", kEventCallback, "3", 0, 0, {})});
    EXPECT_EQ(rows.preview_length(0), 96u);
    EXPECT_FALSE(rows.preview_truncated(0));
    EXPECT_EQ(rows.preview_length(1), 96u);
    EXPECT_TRUE(rows.preview_truncated(1));
    // Each byte takes two hex digits, with a space between neighbours: 96 × 2 + 95 = 287
    // characters, the same as 96 × 3 - 1.
    EXPECT_EQ(rows.preview_hex(1).size(), 96u * 3 - 1);
    EXPECT_EQ(rows.preview_ascii(1), std::string(96, 'A'));
    EXPECT_EQ(rows.preview_length(2), 0u);
    EXPECT_TRUE(rows.preview_hex(2).empty());
    EXPECT_FALSE(rows.preview_truncated(2));
    // A lone completion's transaction shows its row's previews; the whole payload stays.
    const TransactionList txs = assemble_transactions(rows, {});
    // No submission exists, so each of the three callbacks is a transaction of its own and index 1
    // is the 97-byte one.
    const TransactionView t(rows, txs, 1);
    EXPECT_TRUE(t.payload_truncated());
    EXPECT_EQ(t.payload_preview_ascii(), std::string(96, 'A'));
    EXPECT_EQ(t.payload().size(), 97u);
}

// The plain case, field by field: one submission and its callback give one transaction that takes
// its start from the first and its outcome from the second.
TEST(Assembly, PairsSubmissionWithCallback) {
    const std::vector<Rec> recs = {submission("packet-0", "a1", 1000),
                                   callback("packet-1", "a1", 1750, 0, {0x01, 0x02})};
    const Paired txs = paired(recs);
    ASSERT_EQ(txs.size(), 1u);
    const TransactionView t = txs[0];
    EXPECT_EQ(t.seq(), 1u);
    EXPECT_EQ(t.tx_id(), "tx-1");
    EXPECT_EQ(t.urb_id(), "a1");
    EXPECT_EQ(t.submit_packet_id(), "packet-0");
    EXPECT_EQ(t.complete_packet_id(), "packet-1");
    EXPECT_EQ(t.submit_row(), 0u);
    EXPECT_EQ(t.complete_row(), 1u);
    // 1750 - 1000 µs. The relative time is 0 because the submission is also the table's first row,
    // from which times are counted.
    EXPECT_EQ(t.duration_us(), 750u);
    EXPECT_EQ(t.rel_ms(), 0.0);
    EXPECT_EQ(t.status(), 0);
    EXPECT_FALSE(t.is_error());
    EXPECT_EQ(t.actual_length(), 2u);
    EXPECT_EQ(t.captured_length(), 2u);
    EXPECT_EQ(t.bytes(), 2u);
    // A transaction is dated by its submission, not by its completion.
    EXPECT_EQ(t.timestamp(), recs[0].transfer.timestamp);
    EXPECT_EQ(t.device_key(), "linux:1:2");
    EXPECT_EQ(t.endpoint(), 0x81);
    EXPECT_EQ(t.endpoint_label(), "0x81 IN");
    EXPECT_EQ(t.direction(), TransferDirection::In);
    EXPECT_EQ(t.transfer_type(), TransferType::Bulk);
    EXPECT_EQ(t.requested_length(), 64u);
    EXPECT_FALSE(t.setup());
    // The submission had no payload, so the callback's previews take over.
    EXPECT_EQ(t.primary_packet_id(), "packet-1");
    EXPECT_EQ(t.primary_row(), 1u);
    EXPECT_EQ(t.payload_preview_hex(), "01 02");
    EXPECT_EQ(t.payload_preview_ascii(), "..");
    EXPECT_EQ(bytes_of(t.payload()), (Bytes{0x01, 0x02}));
    EXPECT_EQ(t.badge(), "BULK");
    // The two bytes \xC2\xB7 are the UTF-8 form of the middle dot that joins the parts of a
    // summary. With 2 bytes transferred only that count is shown; the requested 64 appears when
    // nothing was transferred.
    EXPECT_EQ(t.summary(), "Bulk IN (2 B) \xC2\xB7 [01 02]");
    EXPECT_EQ(t.record().first_row, 0u);
    EXPECT_EQ(t.record().completion_row, 1u);
}

// A submit error ends the submission just as a callback does, with its own status. Being an error
// it also becomes the primary packet.
TEST(Assembly, SubmitErrorCompletesAndFlagsError) {
    const Paired txs = paired(
        {submission("packet-0", "a1", 0), row("packet-1", kEventSubmitError, "a1", 10, -19)});
    ASSERT_EQ(txs.size(), 1u);
    EXPECT_TRUE(txs[0].is_error());
    EXPECT_EQ(txs[0].status(), -19);
    EXPECT_EQ(txs[0].primary_packet_id(), "packet-1");
    EXPECT_EQ(txs[0].summary(), "Bulk IN (0/64 B) \xC2\xB7 NO_DEV");
}

// The callback is 1000 µs earlier than its submission. The duration is unsigned, so it must be
// held at 0 instead of wrapping to a huge value, and the two rows still pair.
TEST(Assembly, EarlierCallbackGivesZeroDuration) {
    const Paired txs =
        paired({submission("packet-0", "a1", 5000), callback("packet-1", "a1", 4000)});
    ASSERT_EQ(txs.size(), 1u);
    EXPECT_EQ(txs[0].duration_us(), 0u);
}

// A capture can begin between a submission and its completion. The completion then stands alone:
// it has a status and a primary packet, but no submission row and no duration to measure.
TEST(Assembly, UnmatchedCallbackIsItsOwnTransaction) {
    const Paired txs = paired({callback("packet-4", "ff", 0, -71)});
    ASSERT_EQ(txs.size(), 1u);
    const TransactionView t = txs[0];
    EXPECT_FALSE(t.submit_packet_id());
    EXPECT_FALSE(t.submit_row());
    EXPECT_EQ(t.complete_packet_id(), "packet-4");
    EXPECT_EQ(t.complete_row(), 0u);
    EXPECT_EQ(t.primary_packet_id(), "packet-4");
    EXPECT_TRUE(t.is_error());
    EXPECT_EQ(t.status(), -71);
    EXPECT_FALSE(t.duration_us());
    EXPECT_TRUE(t.summary().ends_with("\xC2\xB7 EPROTO")) << t.summary();
}

TEST(Assembly, ReusedUrbIdCompletesTheLatestSubmission) {
    // The second submission takes over the id, so the first stays open for good. The callback at
    // 30 µs closes the one at 10 µs, giving 20 µs; the one at 40 µs finds nothing open and becomes
    // transaction 3.
    const Paired txs =
        paired({submission("packet-0", "a1", 0), submission("packet-1", "a1", 10),
                callback("packet-2", "a1", 30),
                callback("packet-3", "a1", 40)});  // second completion: nothing pending
    ASSERT_EQ(txs.size(), 3u);
    EXPECT_FALSE(txs[0].complete_packet_id());
    EXPECT_EQ(txs[1].complete_packet_id(), "packet-2");
    EXPECT_EQ(txs[1].duration_us(), 20u);
    EXPECT_FALSE(txs[2].submit_packet_id());
    EXPECT_EQ(txs[2].complete_packet_id(), "packet-3");
    EXPECT_EQ(txs[2].seq(), 3u);
    EXPECT_EQ(txs[2].tx_id(), "tx-3");
}

// URB ids in the parsers' form are paired by their number, any other text (a
// session file of elsewhere) by the text as it is: the two never meet, and
// neither form pairs with another spelling of the same number.
TEST(Assembly, UrbIdsPairByTheirExactText) {
    // Five spellings appear, four of them submitted. The completions arrive in a different order
    // from the submissions, so pairing by arrival would give other results.
    const Paired txs = paired({
        submission("packet-0", "a1", 0),
        submission("packet-1", "00a1", 10),
        submission("packet-2", "A1", 20),
        submission("packet-3", "x-1", 30),
        callback("packet-4", "00a1", 40),
        callback("packet-5", "a1", 50),
        callback("packet-6", "x-1", 60),
        callback("packet-7", "0a1", 70),
        callback("packet-8", "A1", 80),
    });
    // Four submissions plus the lone "0a1" completion. A transaction takes its place in the list
    // when its first row is read, so the lone one comes last.
    ASSERT_EQ(txs.size(), 5u);
    EXPECT_EQ(txs[0].complete_packet_id(), "packet-5");
    EXPECT_EQ(txs[1].complete_packet_id(), "packet-4");
    EXPECT_EQ(txs[2].complete_packet_id(), "packet-8");
    EXPECT_EQ(txs[3].complete_packet_id(), "packet-6");
    EXPECT_FALSE(txs[4].submit_packet_id());  // "0a1" was never submitted
    EXPECT_EQ(txs[4].complete_packet_id(), "packet-7");
    // Each gives back its URB id as read.
    const char* urbs[] = {"a1", "00a1", "A1", "x-1", "0a1"};
    for (std::size_t i = 0; i < txs.size(); ++i)
        EXPECT_EQ(txs[i].urb_id(), urbs[i]);

    // The number form is lower-case hex without leading zeros that fits in 64 bits.
    EXPECT_EQ(urb_id_number("a1"), 0xa1u);
    EXPECT_EQ(urb_id_number("0"), 0u);
    EXPECT_EQ(urb_id_number("ffffffffffffffff"), 0xffffffffffffffffull);
    // Each text breaks that form in one way: empty, leading zeros, an upper-case digit, 17 digits
    // and so more than 64 bits, a trailing space, or a letter that is no hex digit. Reading "0a1"
    // as 0xa1 would pair it with "a1" and lose the spelling.
    for (const std::string_view other : {"", "00", "0a1", "A1", "1ffffffffffffffff", "a1 ", "g"})
        EXPECT_EQ(urb_id_number(other), std::nullopt) << other;
}

// An empty id identifies nothing, so two rows that share it are no evidence of one transfer and
// stay two transactions.
TEST(Assembly, EmptyUrbIdIsNeverPaired) {
    const Paired txs = paired({submission("packet-0", "", 0), callback("packet-1", "", 10)});
    ASSERT_EQ(txs.size(), 2u);
    EXPECT_FALSE(txs[0].complete_packet_id());
    EXPECT_FALSE(txs[1].submit_packet_id());
    EXPECT_EQ(txs[0].urb_id(), "");
}

// A completion closes the open submission of its URB id only on the same device and
// endpoint number; otherwise the submission stays open and the completion stands alone.
TEST(Assembly, PairsOnlyOnOneDeviceAndEndpointNumber) {
    // One row of a case. Bus and address are separate from the device key so that a case can leave
    // them out while the key stays the same.
    struct Step {
        std::string_view event_type;
        std::uint8_t endpoint;
        TransferType type;
        std::string device_key = "linux:1:2";
        std::optional<std::uint16_t> bus = 1;  // the device key's bus and address as read
        std::optional<std::uint16_t> address = 2;
    };
    struct Case {
        const char* label;
        // The steps are fed in this order, and the numbers expected below are their positions.
        // Transactions are listed by the row that opened them, so a submission completed late
        // still comes before a lone completion that arrived in between.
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
        // The device is its key: a record of elsewhere may leave out the bus and address.
        {"one device key, the completion without bus and address",
         {{kEventSubmission, 0x81, TransferType::Bulk},
          {kEventCallback, 0x81, TransferType::Bulk, "linux:1:2", std::nullopt, std::nullopt}},
         {{0, 1}}},
    };
    // The endpoint number is compared without bit 7. That is why 0x00 pairs with 0x80 and 0x02
    // with 0x82, while 0x01 against 0x82 or 0x04 against 0x83 leaves two transactions.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The whole table at once and one row per batch alike.
        TransferTable rows;
        // The assembler and its list live across all steps of a case, as they would over a running
        // capture. Each call is given the last row as its first new one.
        TransactionAssembler assembler;
        TransactionList batched;
        for (const Step& step : c.steps) {
            // Taken before the row is added, so it is the new row's position. It gives the row its
            // id and its time: position 2 becomes "packet-2" at 20 µs.
            const auto n = static_cast<std::int64_t>(rows.size());
            UsbTransfer t = testing::make_transfer("packet-" + std::to_string(n), step.event_type,
                                                   "u", 10 * n, step.endpoint, step.type, 0);
            // These replace the fixture's device fields, including the empty bus and address of
            // the last case. That case must still pair because the device key alone decides.
            t.device_key = step.device_key;
            t.bus = step.bus;
            t.address = step.address;
            rows.push_back(t, {}, false);
            (void)assemble_into(assembler, rows, rows.size() - 1, {}, 0, batched);
        }
        // Turns an expected row position into the packet id given to that row, or into no id where
        // the case expects none.
        const auto packet = [](const std::optional<int>& n) -> std::optional<std::string> {
            if (!n) return std::nullopt;
            return "packet-" + std::to_string(*n);
        };
        // Both ways of feeding the rows must give the same pairs. A difference would mean that the
        // result depends on where a batch happens to end.
        for (const TransactionList& list : {assemble_transactions(rows, {}), batched}) {
            const TransactionViews txs(rows, list);
            ASSERT_EQ(txs.size(), c.expected.size());
            for (std::size_t i = 0; i < txs.size(); ++i) {
                EXPECT_EQ(txs[i].submit_packet_id(), packet(c.expected[i].first)) << i;
                EXPECT_EQ(txs[i].complete_packet_id(), packet(c.expected[i].second)) << i;
                // A duration needs both ends, so it is present exactly when the transaction has a
                // submission and a completion.
                EXPECT_EQ(txs[i].duration_us().has_value(),
                          c.expected[i].first && c.expected[i].second)
                    << i;
            }
        }
    }
}

TEST(Assembly, RelativeTimesFromTheFirstRow) {
    // Counted from the first row at 2000 µs, the one at 3500 is 1.5 ms later and the one at 1000
    // would be -1 ms.
    const Paired txs = paired({submission("packet-0", "1", 2000), submission("packet-1", "2", 3500),
                               submission("packet-2", "3", 1000)});
    ASSERT_EQ(txs.size(), 3u);
    EXPECT_DOUBLE_EQ(txs[0].rel_ms(), 0.0);
    EXPECT_DOUBLE_EQ(txs[1].rel_ms(), 1.5);
    EXPECT_DOUBLE_EQ(txs[2].rel_ms(), 0.0);  // before the base: clamped
}

TEST(Assembly, UnparseableFirstTimestampFallsBackToHalfSteps) {
    // Without a base time no row has a relative time, even where its own text parses. Each
    // transaction then gets its position times 0.5 ms, which keeps them in order.
    std::vector<Rec> recs = {submission("packet-0", "1", 0), submission("packet-1", "2", 10),
                             submission("packet-2", "3", 20), callback("packet-3", "3", 50)};
    recs[0].transfer.timestamp = "not a time";
    const Paired txs = paired(recs);
    ASSERT_EQ(txs.size(), 3u);
    EXPECT_DOUBLE_EQ(txs[0].rel_ms(), 0.0);
    EXPECT_DOUBLE_EQ(txs[1].rel_ms(), 0.5);
    EXPECT_DOUBLE_EQ(txs[2].rel_ms(), 1.0);
    // 50 - 20 µs. The duration does not depend on the base.
    EXPECT_EQ(txs[2].duration_us(), 30u);  // both of its own timestamps parse
    EXPECT_EQ(txs[0].timestamp(), "not a time");
    EXPECT_FALSE(txs[0].time_us());

    // A submission whose own time does not parse gets no duration.
    std::vector<Rec> bad = {submission("packet-0", "1", 0), submission("packet-1", "2", 0),
                            callback("packet-2", "2", 10)};
    // Here the base is valid and only the second submission's text is broken. Its callback still
    // pairs by URB id, but there is no start to measure a duration from.
    bad[1].transfer.timestamp = "?";
    const Paired odd = paired(bad);
    ASSERT_EQ(odd.size(), 2u);
    EXPECT_FALSE(odd[1].duration_us());
    EXPECT_EQ(odd[1].complete_packet_id(), "packet-2");
}

TEST(Assembly, CompletionLengthsAndErrorMovesPrimary) {
    // The submission has one byte and the failed callback none. The lengths are then set by hand,
    // each to a different number, so the checks show which record a value came from.
    std::vector<Rec> recs = {row("packet-0", kEventSubmission, "9", 0, {}, {0xAA}),
                             callback("packet-1", "9", 10, -32)};
    recs[0].transfer.captured_length = 40;
    recs[1].transfer.actual_length = 7;
    recs[1].transfer.captured_length = 3;
    const Paired txs = paired(recs);
    ASSERT_EQ(txs.size(), 1u);
    const TransactionView t = txs[0];
    // The actual length is the completion's 7. The captured length stays at the submission's 40
    // and is not lowered to the completion's 3, and the byte count shown is the 40 as well.
    EXPECT_EQ(t.actual_length(), 7u);
    EXPECT_EQ(t.captured_length(), 40u);
    EXPECT_EQ(t.bytes(), 40u);
    // The primary packet and the previews are chosen separately: the error moves the primary to
    // the completion, but previews come from the row that has some.
    EXPECT_EQ(t.primary_packet_id(), "packet-1");  // error completion
    EXPECT_EQ(t.payload_preview_hex(), "aa");      // previews kept
    EXPECT_EQ(t.status(), -32);
    EXPECT_TRUE(t.is_error());
    // The error completion has no bytes: the submission's are the transaction's.
    EXPECT_EQ(bytes_of(t.payload()), (Bytes{0xAA}));
}

// The completion's event is preferred to the submission's, and the first event of a packet to
// later ones. A transaction whose completion has no event falls back to that of its submission.
TEST(Assembly, EventsChooseTheSummary) {
    const std::vector<Rec> recs = {
        submission("packet-0", "1", 0),  callback("packet-1", "1", 10),
        submission("packet-2", "2", 20), callback("packet-3", "2", 30),
        submission("packet-4", "3", 40), submission("packet-5", "4", 50)};
    const std::string long_line(200, 'L');  // longer than the texts kept once for all
    // The rows make four transactions: packets 0 and 1, packets 2 and 3, then 4 and 5 alone. The
    // last two share one long text, which each must give back whole.
    const Paired txs =
        paired(recs, {event_for(recs[0], "hid", "from submission"),
                      event_for(recs[1], "mass-storage", "  line one\r\n\n  line two  "),
                      event_for(recs[1], "cdc", "second event for packet-1 is ignored"),
                      event_for(recs[2], "video", "uvc frame"),
                      event_for(recs[4], "cdc", long_line), event_for(recs[5], "cdc", long_line)});
    ASSERT_EQ(txs.size(), 4u);
    EXPECT_EQ(txs[0].badge(), "MSC");
    // Of "  line one\r\n\n  line two  " the empty line is dropped, both lines are trimmed and a
    // middle dot joins them.
    EXPECT_EQ(txs[0].summary(), "line one \xC2\xB7 line two");
    // The badge follows from the decoder's name, "video" here, and not from the transfer type,
    // which is bulk in every row.
    EXPECT_EQ(txs[1].badge(), "UVC");
    EXPECT_EQ(txs[1].summary(), "uvc frame");
    EXPECT_EQ(txs[2].summary(), long_line);
    EXPECT_EQ(txs[3].summary(), long_line);
    EXPECT_EQ(txs[3].badge(), "CDC");
}

TEST(Assembly, EventOrderDoesNotMatter) {
    const std::vector<Rec> recs = {submission("packet-0", "1", 0), callback("packet-1", "1", 10),
                                   submission("packet-2", "2", 20),
                                   submission("packet-3", "3", 30)};
    const std::vector<DecodedEvent> ordered = {event_for(recs[0], "hid", "first"),
                                               event_for(recs[0], "cdc", "second"),
                                               event_for(recs[3], "cdc", "three")};
    // The event of packet-3 moves to the front, but the two of packet-0 keep their relative order.
    // That order still counts, since the first event of a packet wins.
    const std::vector<DecodedEvent> shuffled = {ordered[2], ordered[0], ordered[1]};
    const Paired a = paired(recs, ordered);
    const Paired b = paired(recs, shuffled);
    // The whole lists are compared, so any stored field that depended on the order of the events
    // would show.
    EXPECT_EQ(a.list, b.list);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].summary(), "first");  // the submission's event, first in list order
    EXPECT_EQ(a[2].summary(), "three");
    // An event naming no row of the call is ignored.
    const Paired other = paired({recs[2]}, {event_for(recs[0], "hid", "elsewhere")});
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].badge(), "BULK");
}

// A decoder may report on a submission only after later rows have arrived. The assembler still
// holds the open submission, so an event that names a row before the batch reaches it.
TEST(Assembly, LaterBatchEventForAnEarlierSubmission) {
    TransactionAssembler assembler;
    TransactionList list;
    TransferTable rows;
    DecodedEventList events;
    const Rec first = submission("packet-0", "1", 0);
    append(rows, first);
    (void)assemble_into(assembler, rows, 0, events, 0, list);
    append(rows, callback("packet-1", "1", 10));
    // Added after the first call, so the second is the first to see it. That call starts at row 1,
    // while the event names row 0.
    events.push_back(event_for(first, "uvc", "late event"));
    (void)assemble_into(assembler, rows, 1, events, 0, list);
    ASSERT_EQ(list.size(), 1u);
    const TransactionView t(rows, list, 0);
    EXPECT_EQ(t.badge(), "UVC");
    EXPECT_EQ(t.summary(), "late event");
    EXPECT_EQ(t.complete_packet_id(), "packet-1");
}

// Two batches share one assembler. The first leaves two submissions open and an event waiting; the
// second completes one of them and opens and completes a third.
TEST(Assembly, IncrementalBatchesReportUpdatesAndCarryEvents) {
    TransactionAssembler assembler;
    TransactionList list;
    TransferTable rows;
    DecodedEventList events;

    const Rec carried = submission("packet-1", "2", 100);
    append(rows, submission("packet-0", "1", 0));
    append(rows, carried);
    events.push_back(event_for(carried, "cdc", "AT"));
    // The arguments give the first new row and the first new event. Both are 0 here, so the call
    // takes in everything added so far.
    const AssemblyOutcome a = assemble_into(assembler, rows, 0, events, 0, list);
    EXPECT_EQ(a.first_new_index, 0u);
    EXPECT_TRUE(a.updates.empty());
    EXPECT_FALSE(a.any_error);
    // Both submissions are open, and the event of the second is kept until its completion can
    // arrive in a later batch.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(assembler.pending.size(), 2u);
    EXPECT_EQ(assembler.pending_events.count(1), 1u);  // by the submission's row

    append(rows, callback("packet-2", "2", 400, 0, {0x41, 0x42}));
    append(rows, submission("packet-3", "3", 500));
    append(rows, callback("packet-4", "3", 600, -32));
    // Starting at `events.size()` means that this batch brings no new events. The label of
    // packet-1's transaction can then only come from what the assembler carried over.
    const AssemblyOutcome b = assemble_into(assembler, rows, 2, events, events.size(), list);
    // The list held two entries before the call, so new ones begin at index 2. The error flag is
    // set by packet-4's -32.
    EXPECT_EQ(b.first_new_index, 2u);
    EXPECT_TRUE(b.any_error);
    ASSERT_EQ(list.size(), 3u);
    ASSERT_EQ(b.updates.size(), 1u);  // packet-3's transaction is new in this call
    // Updates report transactions from before this call that it changed. Only the one at index 1
    // was, when packet-2 completed it.
    EXPECT_EQ(b.updates[0], (TransactionUpdate{std::nullopt, 1, 0, false}));
    const TransactionViews txs(rows, list);
    // The base time stays that of the first batch.
    EXPECT_DOUBLE_EQ(txs[2].rel_ms(), 0.5);
    // The event of packet-1 came in the first batch and still names the summary.
    EXPECT_EQ(txs[1].badge(), "CDC");
    EXPECT_EQ(txs[1].summary(), "AT");
    // 400 - 100 µs: the submission's time has to survive from the first batch for this to be
    // measured.
    EXPECT_EQ(txs[1].duration_us(), 300u);
    EXPECT_EQ(txs[1].bytes(), 2u);
    // The carried event is let go once its submission is completed, so nothing piles up for closed
    // transactions.
    EXPECT_TRUE(assembler.pending_events.empty());
    EXPECT_EQ(assembler.pending.size(), 1u);  // urb 1 is still open
    // The batches pair as the whole table does.
    EXPECT_EQ(list, assemble_transactions(rows, events));
}

TEST(Assembly, ReseedRebuildsOpenSubmissions) {
    // URB 1 and "x-1" are left open and URB 2 is complete, so the list has three entries. Only the
    // first and the last may come back as open submissions.
    TransferTable rows =
        table_of({submission("packet-0", "1", 1000), submission("packet-1", "2", 2000),
                  callback("packet-2", "2", 2500),
                  submission("packet-3", "x-1", 3000)});  // kept as its text
    const TransactionList txs = assemble_transactions(rows, {});
    TransactionAssembler assembler;
    // A leftover event for row 7, which this table does not have. Reseeding must drop the old
    // state before rebuilding, or the event could later label an unrelated row.
    assembler.pending_events.emplace(7, CarriedEvent{"hid", "stale"});
    reseed_assembler(assembler, rows, txs);
    EXPECT_TRUE(assembler.pending_events.empty());
    ASSERT_EQ(assembler.pending.size(), 2u);
    // An open submission is looked up through a row. The result holds its place in the transaction
    // list, which differs from the row: row 3 belongs to transaction 2.
    const PendingSubmission* open = assembler.pending.find(rows, 0);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->index, 0u);
    EXPECT_TRUE(open->timestamp_parsed);
    // 1,714,564,800 seconds in µs plus the submission's 1000 µs.
    EXPECT_EQ(open->time_us, 1'714'564'800'001'000);
    const PendingSubmission* text = assembler.pending.find(rows, 3);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->index, 2u);
    EXPECT_EQ(assembler.pending.find(rows, 1), nullptr);  // URB 2 completed

    // Later completions of URBs 1 and "x-1" complete the reseeded transactions;
    // a new transaction's time counts from the session's first row.
    TransactionList list = txs;
    // These are rows 4 to 6, appended after the reseed, so they can only be paired through the
    // state it rebuilt.
    append(rows, callback("packet-4", "1", 4000));
    append(rows, callback("packet-5", "x-1", 4500));
    append(rows, submission("packet-6", "7", 6000));
    const AssemblyOutcome outcome = assemble_into(assembler, rows, 4, {}, 0, list);
    ASSERT_EQ(list.size(), 4u);
    const TransactionViews views(rows, list);
    EXPECT_EQ(views[0].complete_packet_id(), "packet-4");
    // 4000 - 1000 µs, and 4500 - 3000 µs for "x-1" below: the start times were restored from the
    // rows.
    EXPECT_EQ(views[0].duration_us(), 3000u);
    EXPECT_EQ(views[2].complete_packet_id(), "packet-5");
    EXPECT_EQ(views[2].duration_us(), 1500u);
    // 6000 - 1000 µs from the session's first row. A base taken from this batch's first row at
    // 4000 µs would give 2 ms.
    EXPECT_DOUBLE_EQ(views[3].rel_ms(), 5.0);
    // Both completions changed transactions that existed before the call, while the submission
    // added one after the three already listed.
    EXPECT_EQ(outcome.updates.size(), 2u);
    EXPECT_EQ(outcome.first_new_index, 3u);

    // An empty session has nothing to reopen and must leave an assembler with no open submissions.
    TransactionAssembler empty;
    reseed_assembler(empty, TransferTable{}, TransactionList{});
    EXPECT_TRUE(empty.pending.empty());
}

// Rows of elsewhere (a session file, a JSON text) whose texts Korvane would not
// have written: they pair, are labelled and read back exactly as read.
TEST(Assembly, TextsOfElsewherePairAndComeBackAsRead) {
    std::vector<Rec> recs = {
        submission("x-1", "dead1", 100),
        submission("packet-0", "DEAD1", 500),  // another URB id: never pairs with "dead1"
        callback("packet-3", "dead1", 350, 0, {0xde, 0xad, 0xbe, 0xef}),
        callback("packet-1", "DEAD1", 1500, -32),
    };
    // The offset has to be taken into account: 14:00 at +02:00 is 12:00 UTC, the same instant as
    // the other rows are built on. Read as local text, the times would be two hours apart.
    recs[0].transfer.timestamp = "2024-05-01T14:00:00.000100+02:00";  // 12:00:00.000100Z
    recs[0].transfer.endpoint_label = "EP1 IN";
    // 2^33 does not fit in 32 bits, so a narrower stored field would lose it.
    recs[0].transfer.requested_length = 1ull << 33;
    recs[2].transfer.timestamp = "2024-05-01T12:00:00.000350999Z";  // nanoseconds dropped
    recs[2].transfer.endpoint_label = "EP1 IN";
    recs[2].transfer.data_ref = "payload-7";
    // "x-1" is no "packet-{n}": the event naming packet-0 labels packet-0 alone.
    const std::vector<DecodedEvent> events = {event_for(recs[0], "cdc", "from x-1"),
                                              event_for(recs[1], "hid", "from packet-0")};

    const Paired txs = paired(recs, events);
    // Whole records are compared, so a text that was rewritten in Korvane's own form would fail
    // here, even one with the same meaning.
    for (std::size_t i = 0; i < recs.size(); ++i)
        EXPECT_EQ(txs.rows.transfer(i), recs[i].transfer) << i;
    EXPECT_EQ(txs.rows.data_ref(2), "payload-7");

    ASSERT_EQ(txs.size(), 2u);
    const TransactionView t = txs[0];
    EXPECT_EQ(t.submit_packet_id(), "x-1");
    EXPECT_EQ(t.complete_packet_id(), "packet-3");
    EXPECT_EQ(t.primary_packet_id(), "packet-3");
    EXPECT_EQ(t.urb_id(), "dead1");
    EXPECT_EQ(t.timestamp(), "2024-05-01T14:00:00.000100+02:00");
    EXPECT_DOUBLE_EQ(t.rel_ms(), 0.0);
    // 350 - 100 µs: the 999 ns beyond the microsecond are cut off, not rounded up to 351.
    EXPECT_EQ(t.duration_us(), 250u);
    EXPECT_EQ(t.endpoint_label(), "EP1 IN");
    EXPECT_EQ(t.requested_length(), 1ull << 33);
    EXPECT_EQ(t.actual_length(), 4u);
    EXPECT_EQ(t.payload_preview_hex(), "de ad be ef");
    EXPECT_EQ(bytes_of(t.payload()), (Bytes{0xde, 0xad, 0xbe, 0xef}));
    EXPECT_EQ(t.badge(), "CDC");
    EXPECT_EQ(t.summary(), "from x-1");
    // A transaction answers to the ids of its own two rows. "packet-0" is the id of the second
    // row, which belongs to the other transaction, even though this one was opened first.
    EXPECT_TRUE(t.names_packet("x-1"));
    EXPECT_TRUE(t.names_packet("packet-3"));
    EXPECT_FALSE(t.names_packet("packet-0"));

    const TransactionView u = txs[1];
    EXPECT_EQ(u.submit_packet_id(), "packet-0");
    EXPECT_EQ(u.complete_packet_id(), "packet-1");
    EXPECT_EQ(u.urb_id(), "DEAD1");
    // 500 - 100 µs, counted from the first row, whose time was written with an offset.
    EXPECT_DOUBLE_EQ(u.rel_ms(), 0.4);
    EXPECT_EQ(u.duration_us(), 1000u);
    EXPECT_EQ(u.badge(), "HID");
    // The event's text replaces the transfer line, but the status of a failed completion is still
    // added behind it.
    EXPECT_EQ(u.summary(), "from packet-0 \xC2\xB7 STALL");
    EXPECT_FALSE(u.names_packet("x-1"));

    // One row per batch pairs and labels them alike.
    TransactionAssembler assembler;
    TransactionList batched;
    TransferTable rows;
    DecodedEventList batch_events;
    for (std::size_t i = 0; i < recs.size(); ++i) {
        append(rows, recs[i]);
        // Taken before the event is added, so the call sees just the new one. For the last two
        // rows it equals the list's size, and their labels must come from the events carried since
        // the submissions.
        const std::size_t first_event = batch_events.size();
        if (i < events.size()) batch_events.push_back(events[i]);
        (void)assemble_into(assembler, rows, i, batch_events, first_event, batched);
    }
    EXPECT_EQ(batched, txs.list);
}

// Builds the facts by hand and changes them step by step, so each check differs from the one
// before by few fields. Passing no event forces the line made from the transfer itself.
TEST(Summary, TransferLineForms) {
    TransactionFacts t;
    t.transfer_type = TransferType::Bulk;
    t.direction = TransferDirection::In;
    // With nothing requested and nothing transferred the transfer reads as a zero-length packet.
    // Once 64 bytes are requested the same zero is shown as "0/64 B".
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
    // Only one of the five characters is printable and the rest are dots, so the bytes are shown
    // as hex instead of quoted text.
    t.preview_hex = "00 00 41 00 00";
    t.preview_ascii = "..A..";
    EXPECT_EQ(summarize_transaction(t, nullptr).summary,
              "Isochronous ? (5 B) \xC2\xB7 [00 00 41 00 00]");
    EXPECT_EQ(summarize_transaction(t, nullptr).badge, "ISO");

    // Printable text is quoted: the first 36 characters, trimmed.
    const std::string text = "  OK+VERSION=1.2.3 build 0042 for the STM32H7 board";
    // The cut comes before the trimming: the two leading spaces count among the 36 characters,
    // which leaves 34 and ends inside the word "the". The length in the summary stays 5 because it
    // comes from `actual_length`, not from the preview.
    t.preview_ascii = text;
    t.preview_hex = "20 20";
    EXPECT_EQ(summarize_transaction(t, nullptr).summary,
              "Isochronous ? (5 B) \xC2\xB7 \"OK+VERSION=1.2.3 build 0042 for th\"");

    // Only the first ten bytes of hex are shown.
    t.preview_ascii = "............";
    // Twelve bytes are given and ten must appear. A preview text of dots alone is not worth
    // quoting, so the hex is used again.
    t.preview_hex = "00 01 02 03 04 05 06 07 08 09 0a 0b";
    t.transfer_type = TransferType::Unknown;
    t.direction = TransferDirection::Out;
    const TransactionLabel label = summarize_transaction(t, nullptr);
    EXPECT_EQ(label.summary, "Unknown OUT (5 B) \xC2\xB7 [00 01 02 03 04 05 06 07 08 09]");
    // A transfer type that is not known gets the general badge "USB".
    EXPECT_EQ(label.badge, "USB");

    t.transfer_type = TransferType::Interrupt;
    EXPECT_EQ(summarize_transaction(t, nullptr).badge, "INTR");
    t.transfer_type = TransferType::Control;
    EXPECT_EQ(summarize_transaction(t, nullptr).badge, "CTRL");
}

// The facts of a transaction are its view's fields.
TEST(Summary, FactsAreTheViewsFields) {
    const Paired txs = paired({submission("packet-0", "1", 0),
                               callback("packet-1", "1", 10, -75, {0x30, 0x31, 0x32, 0x00})});
    PreviewBuffer room;
    const TransactionFacts facts = facts_of(txs[0], room);
    EXPECT_EQ(facts.transfer_type, TransferType::Bulk);
    EXPECT_EQ(facts.direction, TransferDirection::In);
    EXPECT_EQ(facts.status, -75);
    EXPECT_FALSE(facts.setup);
    EXPECT_EQ(facts.actual_length, 4u);
    EXPECT_EQ(facts.requested_length, 64u);
    EXPECT_EQ(facts.preview_hex, "30 31 32 00");
    EXPECT_EQ(facts.preview_ascii, "012.");
    // The summary stored by the assembly must equal one made afresh from the view. A fact that the
    // view returned differently would show up here.
    EXPECT_EQ(summarize_transaction(facts, nullptr).summary, txs[0].summary());
    // Three of the four characters are printable, enough for the text to be quoted with its final
    // dot. The error suffix follows the preview.
    EXPECT_EQ(txs[0].summary(), "Bulk IN (4 B) \xC2\xB7 \"012.\" \xC2\xB7 OVERFLOW");
}

// USBPcap records no length for an IN submission: while it is open its zeros
// say nothing, so the summary and the view say the length is not known; its
// completion brings the length. A usbmon submission's zero, an OUT submission
// and a completion keep their numbers.
TEST(Summary, OpenUsbpcapInSubmissionHasNoKnownLength) {
    // Works on its own copy of the record. The device key's "windows" prefix is what sets these
    // rows apart from the usbmon ones, which keep "linux".
    const auto usbpcap = [](Rec r) {
        r.transfer.device_key = "windows:1:3";
        r.transfer.requested_length = 0;
        return r;
    };
    // Differs from the open IN submission only in its direction. Here the zero is a real length,
    // since an OUT submission knows what it sends.
    Rec out = usbpcap(submission("packet-3", "3", 30));
    out.transfer.endpoint = 0x02;
    out.transfer.direction = TransferDirection::Out;
    out.transfer.endpoint_label = "0x02 OUT";
    Rec linux_zero = submission("packet-4", "4", 40);
    linux_zero.transfer.requested_length = 0;
    // Five rows make four transactions, in this order: the open IN submission, the completed one,
    // the OUT submission and the usbmon submission with a zero length.
    const Paired txs =
        paired({usbpcap(submission("packet-0", "1", 0)), usbpcap(submission("packet-1", "2", 10)),
                usbpcap(callback("packet-2", "2", 20, 0, {0x01, 0x02})), out, linux_zero});
    ASSERT_EQ(txs.size(), 4u);
    EXPECT_TRUE(txs[0].length_not_known());
    EXPECT_EQ(txs[0].summary(), "Bulk IN (length not known)");
    EXPECT_EQ(txs[0].bytes(), 0u);
    EXPECT_FALSE(txs[1].length_not_known());
    EXPECT_EQ(txs[1].summary(), "Bulk IN (2 B) \xC2\xB7 [01 02]");
    EXPECT_FALSE(txs[2].length_not_known());
    EXPECT_EQ(txs[2].summary(), "Bulk OUT (ZLP)");
    EXPECT_FALSE(txs[3].length_not_known());
    EXPECT_EQ(txs[3].summary(), "Bulk IN (ZLP)");
    // The raw rows: each USBPcap IN submission, answered or not.
    EXPECT_TRUE(usbpcap_length_not_known(txs.rows, 0));
    EXPECT_TRUE(usbpcap_length_not_known(txs.rows, 1));
    EXPECT_FALSE(usbpcap_length_not_known(txs.rows, 2));
    EXPECT_FALSE(usbpcap_length_not_known(txs.rows, 3));
    EXPECT_FALSE(usbpcap_length_not_known(txs.rows, 4));
}

TEST(Summary, SetupPacketWinsOverEvent) {
    TransactionFacts t;
    t.transfer_type = TransferType::Control;
    // The fields are the request type, request, value, index and length of a USB setup packet.
    // 0x21 is a class request to an interface, and the index 0 becomes the "if=0" of the summary.
    t.setup = UsbSetupPacket{0x21, 0x20, 0, 0, 7};
    const EventLabel hid{"hid", "Key press"};
    TransactionLabel label = summarize_transaction(t, &hid);
    // The HID event passed in is ignored for both badge and text, since the setup packet already
    // says what the transfer does.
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
    // Bits 5 and 6 of the first byte give the kind of request: standard for 0x80, vendor for 0x40,
    // class for 0xA1 and 0x21, reserved for 0x60. Within the class requests the second byte
    // chooses the badge, and one that matches nothing falls back to "CTRL".
    for (const auto& c : cases) {
        t.setup = c.setup;
        const std::string_view badge = summarize_transaction(t, nullptr).badge;
        EXPECT_EQ(badge, c.badge) << int(c.setup.b_request);
        // A list keeps a badge as a number, and a badge missing from the table would come back as
        // "USB". Going to the number and back shows that each one used here is in it.
        EXPECT_EQ(kTransactionBadges[badge_number(badge)], badge);  // a badge a list stores
    }

    // The high byte of the value 0x0100 is descriptor type 1, the device descriptor, and 18 is the
    // length asked for. The status suffix is added to setup summaries too.
    t.setup = UsbSetupPacket{0x80, 0x06, 0x0100, 0, 18};
    t.status = -32;
    EXPECT_EQ(summarize_transaction(t, nullptr).summary,
              "GET_DESCRIPTOR (Device \xC2\xB7 18 B) \xC2\xB7 STALL");
}

// The names are matched exactly, case included. "HID" in capitals and the unlisted "dfu" both fall
// back to the badge of the interrupt transfer.
TEST(Summary, DecoderBadges) {
    TransactionFacts t;
    t.transfer_type = TransferType::Interrupt;
    const std::pair<const char*, const char*> cases[] = {
        {"hid", "HID"},     {"cdc", "CDC"},          {"msc", "MSC"},
        {"storage", "MSC"}, {"mass-storage", "MSC"}, {"uvc", "UVC"},
        {"video", "UVC"},   {"HID", "INTR"},         {"dfu", "INTR"},
    };
    for (const auto& [decoder, badge] : cases) {
        const EventLabel e{decoder, "x"};
        const std::string_view got = summarize_transaction(t, &e).badge;
        EXPECT_EQ(got, badge) << decoder;
        EXPECT_EQ(kTransactionBadges[badge_number(got)], got) << decoder;
    }
    EXPECT_EQ(badge_number("STD"), 0u);  // any other text reads as "USB"
}

TEST(Summary, NormalizeSummaryText) {
    // The run "\r\n\n" holds an empty line, which is dropped, so one separator is written and not
    // two.
    EXPECT_EQ(normalize_summary_text("line one\r\n\nline two "), "line one \xC2\xB7 line two");
    EXPECT_EQ(normalize_summary_text(" \r\n \n"), "");
    EXPECT_EQ(normalize_summary_text(""), "");
    // The ideographic space takes three bytes in UTF-8. Trimming must recognise the whole
    // character, as a check for ASCII blanks would leave it in place.
    EXPECT_EQ(normalize_summary_text("\xE3\x80\x80wide\xE3\x80\x80"), "wide");  // U+3000
    // A lone carriage return ends a line as well.
    EXPECT_EQ(normalize_summary_text("a\rb"), "a \xC2\xB7 b");
}

// Linux codes are small negative numbers, while the Windows ones have the top bit set and turn
// negative when cast to 32 signed bits. A positive status is no error, and neither is -115, which
// means that the URB is still in progress.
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
        // A null message means that the row checks only the code and the error flag, mostly where
        // another status gives the same explanation.
        if (c.message) {
            EXPECT_EQ(e.message, c.message) << c.status;
        }
        // Every status must offer a hint, also those covered by the general "STATUS" and "ERROR"
        // rows.
        EXPECT_FALSE(e.hint.empty());
    }
    EXPECT_EQ(explain_status(0).hint, "No error.");
    EXPECT_EQ(explain_status(-2).hint,
              "Host software closed the interface or timed out an asynchronous read.");
}

// A transaction's bytes: the first non-empty payload of its primary, submission
// and completion rows, in that order.
TEST(TransactionPayload, FirstNonEmptyInOrder) {
    // Both payloads and the status are set per case because they work together: the status decides
    // which row is primary, and that row's bytes are tried first.
    struct Case {
        const char* label;
        Bytes submitted, completed;
        std::int32_t status;
        bool completes;
        Bytes expected;
    } cases[] = {
        {"no row has bytes", {}, {}, 0, true, {}},
        {"the submission's, the completion empty", {0x01}, {}, 0, true, {0x01}},
        {"the completion's when it brought the payload", {}, {0x02, 0x03}, 0, true, {0x02, 0x03}},
        {"an error completion is primary: its bytes first",
         {0x01},
         {0x02, 0x03},
         -32,
         true,
         {0x02, 0x03}},
        {"a primary submission's own bytes first", {0x01}, {0x02, 0x03}, 0, true, {0x01}},
        {"an open submission without bytes", {}, {}, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The submission is present in each case; the completion is added only where the case asks
        // for one, so the open submission can be tested too.
        std::vector<Rec> recs = {row("packet-0", kEventSubmission, "1", 0, {}, c.submitted)};
        if (c.completes) recs.push_back(callback("packet-1", "1", 10, c.status, c.completed));
        const Paired txs = paired(recs);
        ASSERT_EQ(txs.size(), 1u);
        // With {0x01} submitted and {0x02, 0x03} completed, status 0 yields the submission's byte
        // and -32 the completion's two, as the error makes the completion primary.
        EXPECT_EQ(bytes_of(txs[0].payload()), c.expected);
    }

    // A primary submission with stored previews but no bytes (a session file's
    // row): the completion's bytes.
    TransferTable rows;
    const Rec sub = submission("packet-0", "1", 0);
    const Rec done = callback("packet-1", "1", 10, 0, {0x02, 0x03});
    // The row is marked as having a payload, with a preview of one byte, although the bytes stored
    // for it are empty. This keeps the submission primary, where a plain one without payload would
    // hand over to its completion.
    rows.push_back_stored(sub.transfer, rows.add_payload({}), true,
                          StoredPreview{"aa", ".", 1, false});
    append(rows, done);
    const TransactionList list = assemble_transactions(rows, {});
    ASSERT_EQ(list.size(), 1u);
    const TransactionView t(rows, list, 0);
    EXPECT_EQ(t.primary_packet_id(), "packet-0");
    // Preview and bytes come from different rows here: the preview stays with the primary
    // submission, while the search for bytes passes over its empty payload and takes the
    // completion's.
    EXPECT_EQ(t.payload_preview_hex(), "aa");
    EXPECT_EQ(bytes_of(t.payload()), (Bytes{0x02, 0x03}));
}

}  // namespace
}  // namespace korvane
