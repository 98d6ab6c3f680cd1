/*
 * Turns the session workspace into the status line's message, tone and figures. The functions only
 * read the workspace and keep nothing between calls. build_status_text and status_tone test the
 * same conditions in the same order (busy label, notice, invalid hex filter, capture status), so
 * the colour belongs to the message shown; a condition added to one needs its counterpart in the
 * other. Once the capture status has nothing to say, the message depends on where the session came
 * from.
 */
#include "ui/shell/status.hpp"

#include <charconv>
#include <string_view>
#include <variant>

#include "base/saturate.hpp"
#include "base/unicode.hpp"
#include "domain/workspace.hpp"
#include "ui/inspector/scope.hpp"
#include "usb/helpers.hpp"

namespace korvane::shell {

namespace {

// The value with `decimals` fixed decimals and the unit; the C locale's digits whatever the
// process locale is.
std::string fixed_text(double value, int decimals, std::string_view unit) {
    // to_chars writes no terminator, so the string is built from the returned end pointer. If the
    // digits do not fit in the buffer, the number is left out and only the unit remains.
    char buffer[64];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string out(buffer, ec == std::errc() ? end : buffer);
    out += unit;
    return out;
}

// Both Chinese variants select the same set of strings below; any other language gets the English
// ones.
bool is_chinese(quarn::LanguageCode language) {
    return language == quarn::kSimplifiedChinese || language == quarn::kTraditionalChinese;
}

// The trimmed hex filter text when it is present, not blank and rejected by the parser.
std::optional<std::string_view> invalid_hex_filter(const SessionWorkspace& ws) {
    if (!ws.filter.hex) return std::nullopt;
    std::string_view text = unicode::trim_white_space(*ws.filter.hex);
    // Blank text counts as no filter, so an emptied field raises no warning.
    if (text.empty() || !parse_hex_bytes(text).is_invalid()) return std::nullopt;
    return text;
}

// Takes views and copies them into a new string. Temporaries passed in, such as the result of
// losses_text, live until the end of the calling expression, so they are still valid here; the
// views must not be kept longer.
std::string join(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts)
        out += p;
    return out;
}

}  // namespace

// Steps are decimal, not powers of two: 2500000 gives "2.50 Mb/s", 1500 gives "1.5 kb/s" and 999
// gives "999 b/s".
std::string format_bit_rate(double bits_per_second) {
    if (bits_per_second >= 1000000.0) return fixed_text(bits_per_second / 1e6, 2, " Mb/s");
    if (bits_per_second >= 1000.0) return fixed_text(bits_per_second / 1e3, 1, " kb/s");
    return std::to_string(saturate_round<std::int64_t>(bits_per_second)) + " b/s";
}

// What a live capture lost so far, after the running and the stopped texts;
// empty when nothing was lost.
static std::string losses_text(bool zh, const SessionWorkspace& ws) {
    std::string out;
    // Each kind of loss brings its own leading separator, so the result can be appended as it is:
    // 3 and 2 give " · 3 dropped by the kernel · 2 batches lost".
    if (ws.kernel_dropped > 0) {
        const std::string n = std::to_string(ws.kernel_dropped);
        out += zh ? join({" · 内核丢弃 ", n, " 条"}) : join({" · ", n, " dropped by the kernel"});
    }
    if (ws.dropped_batches > 0) {
        const std::string n = std::to_string(ws.dropped_batches);
        out += zh ? join({" · ", n, " 批未送达"}) : join({" · ", n, " batches lost"});
    }
    return out;
}

// Returns the first message that applies, so the order of the tests is the priority: a busy label
// hides a notice, and a notice hides both a bad filter and the capture state.
std::string build_status_text(quarn::LanguageCode language, const SessionWorkspace& ws) {
    const bool zh = is_chinese(language);
    if (ws.busy_message) return *ws.busy_message;
    if (ws.last_notice) return join({ws.last_notice->title, " — ", ws.last_notice->message});
    if (auto hex = invalid_hex_filter(ws)) {
        return zh ? join({"十六进制无效“", *hex, "” — 需为完整两位字节 0-9、A-F（如 01 06 00 01）"})
                  : join({"Invalid hex \"", *hex,
                          "\" — use 2-digit hex bytes 0-9, A-F (e.g. 01 06 00 01)"});
    }
    const std::string transactions = std::to_string(ws.transactions.size());
    switch (ws.document.state.status) {
        case CaptureStatus::Starting:
            return zh ? "正在启动实时 USB 抓包…" : "Starting live USB capture…";
        case CaptureStatus::Running:
            return zh ? join({"实时抓包中 · ", ws.selected_adapter_id, " · ", transactions, " 事务",
                              losses_text(zh, ws)})
                      : join({"Capturing live · ", ws.selected_adapter_id, " · ", transactions,
                              " transactions", losses_text(zh, ws)});
        case CaptureStatus::Paused:
            return zh ? "抓包已暂停" : "Capture paused";
        case CaptureStatus::Failed: {
            // A failure without a recorded error still gets a readable line from this fallback.
            std::string_view error = ws.document.state.error
                                         ? std::string_view(*ws.document.state.error)
                                         : std::string_view("Capture error");
            return join({zh ? "抓包失败: " : "Capture failed: ", error});
        }
        // These states have no text of their own and fall through to the wording chosen by source.
        case CaptureStatus::Idle:
        case CaptureStatus::Stopped:
        case CaptureStatus::Finished:
            break;
    }
    if (std::holds_alternative<IdleSource>(ws.source)) {
        const std::string devices = std::to_string(ws.environment_devices.size());
        return zh ? join({"就绪 · 检测到 ", devices, " 台 USB 设备 · 点击“抓包”或拖入文件"})
                  : join({"Ready · ", devices,
                          " USB devices detected · Click Capture or drop a file"});
    }
    if (std::holds_alternative<ExampleSource>(ws.source)) {
        const std::string errors = std::to_string(ws.document.statistics.error_count);
        return zh ? join({"示例抓包: ", ws.title, " · ", transactions, " 事务 · ", errors, " 错误"})
                  : join({"Example: ", ws.title, " · ", transactions, " tx · ", errors, " errors"});
    }
    if (std::holds_alternative<LiveSource>(ws.source)) {
        const std::string raw = std::to_string(ws.transfers.size());
        return zh ? join({"已停止 · ", transactions, " 事务 · ", raw, " 原始包",
                          losses_text(zh, ws)})
                  : join({"Stopped · ", transactions, " tx · ", raw, " raw URBs",
                          losses_text(zh, ws)});
    }
    // Reached by any source that is not idle, example or live.
    return zh ? join({"已打开: ", ws.title, " · ", transactions, " 事务"})
              : join({"Opened: ", ws.title, " · ", transactions, " tx"});
}

quarn::Tone status_tone(const SessionWorkspace& ws) {
    // The busy label is the line shown: its tone, not a notice's behind it.
    if (ws.busy_message) return quarn::Tone::Accent;
    // The cast relies on the two enums running in step, with each tone one above its notice level:
    // level 0 becomes tone 1. Reordering either enum changes the notice colours.
    if (ws.last_notice)
        return static_cast<quarn::Tone>(static_cast<int>(ws.last_notice->level) + 1);
    if (invalid_hex_filter(ws)) return quarn::Tone::Warning;
    switch (ws.document.state.status) {
        case CaptureStatus::Starting:
        case CaptureStatus::Running:
        case CaptureStatus::Paused:
            return quarn::Tone::Accent;
        case CaptureStatus::Failed:
            return quarn::Tone::Danger;
        // Covers the states for which build_status_text goes on to its source texts.
        default:
            return quarn::Tone::Neutral;
    }
}

// Shows one count when the visible rows equal the total, otherwise both: 12 of 340 gives "12/340
// tx", followed by the byte size and the bit rate. Those two come from the document's statistics
// and do not follow the filter.
std::string format_status_stats(const SessionWorkspace& ws) {
    const TransferStatistics& stats = ws.document.statistics;
    std::string tail = " tx · " + inspector::format_byte_size(stats.total_bytes) + " · " +
                       format_bit_rate(stats.throughput_bps);
    const std::size_t total = ws.transactions.size();
    const std::size_t visible = ws.visible_paired.size();
    if (visible == total) return std::to_string(total) + tail;
    return std::to_string(visible) + "/" + std::to_string(total) + tail;
}

}  // namespace korvane::shell
