// Every real capture beside the repository imported and drawn in both views: the table lists
// every transaction and every transfer row, and its first and last rows show the cells of
// their records. Skipped when the captures folder is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>

#include "domain/import.hpp"
#include "testsupport/paths.hpp"
#include "trace_rig.hpp"

namespace korvane::trace::test {
namespace {

// Whether some painted text equal to `key` has, on its own row, every one of `cells`.
bool row_shows(const TraceRig& rig, const std::string& key, const std::vector<std::string>& cells) {
    for (const PaintedText& k : rig.texts) {
        if (k.text != key) continue;
        const float y = k.rect.center().y;
        bool all = true;
        for (const std::string& cell : cells) {
            bool found = false;
            for (const PaintedText& t : rig.texts)
                found |= t.text == cell && std::abs(t.rect.center().y - y) < 3.0f;
            all = all && found;
        }
        if (all) return true;
    }
    return false;
}

std::vector<std::string> paired_cells(const TransactionView& t) {
    return {two_decimals(t.rel_ms()),
            t.length_not_known() ? "\u2014" : std::to_string(t.actual_length()) + " B",
            latency_text(t.duration_us()), paired_result_badge(t.status()).text,
            t.endpoint_label()};
}

// The cells of a raw row from the record as texts.
std::vector<std::string> raw_cells(const TransferTable& rows, std::size_t i) {
    const UsbTransfer t = rows.transfer(i);
    return {t.event_type, t.endpoint_label,
            usbpcap_length_not_known(rows, i) ? "\u2014" : std::to_string(t.actual_length) + " B",
            std::to_string(t.bus.value_or(0)) + ":" + std::to_string(t.address.value_or(0)),
            raw_result_badge(rows[i]).text};
}

void scroll_by(TraceRig& rig, float dy) {
    rig.h.move_to({600, 400});
    for (int i = 0; i < 3; ++i) {
        rig.h.wheel({0, dy});
        rig.frame();
    }
    rig.frame();
}
void scroll_to_end(TraceRig& rig) {
    scroll_by(rig, -1.0e9f);
}
// A view switch shows the selected row; the first rows are a wheel away.
void scroll_to_top(TraceRig& rig) {
    scroll_by(rig, 1.0e9f);
}

TEST(TraceCaptures, EveryCaptureShowsAllRowsInBothViews) {
    const auto dir = korvane::testing::captures_dir();
    if (!dir) GTEST_SKIP() << "no captures folder";
    std::size_t files = 0;
    for (const std::filesystem::path& path : korvane::testing::capture_files(*dir)) {
        ++files;
        SCOPED_TRACE(path.filename().string());
        auto imported = import_capture_file(path);
        ASSERT_TRUE(imported);
        TraceRig rig;
        rig.install(std::move(imported).value());
        SessionWorkspace& ws = rig.ws();
        ASSERT_FALSE(ws.transactions.empty());

        for (const TraceViewMode mode : {TraceViewMode::Paired, TraceViewMode::RawUrbs}) {
            SCOPED_TRACE(static_cast<int>(mode));
            ws.settings.trace_view_mode = mode;
            bring_visible_rows_current(ws);
            const bool raw = mode == TraceViewMode::RawUrbs;
            rig.frame();
            rig.frame();
            scroll_to_top(rig);
            if (raw) {
                ASSERT_EQ(ws.visible_raw.size(), ws.transfers.size());
                EXPECT_TRUE(row_shows(rig, "1", raw_cells(ws.transfers, ws.visible_raw[0])));
                scroll_to_end(rig);
                EXPECT_TRUE(row_shows(rig, std::to_string(ws.visible_raw.size()),
                                      raw_cells(ws.transfers, ws.visible_raw.back())));
            } else {
                ASSERT_EQ(ws.visible_paired.size(), ws.transactions.size());
                const TransactionView first = ws.transaction(ws.visible_paired[0]);
                EXPECT_TRUE(row_shows(rig,
                                      seq_text(first.seq(), is_bookmarked(first, ws.bookmarks)),
                                      paired_cells(first)));
                scroll_to_end(rig);
                const TransactionView last = ws.transaction(ws.visible_paired.back());
                EXPECT_TRUE(row_shows(rig, seq_text(last.seq(), is_bookmarked(last, ws.bookmarks)),
                                      paired_cells(last)));
            }
        }
    }
    EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace korvane::trace::test
