/*
 * Checks trace filtering over the paired view of transactions and the raw view of transfer rows.
 * Hand-written tables state which rows each filter keeps, and every case runs through a one-off
 * match call, a prepared TraceFilter that appends row positions, and, where the filter has a text
 * needle, a search of the whole list whose verdicts are handed back to the filter. Randomised
 * tests then hold the text searches against a plain reference or against each other. Expected
 * results depend on the order in which the fixtures add their rows, so fixtures and tables have to
 * change together.
 */
#include "domain/trace_filter.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "trace_fixture.hpp"

namespace korvane {
namespace {

using testing::make_transfer;
using testing::session_of;
using testing::TxSpec;

// `n` bytes drawn from `alphabet`.
std::string random_chars(std::mt19937& rng, std::string_view alphabet, std::size_t n) {
    std::string text;
    // The draw is per byte, not per character, so a two-byte letter in the alphabet can come out
    // split or reversed and the text need not be valid UTF-8. The alphabet must not be empty,
    // because its size is the divisor; n = 0 gives an empty text.
    for (std::size_t i = 0; i < n; ++i)
        text.push_back(alphabet[rng() % alphabet.size()]);
    return text;
}

// ---- paired view -------------------------------------------------------------

// Ten completed transactions: transaction k is "packet-{2k-1}" and "packet-{2k}".
struct PairedFixture {
    CaptureSession session;

    static TxSpec tx(std::uint8_t endpoint, TransferType type, std::string badge,
                     std::string summary) {
        // Every spec gets a duration, as suits a completed transaction. The packet numbering
        // counts on two packets for each: if one took a single packet, all later ids would shift
        // and the bookmark cases would point at the wrong rows.
        TxSpec t;
        t.endpoint = endpoint;
        t.type = type;
        t.duration_us = 10;
        t.badge = std::move(badge);
        t.summary = std::move(summary);
        return t;
    }

    // The push order sets the sequence numbers 1 to 10 that the case table expects. Add new
    // transactions at the end, and extend kAll and the affected cases; an insertion in the middle
    // renumbers everything after it.
    PairedFixture() {
        std::vector<TxSpec> specs;
        specs.push_back(tx(0x00, TransferType::Control, "ENUM", "GET_DESCRIPTOR Device"));  // 1
        TxSpec bulk = tx(0x81, TransferType::Bulk, "BULK", "Bulk IN (5 B)");                // 2
        bulk.urb_id = "ffff8800aa";
        bulk.payload = Bytes{'h', 'e', 'l', 'l', 'o'};  // previews "68 65 6c 6c 6f", "hello"
        specs.push_back(bulk);
        specs.push_back(tx(0x83, TransferType::Interrupt, "INTR", "Interrupt IN (8 B)"));  // 3
        specs.push_back(tx(0x00, TransferType::Control, "HID", "SET_IDLE"));               // 4
        specs.push_back(tx(0x02, TransferType::Bulk, "CDC", "AT+CGMI"));                   // 5
        specs.push_back(tx(0x02, TransferType::Bulk, "MSC", "READ(10) café"));             // 6
        specs.push_back(
            tx(0x84, TransferType::Isochronous, "ISO", "Isochronous IN (0/512 B)"));  // 7
        // The one transaction given a failing status. The error preset and the errors-only switch
        // must both come down to this row alone, and since its badge is BULK, errors only combined
        // with the Cdc preset leaves nothing.
        TxSpec stall = tx(0x81, TransferType::Bulk, "BULK", "Bulk IN · STALL");       // 8
        stall.status = -32;
        specs.push_back(stall);
        // The label lacks the digits 81 although the endpoint is 0x81. That separates the two
        // endpoint tests: "0X81" finds this row by address, while "81" is looked up in the label
        // and misses it.
        TxSpec odd = tx(0x81, TransferType::Bulk, "BULK", "Bulk IN (3 B)");  // 9
        odd.endpoint_label = "EP1 IN";
        // No bytes, previews stored apart: searched through the hex preview.
        odd.preview = StoredPreview{"0a zz 0b", "", 3, false};
        specs.push_back(odd);
        TxSpec other_device = tx(0x81, TransferType::Bulk, "BULK", "Bulk IN");  // 10
        other_device.device_key = "linux:1:3";
        specs.push_back(other_device);
        session = session_of(specs);
    }
};

// The members are filled by position in the table's braces, so their order must match the rows
// there. The expected values are one-based sequence numbers, not list positions.
struct PairedCase {
    const char* name;
    PacketFilter filter;
    QuickFilterPreset preset = QuickFilterPreset::All;
    bool errors_only = false;
    std::vector<std::string> bookmarks;
    std::vector<std::uint64_t> seqs;  // expected, in order
};

// A filter with one text condition set.
PacketFilter with(std::optional<std::string> PacketFilter::*field, std::string value) {
    // The pointer to member picks which optional string to set, so one helper serves text,
    // endpoint, hex and device. All other conditions keep their defaults, which accept every row.
    PacketFilter f;
    f.*field = std::move(value);
    return f;
}
// The table's text cases show the rule: " HeLLo " is trimmed and case-folded, then finds "hello".
// Folding covers ASCII letters only, so "CAFÉ" does not find "café". Summary, badge, endpoint
// label, URB id and ASCII preview are searched; packet and transaction ids are not.
PacketFilter with_text(std::string text) {
    return with(&PacketFilter::text, std::move(text));
}
// A value such as "0X81" is compared as an address, in either letter case. Others are trimmed and
// sought inside the label, so " in " finds all the IN endpoints, and decimal "129" finds nothing
// even though it equals 0x81.
PacketFilter with_endpoint(std::string e) {
    return with(&PacketFilter::endpoint, std::move(e));
}
// Separators alone set no condition and keep all rows, whereas malformed input ("abc", "0x", "zz")
// keeps none. Bytes must be adjacent: in 68 65 6c 6c 6f, "65 6C" hits and "68 6c" does not. "0a0b"
// hits the stored preview "0a zz 0b" because the unreadable piece is dropped before the search.
PacketFilter with_hex(std::string hex) {
    return with(&PacketFilter::hex, std::move(hex));
}
// The key is compared whole and untrimmed: " linux:1:3" with its leading blank keeps nothing. An
// empty key, as in the cleared filter, sets no condition.
PacketFilter with_device(std::string key) {
    return with(&PacketFilter::device_key, std::move(key));
}

// The expectation for filters that reject nothing; it has to list as many transactions as
// PairedFixture builds.
const std::vector<std::uint64_t> kAll{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

std::vector<PairedCase> paired_cases() {
    // Unlike a default filter, this one has its fields set, but to values that must count as no
    // condition: Unknown enumerators, blank text and empty strings. If any of them were taken
    // literally, rows would vanish.
    PacketFilter cleared;
    cleared.direction = TransferDirection::Unknown;
    cleared.transfer_type = TransferType::Unknown;
    cleared.text = "   ";
    cleared.endpoint = "";
    cleared.device_key = "";
    PacketFilter out;
    out.direction = TransferDirection::Out;
    PacketFilter interrupt;
    interrupt.transfer_type = TransferType::Interrupt;
    // Conditions are joined with AND. Only transaction 2 previews as "hello", and it is also an IN
    // bulk transfer, so it has to pass all three tests at once.
    PacketFilter in_bulk_hello = with_text("hello");
    in_bulk_hello.direction = TransferDirection::In;
    in_bulk_hello.transfer_type = TransferType::Bulk;
    // Bookmarks name packets, and either packet of a transaction selects it: "packet-4" completes
    // transaction 2 (2 × 2), "packet-5" submits transaction 3 (2 × 3 - 1), and "packet-99" belongs
    // to none and is ignored. The Hid and Uvc presets accept the badge or the transfer type, which
    // is why Hid keeps both 3, an interrupt, and 4, a control transfer with the HID badge.
    return {
        {"cleared filter", cleared, QuickFilterPreset::All, false, {}, kAll},
        {"preset errors", {}, QuickFilterPreset::Errors, false, {}, {8}},
        {"errors only", {}, QuickFilterPreset::All, true, {}, {8}},
        {"errors only with a class preset", {}, QuickFilterPreset::Cdc, true, {}, {}},
        {"preset control", {}, QuickFilterPreset::Control, false, {}, {1, 4}},
        {"preset hid: badge or interrupt", {}, QuickFilterPreset::Hid, false, {}, {3, 4}},
        {"preset cdc", {}, QuickFilterPreset::Cdc, false, {}, {5}},
        {"preset msc", {}, QuickFilterPreset::Msc, false, {}, {6}},
        {"preset uvc: badge or isochronous", {}, QuickFilterPreset::Uvc, false, {}, {7}},
        {"bookmarks, none", {}, QuickFilterPreset::Bookmarked, false, {}, {}},
        {"bookmark on a completion id",
         {},
         QuickFilterPreset::Bookmarked,
         false,
         {"packet-4", "packet-99"},
         {2}},
        {"bookmark on a submission id",
         {},
         QuickFilterPreset::Bookmarked,
         false,
         {"packet-5"},
         {3}},
        {"device exact", with_device("linux:1:3"), QuickFilterPreset::All, false, {}, {10}},
        {"device with a leading blank",
         with_device(" linux:1:3"),
         QuickFilterPreset::All,
         false,
         {},
         {}},
        {"endpoint address form",
         with_endpoint("0X81"),
         QuickFilterPreset::All,
         false,
         {},
         {2, 8, 9, 10}},
        {"endpoint label part", with_endpoint("81"), QuickFilterPreset::All, false, {}, {2, 8, 10}},
        {"endpoint trimmed",
         with_endpoint(" in "),
         QuickFilterPreset::All,
         false,
         {},
         {2, 3, 7, 8, 9, 10}},
        {"endpoint decimal is not an address form",
         with_endpoint("129"),
         QuickFilterPreset::All,
         false,
         {},
         {}},
        {"direction out", out, QuickFilterPreset::All, false, {}, {1, 4, 5, 6}},
        {"transfer type", interrupt, QuickFilterPreset::All, false, {}, {3}},
        {"text in summary", with_text("stall"), QuickFilterPreset::All, false, {}, {8}},
        {"text in ascii preview, folded",
         with_text(" HeLLo "),
         QuickFilterPreset::All,
         false,
         {},
         {2}},
        {"text in badge", with_text("cdc"), QuickFilterPreset::All, false, {}, {5}},
        {"text in label", with_text("ep1"), QuickFilterPreset::All, false, {}, {9}},
        {"text in urb id", with_text("8800AA"), QuickFilterPreset::All, false, {}, {2}},
        {"text not in tx id or packet id",
         with_text("tx-2"),
         QuickFilterPreset::All,
         false,
         {},
         {}},
        {"text not in packet id", with_text("packet-3"), QuickFilterPreset::All, false, {}, {}},
        {"text folds ASCII only", with_text("CAFÉ"), QuickFilterPreset::All, false, {}, {}},
        {"text with a non-ASCII letter", with_text("café"), QuickFilterPreset::All, false, {}, {6}},
        {"all tests together", in_bulk_hello, QuickFilterPreset::All, false, {}, {2}},
        {"hex of separators only", with_hex(" -,: "), QuickFilterPreset::All, false, {}, kAll},
        {"hex odd digit count", with_hex("abc"), QuickFilterPreset::All, false, {}, {}},
        {"hex lone 0x", with_hex("0x"), QuickFilterPreset::All, false, {}, {}},
        {"hex non-hex digit", with_hex("zz"), QuickFilterPreset::All, false, {}, {}},
        {"hex in stored payload", with_hex("65 6C"), QuickFilterPreset::All, false, {}, {2}},
        {"hex not contiguous", with_hex("68 6c"), QuickFilterPreset::All, false, {}, {}},
        {"hex through the preview", with_hex("0a0b"), QuickFilterPreset::All, false, {}, {9}},
        {"hex on empty payload and preview", with_hex("00"), QuickFilterPreset::All, false, {}, {}},
    };
}

TEST(TraceFilterPaired, TableOfCases) {
    const PairedFixture fx;
    const TransactionViews txs = fx.session.transaction_views();
    // These assertions pin the fixture facts that the table relies on, so a changed fixture stops
    // here instead of failing in many cases. Indexes start at 0: txs[1] is transaction 2, txs[7]
    // is 8 and txs[8] is 9.
    ASSERT_EQ(txs.size(), 10u);
    ASSERT_EQ(txs[1].payload_preview_ascii(), "hello");
    ASSERT_EQ(txs[1].complete_packet_id(), "packet-4");
    ASSERT_TRUE(txs[7].is_error());
    ASSERT_TRUE(txs[8].payload().empty());
    ASSERT_EQ(txs[8].payload_preview_hex(), "0a zz 0b");
    for (const PairedCase& c : paired_cases()) {
        // Built afresh for each case because the prepared filter further down takes the set by
        // move. The row-by-row loop needs it intact and must therefore run before that.
        BookmarkSet bookmarks(c.bookmarks.begin(), c.bookmarks.end());
        std::vector<std::uint64_t> one_by_one;
        for (const TransactionView t : txs) {
            if (matches_transaction_filter(t, c.filter, c.preset, c.errors_only, bookmarks)) {
                one_by_one.push_back(t.seq());
            }
        }
        EXPECT_EQ(one_by_one, c.seqs) << c.name;

        // The prepared filter of a refresh gives the same rows, and so does the
        // whole-list pass with the text test answered for the whole list.
        const TraceFilter prepared(c.filter, c.preset, c.errors_only, std::move(bookmarks));
        VisibleRowIndex visible;
        append_visible_transactions(visible, txs, 0, prepared);
        std::vector<std::uint64_t> listed;
        // The filter appends zero-based positions, so they are turned into sequence numbers before
        // the comparison; position 7, for example, becomes 8.
        for (const std::uint32_t i : visible)
            listed.push_back(txs[i].seq());
        EXPECT_EQ(listed, c.seqs) << c.name;

        // Cases without a needle have no text verdicts to supply. With one, `found` settles only
        // the text condition, and the prepared filter still applies the rest. Both results hold
        // positions here, so they are compared directly.
        if (prepared.text_needle()) {
            const std::vector<std::uint8_t> found =
                transactions_with_text(txs, *prepared.text_needle());
            VisibleRowIndex with_found;
            append_visible_transactions(with_found, txs, prepared, found);
            EXPECT_EQ(with_found, visible) << c.name;
        }
    }
}

// The list already holds position 0, which does not contain "bulk"; it must stay, as appending
// neither clears nor rechecks earlier entries. Positions 1 and 7 would match but lie before the
// start at 8, so only 8 and 9 are added. A start of 50, past the ten rows, adds nothing.
TEST(TraceFilterPaired, AppendStartsAtTheGivenPosition) {
    const PairedFixture fx;
    const TraceFilter filter(with_text("bulk"), QuickFilterPreset::All, false, {});
    VisibleRowIndex visible{0};
    append_visible_transactions(visible, fx.session.transaction_views(), 8, filter);
    EXPECT_EQ(visible, (VisibleRowIndex{0, 8, 9}));
    append_visible_transactions(visible, fx.session.transaction_views(), 50, filter);
    EXPECT_EQ(visible.size(), 3u);
}

// The text test folds without copying; compare it with lower-casing the
// summary and searching byte-wise, over random texts of every length around
// the eight-byte steps of the search. The other four texts hold nothing the
// needles can match.
TEST(TraceFilterPaired, TextSearchAgreesWithLowerCasedSearch) {
    // The standard fixes the output of mt19937 for a given seed, so every run tests the same
    // texts. Changing the alphabet or the number of draws changes all the texts that follow.
    std::mt19937 rng(7);
    const std::string alphabet = "aAbBsS +-0\xc3\xa9\x80";
    auto random_text = [&](std::size_t n) { return random_chars(rng, alphabet, n); };
    std::vector<TxSpec> specs(4000);
    std::vector<std::string> needles;
    for (TxSpec& t : specs) {
        // With the label empty, the remaining fixed letters f, c, t, r and l must stay out of the
        // alphabet. Otherwise a hit in the URB id or badge would contradict the reference, which
        // looks at the summary alone.
        t.endpoint_label = "";
        t.urb_id = "f";
        t.badge = "CTRL";
        t.summary = random_text(rng() % 40);
        needles.push_back(random_text(1 + rng() % 3));
    }
    const CaptureSession s = session_of(specs);
    ASSERT_EQ(s.transactions.size(), specs.size());
    ASSERT_EQ(s.transaction(0).endpoint_label(), "");
    for (std::size_t n = 0; n < specs.size(); ++n) {
        const std::string& needle = needles[n];
        // The filter trims its text but the reference searches the needle as it stands. A needle "
        // a" would be sought as "a" by one and with its blank by the other, so needles with outer
        // white space are skipped.
        if (trim_unicode_whitespace(needle).size() != needle.size()) continue;
        const TransactionView t = s.transaction(n);
        const bool expected = contains_bytes(ascii_lowercase(t.summary()), ascii_lowercase(needle));
        EXPECT_EQ(
            matches_transaction_filter(t, with_text(needle), QuickFilterPreset::All, false, {}),
            expected)
            << t.summary() << " / " << needle;
    }
}

// The whole-list text test gives the row-by-row verdicts: random texts in all
// five fields (summaries shared by many transactions, previews of payload bytes
// and previews stored apart), never a hit that spans two fields or two rows.
TEST(TraceFilterPaired, SearchTextAgreesWithTheRowTest) {
    std::mt19937 rng(3);
    const std::string alphabet = "aAbB 0\xc3\xa9";
    auto random_text = [&](std::size_t n) { return random_chars(rng, alphabet, n); };
    std::vector<TxSpec> specs(300);
    for (TxSpec& t : specs) {
        t.summary = random_text(rng() % 6);
        t.endpoint_label = random_text(rng() % 3);
        t.badge = std::string(kTransactionBadges[rng() % kTransactionBadges.size()]);
        t.urb_id = random_text(rng() % 3);  // empty: "ffff{seq}"
        switch (rng() % 3) {
            case 0: {  // previews stored apart from an empty payload
                const std::string ascii = random_text(rng() % 4);
                t.preview = StoredPreview{"", ascii, ascii.size(), false};
                break;
            }
            case 1: {  // a completion's bytes: its previews become the transaction's
                const std::string bytes = random_text(rng() % 4);
                t.duration_us = 5;
                t.payload.assign(bytes.begin(), bytes.end());
                break;
            }
            // The remaining rows carry neither payload nor stored preview, about half of them with
            // a duration, so the search also meets transactions that have no preview text to
            // offer.
            default:
                if (rng() % 2) t.duration_us = 5;
                break;
        }
    }
    // Two fields side by side: "bc" spans them, "ab" lies in one.
    specs[0].summary = "ab";
    specs[0].endpoint_label = "cd";
    specs[0].badge = "HID";
    specs[0].urb_id = "f";
    // The loop may have given this row a random preview or payload. Both are removed so that its
    // searchable text is known exactly and the fixed expectation for found[0] below can hold.
    specs[0].preview.reset();
    specs[0].payload.clear();
    // A URB id kept as read, not hex digits.
    specs[1].urb_id = "urb-q";
    const CaptureSession s = session_of(specs);
    const TransactionViews txs = s.transaction_views();
    ASSERT_EQ(txs.size(), specs.size());
    // The letter is appended separately because a \x escape takes in every hex digit that follows:
    // written in one literal, the "a" would become part of the escape.
    std::string accented = "\xc3\xa9";
    accented += "a";
    const std::vector<std::string> needles = {"bc",     "a",   "ab", "b0", "AB",
                                              accented, "aaa", "0",  "b-q"};
    for (const std::string& needle : needles) {
        SCOPED_TRACE(needle);
        const TraceFilter filter(with_text(needle), QuickFilterPreset::All, false, {});
        // No needle in the list is blank, so the filter has one to dereference. As text is its
        // only condition, its full verdict for a row must equal the text verdict.
        const std::vector<std::uint8_t> found = transactions_with_text(txs, *filter.text_needle());
        ASSERT_EQ(found.size(), txs.size());
        for (std::size_t i = 0; i < txs.size(); ++i)
            ASSERT_EQ(found[i] != 0, filter.matches(txs[i])) << i;
        // Row 0 holds "ab" and "cd" in separate fields, so "a", "ab" and "AB" must hit. "bc" would
        // hit only if the search ran from the end of one field into the next.
        EXPECT_EQ(found[0] != 0, needle == "a" || needle == "ab" || needle == "AB");
        if (needle == "b-q") {
            EXPECT_TRUE(found[1]) << "in the URB id kept as read";
        }
    }
}

// ---- raw view -------------------------------------------------------------------

struct RawFixture {
    TransferTable rows;

    void add(std::string_view event, std::uint8_t endpoint, TransferType type,
             std::optional<std::int32_t> status, const Bytes& payload = {}) {
        // The id is taken before the row is added, so the row at position i is "packet-{i+1}".
        // That is why the bookmark "packet-7" selects position 6.
        const std::string id = "packet-" + std::to_string(rows.size() + 1);
        UsbTransfer t = make_transfer(id, event, "1", 0, endpoint, type, status);
        t.captured_length = payload.size();
        rows.push_back(t, payload, !payload.empty());
    }

    // Only rows 2 and 3 count as errors: a callback with a negative status and a submit error. The
    // near misses are deliberate data for the table: row 4 is a callback without a status, row 5 a
    // submission with a negative one, and row 8 a callback with a positive one.
    RawFixture() {
        add(kEventSubmission, 0x80, TransferType::Control, std::nullopt);  // 0
        add(kEventCallback, 0x80, TransferType::Control, 0);               // 1
        add(kEventCallback, 0x81, TransferType::Bulk, -32);                // 2
        add(kEventSubmitError, 0x02, TransferType::Bulk,
            static_cast<std::int32_t>(0xC0000004u));                                      // 3
        add(kEventCallback, 0x81, TransferType::Bulk, std::nullopt);                      // 4
        add(kEventSubmission, 0x81, TransferType::Bulk, -115);                            // 5
        add(kEventCallback, 0x83, TransferType::Interrupt, 0);                            // 6
        add(kEventCallback, 0x84, TransferType::Isochronous, 0);                          // 7
        // None of the four bytes is printable ASCII, so the payload's text is "....", which the
        // text case looks for; the hex case finds "ad be" inside the same bytes.
        add(kEventCallback, 0x81, TransferType::Bulk, 5, Bytes{0xde, 0xad, 0xbe, 0xef});  // 8
    }
};

// Same layout as PairedCase, but the expected values are zero-based row positions, not sequence
// numbers.
struct RawCase {
    const char* name;
    PacketFilter filter;
    QuickFilterPreset preset = QuickFilterPreset::All;
    bool errors_only = false;
    std::vector<std::string> bookmarks;
    VisibleRowIndex positions;
};

std::vector<RawCase> raw_cases() {
    // Three conditions meet here: the Cdc preset keeps bulk rows 2, 3, 4, 5 and 8, and the
    // endpoint then removes row 3, which is on 0x02.
    PacketFilter device_and_endpoint = with_endpoint("0x81 in");
    device_and_endpoint.device_key = "linux:1:2";
    // Raw rows are judged by transfer type alone under the class presets, so Cdc and Msc both mean
    // bulk and give equal results. Text is sought in one running record, which lets "ISOCHRONOUS
    // 0x84" match across type and endpoint. The event name is not part of that record, so
    // "callback" finds nothing in spite of the callback rows.
    return {
        {"cleared", {}, QuickFilterPreset::All, false, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"preset errors", {}, QuickFilterPreset::Errors, false, {}, {2, 3}},
        {"errors only", {}, QuickFilterPreset::All, true, {}, {2, 3}},
        {"errors only with control", {}, QuickFilterPreset::Control, true, {}, {}},
        {"preset control", {}, QuickFilterPreset::Control, false, {}, {0, 1}},
        {"preset hid: interrupt only", {}, QuickFilterPreset::Hid, false, {}, {6}},
        {"preset cdc: bulk", {}, QuickFilterPreset::Cdc, false, {}, {2, 3, 4, 5, 8}},
        {"preset msc: bulk", {}, QuickFilterPreset::Msc, false, {}, {2, 3, 4, 5, 8}},
        {"preset uvc: isochronous", {}, QuickFilterPreset::Uvc, false, {}, {7}},
        {"bookmarks, none", {}, QuickFilterPreset::Bookmarked, false, {}, {}},
        {"bookmark", {}, QuickFilterPreset::Bookmarked, false, {"packet-7"}, {6}},
        {"packet filter fields",
         device_and_endpoint,
         QuickFilterPreset::Cdc,
         false,
         {},
         {2, 4, 5, 8}},
        {"text in the record", with_text("-32"), QuickFilterPreset::All, false, {}, {2}},
        {"text in the record, folded",
         with_text("ISOCHRONOUS 0x84"),
         QuickFilterPreset::All,
         false,
         {},
         {7}},
        {"text in the payload's printable text",
         with_text("...."),
         QuickFilterPreset::All,
         false,
         {},
         {8}},
        {"text nowhere", with_text("callback"), QuickFilterPreset::All, false, {}, {}},
        {"hex with a stored payload", with_hex("ad be"), QuickFilterPreset::All, false, {}, {8}},
        {"hex invalid", with_hex("0x"), QuickFilterPreset::All, false, {}, {}},
        {"hex separators only",
         with_hex("::"),
         QuickFilterPreset::All,
         false,
         {},
         {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
}

TEST(TraceFilterRaw, TableOfCases) {
    const RawFixture fx;
    for (const RawCase& c : raw_cases()) {
        BookmarkSet bookmarks(c.bookmarks.begin(), c.bookmarks.end());
        VisibleRowIndex one_by_one;
        for (std::uint32_t i = 0; i < fx.rows.size(); ++i) {
            if (matches_transfer_row_filter(fx.rows, i, c.filter, c.preset, c.errors_only,
                                            bookmarks)) {
                one_by_one.push_back(i);
            }
        }
        EXPECT_EQ(one_by_one, c.positions) << c.name;

        const TraceFilter prepared(c.filter, c.preset, c.errors_only, std::move(bookmarks));
        VisibleRowIndex visible;
        append_visible_transfer_rows(visible, fx.rows, 0, prepared);
        EXPECT_EQ(visible, c.positions) << c.name;
        // Starts from a list holding 0 to show that earlier entries survive unchecked. For the Cdc
        // preset, whose positions are 2, 3, 4, 5 and 8, a start at row 5 must give 0, 5, 8.
        VisibleRowIndex from_the_middle{0};
        append_visible_transfer_rows(from_the_middle, fx.rows, 5, prepared);
        VisibleRowIndex expected{0};
        for (const std::uint32_t i : c.positions) {
            if (i >= 5) expected.push_back(i);
        }
        EXPECT_EQ(from_the_middle, expected) << c.name;
        if (const auto& needle = prepared.text_needle()) {
            VisibleRowIndex whole;
            append_visible_transfer_rows(whole, fx.rows, prepared,
                                         transfer_rows_with_text(fx.rows, *needle));
            EXPECT_EQ(whole, c.positions) << c.name;
        }
    }
}

// The whole-table text test gives the row-by-row verdicts: random device keys, ids, labels
// and statuses, texts kept as read beside canonical ones, payloads; needles that lie in the
// id, span the id and the text after it, or lie in that text; with other conditions beside.
TEST(TraceFilterRaw, SearchTextAgreesWithTheRowTest) {
    std::mt19937 rng(11);
    // Holds digits, blanks and the minus sign on purpose, so that random texts can resemble parts
    // of ids and statuses and produce partial hits.
    const std::string alphabet = "aAbB -0172\xc3\xa9";
    auto random_text = [&](std::size_t n) { return random_chars(rng, alphabet, n); };
    const std::string devices[] = {"linux:1:2", "b0", "A 1", ""};
    const std::string_view events[] = {kEventSubmission, kEventCallback, kEventSubmitError};
    TransferTable rows;
    for (std::size_t n = 0; n < 600; ++n) {
        const std::uint8_t endpoint = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0x02 : 0x81);
        // About a quarter of the rows have no status; the others range from -20 to 19. The cast
        // comes before the subtraction because the generator's values are unsigned, and 0 - 20
        // would wrap to a huge number.
        const std::optional<std::int32_t> status =
            rng() % 4 == 0
                ? std::nullopt
                : std::optional<std::int32_t>(static_cast<std::int32_t>(rng() % 40) - 20);
        UsbTransfer t =
            make_transfer("packet-" + std::to_string(n + 1), events[rng() % 3], "ffff", 0, endpoint,
                          rng() % 2 ? TransferType::Bulk : TransferType::Interrupt, status);
        t.device_key = devices[rng() % std::size(devices)];
        if (rng() % 8 == 0) t.id = random_text(1 + rng() % 5);          // kept as read
        if (rng() % 8 == 0) t.endpoint_label = random_text(rng() % 4);  // kept as read
        const std::string bytes = rng() % 2 ? random_text(rng() % 6) : std::string();
        t.captured_length = bytes.size();
        // Rows with bytes always pass true here, while empty ones pass either value, so both kinds
        // of empty payload reach the search.
        rows.push_back(t, Bytes(bytes.begin(), bytes.end()), !bytes.empty() || rng() % 2);
    }
    // A fixed row after the 600 random ones, so that some verdicts can be stated outright. Its id
    // is built like that of the 17th row, so ids in this table need not be unique.
    rows.push_back(
        make_transfer("packet-17", kEventCallback, "ffff", 0, 0x81, TransferType::Bulk, -2),
        Bytes{}, false);
    const std::size_t last = rows.size() - 1;
    struct Needle {
        std::string text;
        std::optional<bool> in_last;  // the verdict for the last row, where it is plain
    };
    const Needle needles[] = {
        {"17 linux", true},  // spans the id and the text after it
        {"7 l", true},         {"packet-1", true},
        {"-2", true},          {"in -2", true},
        {"bulk 0x81", true},   {"2 bulk", false},
        {"a", std::nullopt},   {"b0", std::nullopt},
        {"0 a", std::nullopt}, {"\xc3\xa9", std::nullopt},
        {"ab", false},         {"-", true},
    };
    for (const Needle& needle : needles) {
        SCOPED_TRACE(needle.text);
        const std::vector<std::uint8_t> found = transfer_rows_with_text(rows, needle.text);
        ASSERT_EQ(found.size(), rows.size());
        // Each needle is tried with text alone and with endpoint and hex conditions beside it. The
        // loop variable is a copy because elements of a braced list are const and the body changes
        // the filter. Byte 61 is the letter "a", which some random payloads contain and others
        // lack.
        for (PacketFilter filter : {with_text(needle.text), with_endpoint("0x81")}) {
            filter.text = needle.text;
            if (filter.endpoint) filter.hex = "61";
            const TraceFilter prepared(filter, QuickFilterPreset::All, false, {});
            for (std::size_t i = 0; i < rows.size(); ++i) {
                // Passing in the text verdict must give the same answer as letting the filter work
                // it out, with the other conditions still applied in both calls.
                ASSERT_EQ(prepared.matches(rows, i, found[i] != 0), prepared.matches(rows, i)) << i;
            }
        }
        const TraceFilter text_only(with_text(needle.text), QuickFilterPreset::All, false, {});
        for (std::size_t i = 0; i < rows.size(); ++i)
            ASSERT_EQ(found[i] != 0, text_only.matches(rows, i)) << i;
        // Needles without a stated verdict are tested only for agreement between the two searches.
        if (needle.in_last) {
            EXPECT_EQ(found[last] != 0, *needle.in_last);
        }
    }
}

// ---- pieces ------------------------------------------------------------------------

TEST(TraceFilterPieces, PreviewHexBytes) {
    // White space splits the text, and a piece yields a byte only if all of it reads as a hex
    // number up to ff, with an optional plus sign and any leading zeros. In the third case "+ff",
    // "0FF" and "000a" give ff, ff and 0a, while "100" is too large, "-" and "+" have no digits
    // and "-1" is negative. In the last, é is attached to "0a" and spoils that piece.
    const std::vector<std::pair<std::string, Bytes>> cases{
        {"", {}},
        {"0a zz 0b", {0x0a, 0x0b}},
        {"+ff 100 - + 0FF 000a -1", {0xff, 0xff, 0x0a}},
        {"  \t0a\n\n", {0x0a}},
        {"0a\u00a00b\u30000c", {0x0a, 0x0b, 0x0c}},  // Unicode white space separates
        {"\xe2 0b", {0x0b}},                         // a broken sequence is a piece of its own
        {"0a\xc3\xa9 0b", {0x0b}},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(preview_hex_bytes(text), bytes) << text;
}

TEST(TraceFilterPieces, BookmarksAndLabelKeys) {
    std::vector<SessionAnnotation> notes(2);
    notes[0].target_id = "packet-3";
    notes[0].target_kind = "packet";
    notes[1].target_id = "anything";
    notes[1].target_kind = "other";
    // The target kind plays no part: the annotation of kind "other" is collected as well.
    EXPECT_EQ(collect_bookmarks(notes), (BookmarkSet{"packet-3", "anything"}));

    // Listed in the numeric order of the presets, since the loop casts 0 to 7 to the enum and uses
    // the same number as index. A new or moved preset needs a matching change to this array and to
    // the loop bound.
    const char* keys[] = {"preset.all", "preset.errors", "preset.control", "preset.hid",
                          "preset.cdc", "preset.msc",    "preset.uvc",     "preset.bookmarked"};
    for (std::uint8_t p = 0; p < 8; ++p) {
        EXPECT_EQ(quick_filter_label_key(static_cast<QuickFilterPreset>(p)), keys[p]);
    }
}

}  // namespace
}  // namespace korvane
