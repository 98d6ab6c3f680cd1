// The status bar's texts: the status line in rule order in both languages, the tone, the
// statistics and the size and rate formats (also under a German process locale).
#include "ui/shell/status.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "app/core/product_theme.hpp"
#include "domain/workspace.hpp"
#include "ui/inspector/scope.hpp"

namespace korvane {
namespace {

using namespace korvane::shell;

using quarn::Tone;

constexpr quarn::LanguageCode kEn = quarn::kEnglish;
constexpr quarn::LanguageCode kZh = quarn::kSimplifiedChinese;

// A device with default values: the status line only needs to know how many there are.
UsbDeviceSummary device() {
    return UsbDeviceSummary{};
}

// `rows` transfer rows with one transaction on each of the first `transactions` of them (the
// status reads only how many there are).
void hold(SessionWorkspace& ws, std::size_t transactions, std::size_t rows) {
    // Each transaction points at a row of its own, so there cannot be more of them than rows. A
    // failure here leaves only this helper; the calling test goes on.
    ASSERT_LE(transactions, rows);
    ws.transfers.clear();
    ws.transactions.clear();
    for (std::size_t i = 0; i < rows; ++i) {
        UsbTransfer t;
        t.id = "packet-" + std::to_string(i + 1);
        t.event_type = "submission";
        ws.transfers.push_back(t, {}, false);
    }
    for (std::size_t i = 0; i < transactions; ++i) {
        UsbTransaction tx;
        // The row index counts from 0 while the ids count from 1, so transaction 0 belongs to
        // "packet-1".
        tx.first_row = static_cast<std::uint32_t>(i);
        ws.transactions.push_back(tx);
    }
    // Comes last, when both lists hold their new contents, so that no lookup built from the old
    // rows is used.
    invalidate_workspace_lookup(ws);
}

// One workspace climbs the rules from the lowest to the highest: ready, capturing, invalid hex,
// notice, busy. The earlier conditions are left in place, so each step shows that the new one
// outranks all those before it.
TEST(StatusText, FollowsTheFirstRuleThatApplies) {
    SessionWorkspace ws = new_live_workspace();
    ws.environment_devices = {device(), device(), device()};
    EXPECT_EQ(build_status_text(kEn, ws),
              "Ready · 3 USB devices detected · Click Capture or drop a file");
    EXPECT_EQ(build_status_text(kZh, ws), "就绪 · 检测到 3 台 USB 设备 · 点击“抓包”或拖入文件");
    EXPECT_EQ(status_tone(ws), Tone::Neutral);

    ws.document.state.status = CaptureStatus::Running;
    ws.selected_adapter_id = "usbmon1";
    hold(ws, 7, 7);
    EXPECT_EQ(build_status_text(kEn, ws), "Capturing live · usbmon1 · 7 transactions");
    EXPECT_EQ(build_status_text(kZh, ws), "实时抓包中 · usbmon1 · 7 事务");
    EXPECT_EQ(status_tone(ws), Tone::Accent);

    // The capture is still running, yet the text and the tone now speak of the filter.
    ws.filter.hex = "0x1";
    EXPECT_EQ(build_status_text(kEn, ws),
              "Invalid hex \"0x1\" — use 2-digit hex bytes 0-9, A-F (e.g. 01 06 00 01)");
    EXPECT_EQ(build_status_text(kZh, ws),
              "十六进制无效“0x1” — 需为完整两位字节 0-9、A-F（如 01 06 00 01）");
    EXPECT_EQ(status_tone(ws), Tone::Warning);

    // A notice is shown as it was written, title and message joined by a dash, so both languages
    // give the same line.
    ws.last_notice = Notice{"Cleared", "Trace buffer cleared.", NoticeLevel::Info};
    EXPECT_EQ(build_status_text(kEn, ws), "Cleared — Trace buffer cleared.");
    EXPECT_EQ(build_status_text(kZh, ws), "Cleared — Trace buffer cleared.");
    EXPECT_EQ(status_tone(ws), Tone::Accent);
    // The level changes the tone and leaves the text alone.
    ws.last_notice->level = NoticeLevel::Error;
    EXPECT_EQ(status_tone(ws), Tone::Danger);

    ws.busy_message = "Loading USB capture…";
    EXPECT_EQ(build_status_text(kZh, ws), "Loading USB capture…");
    // The busy line shows its own tone, not the warning or error of a notice behind it.
    EXPECT_EQ(status_tone(ws), Tone::Accent);
    ws.last_notice->level = NoticeLevel::Warning;
    EXPECT_EQ(status_tone(ws), Tone::Accent);
    // With the busy line gone the notice behind it sets the tone again, now as a warning.
    ws.busy_message.reset();
    EXPECT_EQ(status_tone(ws), Tone::Warning);
}

TEST(StatusText, BlankHexFilterCountsAsNoFilter) {
    SessionWorkspace ws = new_live_workspace();
    for (const char* hex : {"   ", "", "01 06"}) {
        ws.filter.hex = hex;
        // rfind with position 0 can only match at the start, so a result of 0 means that the line
        // begins with this text.
        EXPECT_EQ(build_status_text(kEn, ws).rfind("Ready · 0 USB devices", 0), 0u) << hex;
        EXPECT_EQ(status_tone(ws), Tone::Neutral) << hex;
    }
    // The blanks around the filter are trimmed before it is quoted, so the line shows "zz".
    ws.filter.hex = "  zz  ";
    EXPECT_EQ(build_status_text(kEn, ws).rfind("Invalid hex \"zz\"", 0), 0u);
}

TEST(StatusText, CaptureStatusesAndSources) {
    struct Case {
        CaptureStatus status;
        SessionSource source;
        // When a failed capture has no error text, the line falls back to "Capture error", which
        // stays English in the Chinese line too.
        std::optional<std::string> error;
        std::string en;
        std::string zh;
    };
    // For the statuses without an active capture the wording depends on the source as well, so
    // each case sets both.
    const Case cases[] = {
        {CaptureStatus::Starting,
         IdleSource{},
         {},
         "Starting live USB capture…",
         "正在启动实时 USB 抓包…"},
        {CaptureStatus::Paused, LiveSource{}, {}, "Capture paused", "抓包已暂停"},
        {CaptureStatus::Failed,
         IdleSource{},
         {},
         "Capture failed: Capture error",
         "抓包失败: Capture error"},
        {CaptureStatus::Failed, IdleSource{}, "no usbmon", "Capture failed: no usbmon",
         "抓包失败: no usbmon"},
        {CaptureStatus::Idle,
         ExampleSource{},
         {},
         "Example: Lab · 2 tx · 1 errors",
         "示例抓包: Lab · 2 事务 · 1 错误"},
        {CaptureStatus::Stopped,
         LiveSource{},
         {},
         "Stopped · 2 tx · 5 raw URBs",
         "已停止 · 2 事务 · 5 原始包"},
        {CaptureStatus::Finished,
         FileSource{"/tmp/a.pcap", 0},
         {},
         "Opened: Lab · 2 tx",
         "已打开: Lab · 2 事务"},
    };
    for (const Case& c : cases) {
        SessionWorkspace ws = new_live_workspace();
        ws.title = "Lab";
        // Two transactions on five rows, so that a line which mixed up the two counts would show.
        hold(ws, 2, 5);
        ws.document.statistics.error_count = 1;
        ws.document.state.status = c.status;
        ws.document.state.error = c.error;
        ws.source = c.source;
        EXPECT_EQ(build_status_text(kEn, ws), c.en);
        EXPECT_EQ(build_status_text(kZh, ws), c.zh);
        // Traditional Chinese shows the built-in Simplified Chinese line.
        EXPECT_EQ(build_status_text(quarn::kTraditionalChinese, ws), c.zh);
        // A language with no status line of its own among those tested here gets the English one.
        EXPECT_EQ(build_status_text(quarn::kGerman, ws), c.en);
    }
}

// Shared by the two tests below, so that both locales are held to the very same strings.
void expect_formats() {
    // The unit is chosen from the exact byte count and the rounding comes after: one byte short of
    // 1 MB is 1023.999 KB, shown as 1024.0 KB.
    EXPECT_EQ(inspector::format_byte_size(1048575), "1024.0 KB");
    EXPECT_EQ(inspector::format_byte_size(1048576), "1.0 MB");
    EXPECT_EQ(inspector::format_byte_size(1023), "1023 B");
    EXPECT_EQ(inspector::format_byte_size(1024), "1.0 KB");
    EXPECT_EQ(inspector::format_byte_size(0), "0 B");
    // Rates step by 1000 instead of 1024, but follow the same order: 999.6 is below 1000, stays in
    // b/s and is then rounded to 1000.
    EXPECT_EQ(format_bit_rate(999.6), "1000 b/s");
    EXPECT_EQ(format_bit_rate(999.4), "999 b/s");
    EXPECT_EQ(format_bit_rate(1000.0), "1.0 kb/s");
    // Megabits have two decimals, kilobits one.
    EXPECT_EQ(format_bit_rate(2500000.0), "2.50 Mb/s");
    EXPECT_EQ(format_bit_rate(0.0), "0 b/s");
}

TEST(StatusStats, SizesAndRates) {
    expect_formats();
}

TEST(StatusStats, SizesAndRatesIgnoreTheProcessLocale) {
    // Passing nullptr only asks for the current locale. The answer is copied into a string because
    // a later setlocale call may overwrite it.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous ? previous : "C";
    // A failed call leaves the locale unchanged, so skipping here needs no restoring.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    // German writes a decimal comma, so formatting that followed the locale would give "1,0 KB".
    // The checks are EXPECTs, so the locale is put back below even when one fails.
    expect_formats();
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(StatusStats, ShowsTheVisibleCountOnlyWhileFiltered) {
    SessionWorkspace ws = new_live_workspace();
    hold(ws, 12, 12);
    // Only the length matters: as long as it equals the 12 transactions, the count is shown
    // without a fraction.
    ws.visible_paired.resize(12);
    // 2048 / 1024 gives 2.0 KB, and the 1500 bits per second below give 1.5 kb/s.
    ws.document.statistics.total_bytes = 2048;
    ws.document.statistics.throughput_bps = 1500.0;
    EXPECT_EQ(format_status_stats(ws), "12 tx · 2.0 KB · 1.5 kb/s");
    // Fewer visible rows than transactions: now both numbers appear, as 5/12.
    ws.visible_paired.resize(5);
    EXPECT_EQ(format_status_stats(ws), "5/12 tx · 2.0 KB · 1.5 kb/s");
}

TEST(LanguageSetting, MatchesWholeTagsCaseSensitively) {
    struct Case {
        const char* text;
        quarn::LanguageCode code;
    };
    // Text that matches no known tag gives 0, which is what "ZH" shows for the wrong case and the
    // empty text for a setting that is not filled in.
    for (const Case& c :
         {Case{"zh-Hans", 1}, Case{"zh", 1}, Case{"zh-CN", 1}, Case{"zh-TW", 2}, Case{"zh-Hant", 2},
          Case{"ru", 9}, Case{"ZH", 0}, Case{"en-US", 0}, Case{"en", 0}, Case{"", 0}}) {
        EXPECT_EQ(parse_language_setting(c.text), c.code) << c.text;
    }
}

}  // namespace
}  // namespace korvane
