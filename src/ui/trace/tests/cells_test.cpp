// The texts, badges and tones of the trace row cells, and the column sets with their sort keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <tuple>

#include "app/core/product_catalog.hpp"
#include "ui/trace/trace_view.hpp"
#include "usb/helpers.hpp"

namespace korvane::trace {
namespace {

using quarn::Tone;

TEST(TraceCells, PairedResultBadges) {
    struct Case {
        std::optional<std::int32_t> status;
        std::string text;
        Tone tone;
    };
    // -115 is the one negative status here that is not Danger; it gives PENDING with Success. A
    // positive status is Success too, and a missing one gives PEND with Neutral. In the last case
    // 0xC0000001 is 3221225473 unsigned; less 4294967296 it becomes the -1073741823 in the text.
    const Case cases[] = {
        {0, "OK", Tone::Success},
        {-32, "STALL (-32)", Tone::Danger},
        {-115, "PENDING", Tone::Success},
        {7, "STATUS", Tone::Success},
        {-5, "ERROR (-5)", Tone::Danger},
        {std::nullopt, "PEND", Tone::Neutral},
        {static_cast<std::int32_t>(0xC0000001u), "CRC (-1073741823)", Tone::Danger},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paired_result_badge(c.status), (BadgeText{c.text, c.tone})) << c.text;
    }
}

// Whole microseconds are shown below 1000; from there the value is divided by 1000 and written
// with two decimals, without a step up to seconds: 1234567 gives 1234.567, shown as 1234.57ms.
TEST(TraceCells, LatencyAndTimeTexts) {
    EXPECT_EQ(latency_text(999), "999µs");
    EXPECT_EQ(latency_text(1000), "1.00ms");
    EXPECT_EQ(latency_text(1234567), "1234.57ms");
    EXPECT_EQ(latency_text(std::nullopt), "—");
    EXPECT_EQ(two_decimals(12.5), "12.50");
    EXPECT_EQ(two_decimals(0.0), "0.00");
    // The value rounds to zero but keeps its sign, as printf does with %.2f.
    EXPECT_EQ(two_decimals(-0.004), "-0.00");
    EXPECT_EQ(two_decimals(std::numeric_limits<double>::quiet_NaN()), "NaN");
    EXPECT_EQ(two_decimals(-std::numeric_limits<double>::infinity()), "-inf");
    // A number longer than the cell's 64-byte buffer keeps its first 63 characters.
    char whole[128];
    // The expected digits are printed here because a double near 1e70 is not exactly that number.
    // They take more than 70 characters, which fit into 128 bytes but not into 64.
    std::snprintf(whole, sizeof whole, "%.2f", 1e70);
    EXPECT_EQ(two_decimals(1e70), std::string(whole).substr(0, 63));
}

TEST(TraceCells, BookmarkStarThroughAnyPacketOfTheTransaction) {
    // A submission "s" paired with its callback "c", then a submission "p" left open.
    TransferTable rows;
    // The shared urb_id joins "s" and "c" into one transaction, and "p" under urb 2 makes the
    // second. Only the first element names std::tuple; the braced ones after it take their type
    // from it.
    for (const auto& [id, urb, event] :
         {std::tuple{"s", "1", "submission"}, {"c", "1", "callback"}, {"p", "2", "submission"}}) {
        UsbTransfer t;
        t.id = id;
        t.urb_id = urb;
        t.event_type = event;
        rows.push_back(t, {}, false);
    }
    const TransactionList list = assemble_transactions(rows, DecodedEventList{});
    ASSERT_EQ(list.size(), 2u);
    const TransactionView paired(rows, list, 0);
    const TransactionView open(rows, list, 1);
    const BookmarkSet only_completion{"c"};
    // The id of either packet marks the transaction: "c" is its completion and "s" its submission.
    EXPECT_TRUE(is_bookmarked(paired, only_completion));
    EXPECT_TRUE(is_bookmarked(paired, BookmarkSet{"s"}));
    EXPECT_EQ(seq_text(paired.seq(), is_bookmarked(paired, only_completion)), "★1");
    EXPECT_FALSE(is_bookmarked(paired, BookmarkSet{"x"}));
    EXPECT_FALSE(is_bookmarked(paired, BookmarkSet{}));
    EXPECT_TRUE(is_bookmarked(open, BookmarkSet{"p"}));
    // A bookmark on the first transaction's callback must not leak to a transaction that has no
    // callback of its own.
    EXPECT_FALSE(is_bookmarked(open, only_completion));
    EXPECT_EQ(seq_text(17, true), "★17");
    EXPECT_EQ(seq_text(17, false), "17");
}

TEST(TraceCells, ClassBadgeTones) {
    // STALL as a class badge stays Neutral, whereas a stall as a result is Danger: this tone tells
    // the kind of traffic, not its outcome.
    const std::pair<const char*, Tone> cases[] = {
        {"ENUM", Tone::Accent},   {"CTRL", Tone::Accent}, {"BULK", Tone::Success},
        {"CDC", Tone::Success},   {"MSC", Tone::Warning}, {"UVC", Tone::Warning},
        {"ISO", Tone::Warning},   {"HID", Tone::Neutral}, {"INTR", Tone::Neutral},
        {"STALL", Tone::Neutral}, {"", Tone::Neutral},
    };
    for (const auto& [badge, tone] : cases)
        EXPECT_EQ(class_badge_tone(badge), tone) << badge;
}

TEST(TraceCells, RawResultBadges) {
    struct Case {
        const char* event;
        std::optional<std::int32_t> status;
        BadgeText badge;
    };
    // The event counts as well as the status: -5 under an unknown event is Success, while -32 on a
    // callback is Danger. The text is the bare number without a name such as STALL. A callback
    // without a status is Success, where the paired badge is Neutral.
    const Case cases[] = {
        {"submission", -2, {"-2", Tone::Success}},  // only a completion's failure is danger
        {"callback", -32, {"-32", Tone::Danger}},  {"submit-error", -19, {"-19", Tone::Danger}},
        {"callback", 0, {"0", Tone::Success}},     {"callback", std::nullopt, {"—", Tone::Success}},
        {"odd", -5, {"-5", Tone::Success}},  // a text outside the four is no completion
    };
    for (const Case& c : cases) {
        UsbTransfer t;
        t.id = "packet-1";
        t.event_type = c.event;
        t.status = c.status;
        TransferTable rows;
        rows.push_back(t, {}, false);
        EXPECT_EQ(raw_result_badge(rows[0]), c.badge) << c.event;
    }
}

TEST(TraceCells, RawSummaryAndDeviceTexts) {
    // The expected text takes the first kPayloadPreviewBytes of this payload, so it must be at
    // least that long. Rising byte values make a cut at the wrong place or a shifted start
    // visible.
    Bytes long_payload(200);
    for (std::size_t i = 0; i < long_payload.size(); ++i)
        long_payload[i] = static_cast<std::uint8_t>(i);
    // A preview kept as a session file stored it, longer than any preview Korvane formats.
    const std::string stored_hex(400, 'a');
    struct Case {
        const char* urb;
        Bytes payload;
        std::optional<std::string> stored_hex;
        std::string summary;
    };
    // The separator dot appears only with a preview, so an empty payload leaves the URB id alone.
    // In the last case the payload is 01 but the stored text wins, and its 400 characters are not
    // cut.
    const Case cases[] = {
        {"ffff8881", {}, std::nullopt, "URB ffff8881"},
        {"ffff8881", {0x01, 0x02}, std::nullopt, "URB ffff8881 · 01 02"},
        {"0", {0xff}, std::nullopt, "URB 0 · ff"},
        {"ffff888812345678", {}, std::nullopt, "URB ffff888812345678"},
        {"0x12", {}, std::nullopt, "URB 0x12"},      // kept as read
        {"urb-FF", {}, std::nullopt, "URB urb-FF"},  // kept as read
        {"1a", long_payload, std::nullopt,
         "URB 1a · " + format_hex_bytes(std::span(long_payload).first(kPayloadPreviewBytes))},
        {"1a", {0x01}, stored_hex, "URB 1a · " + stored_hex},
    };
    for (const Case& c : cases) {
        UsbTransfer t;
        t.id = "packet-1";
        t.urb_id = c.urb;
        t.event_type = "callback";
        TransferTable rows;
        if (c.stored_hex) {
            rows.push_back_stored(t, rows.add_payload(c.payload), true,
                                  StoredPreview{*c.stored_hex, "?", 1, false});
        } else {
            rows.push_back(t, c.payload, !c.payload.empty());
        }
        EXPECT_EQ(raw_summary_text(rows, 0), c.summary) << c.urb;
    }

    TransferTable rows;
    UsbTransfer t;
    t.id = "packet-1";
    rows.push_back(t, {}, false);
    // One record is pushed three times with changes in between, and each row has to keep the
    // values it had when pushed: row 0 still reads 0:0 after bus and address are set.
    t.bus = 3;
    t.address = 14;
    rows.push_back(t, {}, false);
    t.bus.reset();
    rows.push_back(t, {}, false);
    EXPECT_EQ(raw_device_text(rows, 0), "0:0");
    EXPECT_EQ(raw_device_text(rows, 1), "3:14");
    EXPECT_EQ(raw_device_text(rows, 2), "0:14");
    EXPECT_EQ(transfer_type_title(TransferType::Isochronous), "Isochronous");
    EXPECT_EQ(transfer_type_title(static_cast<TransferType>(9)), "Unknown");
}

TEST(TraceColumns, LabelsWidthsAndSortKeys) {
    const quarn::Catalog catalog = product_catalog(quarn::kEnglish);
    struct Expect {
        const char* label;
        float width;  // negative: Flex with that minimum
        bool sortable;
    };
    const Expect paired[] = {{"#", 60, true},
                             {"+ms", 82, true},
                             {"EP", 88, true},
                             {"Class", 74, true},
                             {"Decoded Transaction / Summary", -200, false},
                             {"Len", 76, true},
                             {"Lat", 80, true},
                             {"Result", 124, true}};
    const Expect raw[] = {{"#", 60, true},
                          {"Event", 102, true},
                          {"EP", 88, true},
                          {"Type", 82, true},
                          {"URB ID & Payload Preview", -200, false},
                          {"Len", 76, true},
                          {"Bus:Dev", 78, false},
                          {"Result", 112, true}};
    // std::pair turns the arrays into pointers, so their length is lost and the loops rely on both
    // holding 8 entries.
    for (auto [mode, expect] :
         {std::pair{TraceViewMode::Paired, paired}, std::pair{TraceViewMode::RawUrbs, raw}}) {
        const auto columns = trace_columns(mode, catalog);
        ASSERT_EQ(columns.size(), 8u);
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(columns[i].label, expect[i].label);
            EXPECT_EQ(columns[i].sortable, expect[i].sortable) << expect[i].label;
            if (expect[i].width < 0) {
                const auto& flex = std::get<quarn::ColumnWidth::Flex>(columns[i].width.rule);
                EXPECT_EQ(flex.minimum, -expect[i].width);
                EXPECT_EQ(flex.weight, 1.0f);
            } else {
                EXPECT_EQ(std::get<quarn::ColumnWidth::Fixed>(columns[i].width.rule).width,
                          expect[i].width);
            }
        }
    }
    EXPECT_EQ(sort_key_of_column(TraceViewMode::Paired, 5), TraceSortKey::Length);
    EXPECT_EQ(sort_key_of_column(TraceViewMode::Paired, 6), TraceSortKey::Latency);
    EXPECT_EQ(sort_key_of_column(TraceViewMode::Paired, 7), TraceSortKey::Result);
    EXPECT_EQ(sort_key_of_column(TraceViewMode::Paired, 4), std::nullopt);
    EXPECT_EQ(sort_key_of_column(TraceViewMode::RawUrbs, 4), std::nullopt);
    EXPECT_EQ(sort_key_of_column(TraceViewMode::RawUrbs, 6), std::nullopt);
    // Seven keys match the seven sortable columns of the paired view, and each must survive the
    // trip to its column and back.
    for (std::uint8_t k = 0; k <= 6; ++k) {
        const auto key = static_cast<TraceSortKey>(k);
        EXPECT_EQ(sort_key_of_column(TraceViewMode::Paired, column_of_sort_key(key)), key);
    }
    // The function takes no view mode, so the trip back gives no key for Latency in the raw view,
    // where column 6 cannot be sorted.
    EXPECT_EQ(column_of_sort_key(TraceSortKey::Latency), 6u);  // Bus:Dev in the raw view
}

// The body gets the available height less 40 but at least 160: 700 gives 660, and 199 would give
// 159 and is raised. An unbounded height gives 320 instead of infinity.
TEST(TraceColumns, BodyHeight) {
    EXPECT_EQ(trace_body_height(150.0f), 160.0f);
    EXPECT_EQ(trace_body_height(199.0f), 160.0f);
    EXPECT_EQ(trace_body_height(700.0f), 660.0f);
    EXPECT_EQ(trace_body_height(std::numeric_limits<float>::infinity()), 320.0f);
}

}  // namespace
}  // namespace korvane::trace
