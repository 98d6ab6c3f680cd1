// The texts, badges and tones of the trace row cells, and the column sets with their sort keys.
#include <gtest/gtest.h>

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

TEST(TraceCells, LatencyAndTimeTexts) {
    EXPECT_EQ(latency_text(999), "999µs");
    EXPECT_EQ(latency_text(1000), "1.00ms");
    EXPECT_EQ(latency_text(1234567), "1234.57ms");
    EXPECT_EQ(latency_text(std::nullopt), "—");
    EXPECT_EQ(two_decimals(12.5), "12.50");
    EXPECT_EQ(two_decimals(0.0), "0.00");
}

TEST(TraceCells, BookmarkStarThroughAnyPacketOfTheTransaction) {
    UsbTransaction t;
    t.seq = 17;
    t.primary_packet_id = "p";
    t.submit_packet_id = "s";
    t.complete_packet_id = "c";
    BookmarkSet only_completion{"c"};
    EXPECT_TRUE(is_bookmarked(t, only_completion));
    EXPECT_EQ(seq_text(t.seq, is_bookmarked(t, only_completion)), "★17");
    EXPECT_FALSE(is_bookmarked(t, BookmarkSet{"x"}));
    EXPECT_EQ(seq_text(t.seq, false), "17");
    t.complete_packet_id.reset();
    EXPECT_FALSE(is_bookmarked(t, only_completion));
}

TEST(TraceCells, ClassBadgeTones) {
    const std::pair<const char*, Tone> cases[] = {
        {"ENUM", Tone::Accent},   {"CTRL", Tone::Accent}, {"BULK", Tone::Success},
        {"CDC", Tone::Success},   {"MSC", Tone::Warning}, {"UVC", Tone::Warning},
        {"ISO", Tone::Warning},   {"HID", Tone::Neutral}, {"INTR", Tone::Neutral},
        {"STALL", Tone::Neutral}, {"", Tone::Neutral},
    };
    for (const auto& [badge, tone] : cases)
        EXPECT_EQ(class_badge_tone(badge), tone) << badge;
}

TEST(TraceCells, RawCells) {
    TransferRow r;
    r.transfer.urb_id = "ffff8881";
    r.transfer.event_type = "submission";
    r.transfer.status = -2;
    EXPECT_EQ(raw_result_badge(r), (BadgeText{"-2", Tone::Success}));
    r.transfer.event_type = "callback";
    r.transfer.status = -32;
    EXPECT_EQ(raw_result_badge(r), (BadgeText{"-32", Tone::Danger}));
    r.transfer.event_type = "submit-error";
    EXPECT_EQ(raw_result_badge(r).tone, Tone::Danger);
    r.transfer.status.reset();
    EXPECT_EQ(raw_result_badge(r), (BadgeText{"—", Tone::Success}));

    EXPECT_EQ(raw_summary_text(r), "URB ffff8881");
    r.payload_preview_hex = "01 02";
    EXPECT_EQ(raw_summary_text(r), "URB ffff8881 · 01 02");
    EXPECT_EQ(raw_device_text(r), "0:0");
    r.transfer.bus = 3;
    r.transfer.address = 14;
    EXPECT_EQ(raw_device_text(r), "3:14");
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
    for (std::uint8_t k = 0; k <= 6; ++k) {
        const auto key = static_cast<TraceSortKey>(k);
        EXPECT_EQ(sort_key_of_column(TraceViewMode::Paired, column_of_sort_key(key)), key);
    }
    EXPECT_EQ(column_of_sort_key(TraceSortKey::Latency), 6u);  // Bus:Dev in the raw view
}

TEST(TraceColumns, BodyHeight) {
    EXPECT_EQ(trace_body_height(150.0f), 160.0f);
    EXPECT_EQ(trace_body_height(199.0f), 160.0f);
    EXPECT_EQ(trace_body_height(700.0f), 660.0f);
    EXPECT_EQ(trace_body_height(std::numeric_limits<float>::infinity()), 320.0f);
}

}  // namespace
}  // namespace korvane::trace
