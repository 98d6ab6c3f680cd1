/*
 * Checks the Markdown summary that build_ai_brief produces from a session document, its
 * transactions, lint findings, an optional comparison and an optional selected transaction. One
 * test compares the whole text for the STM32 example; the others build a small session, change one
 * aspect of it and search the result for exact pieces. The local Session struct holds the editable
 * inputs and pairs its transaction specs anew at each brief() call, so a test can edit, build,
 * edit again and build again. Together the tests fix the section order, the caps on long lists,
 * the choice of the focused transaction and the placeholders for absent values.
 */
#include "domain/brief.hpp"

#include <gtest/gtest.h>

#include "analysis_fixture.hpp"

namespace korvane {
namespace {

using testing::analysis_tx;
using testing::session_of;
using testing::setup_packet;
using testing::TxSpec;

// The summary of the failing STM32 example compared with its reference, as the
// acceptance run writes it.
const std::string kFailingStm32Brief = R"md(# USB Capture Summary (Korvane)
- **Session**: `lab-stm32-enum-stall` | **Transactions**: 16 | **Errors**: 2 | **Total Bytes**: 198
- **Device**: STM32H7 Sensor Hub (HID+CDC) (`0483:5740`) · Bus 1 Addr 7 · Speed: 480 · Class: Miscellaneous

## USB Error & Status Notes
- **[Error] Control pipe EP0 STALL (1 occurrence)** (`lint.protocol.ep0-stall`)
  - Evidence: Device stalled control request at Tx #3. Enumeration or class control queries can fail.
  - Firmware check: Check your EP0 setup handler switch for missing descriptor indices (BOS/String/HID Report) or wrong wLength clamping.
- **[Warning] Bulk endpoint 0x02 OUT STALL (1 hit, recovered via CLEAR_FEATURE)** (`lint.protocol.bulk-stall`)
  - Evidence: Bulk transfer failed with -EPIPE at Tx #9 on 0x02 OUT.
  - Firmware check: Inspect firmware Bulk RX/TX ring buffer, invalid CBW/command payload length, and ensure DATA0/DATA1 toggle resets cleanly on CLEAR_FEATURE(ENDPOINT_HALT).
- **[Error] USB transfer failed on 0x00 IN**: URB 88001003 completed with status -32 — *Inspect the setup packet, endpoint state, device firmware logs, and recent disconnect/reset events.*
- **[Error] USB transfer failed on 0x02 OUT**: URB 88001009 completed with status -32 — *Inspect the setup packet, endpoint state, device firmware logs, and recent disconnect/reset events.*

## Captured USB Descriptors
- **Device Descriptor** (device-descriptor): Configurations=1, Device Class=Miscellaneous, Device Version=2.00, Max Packet Size=64, PID=0x5740, USB Version=2.00, VID=0x0483
- **Configuration Descriptor** (configuration-descriptor): Attributes=0x80, Configuration Value=1, Interfaces=2, Max Power=500 mA, Total Length=32

## Failing Context Window (Tx #1..#7)
| # | +ms | EP | Type | Lat | Status | Summary |
|---|-----|----|------|-----|--------|---------|
| #1 | 0.00 | `0x00 IN` | ENUM | 0.18ms | OK (0) | GET_DESCRIPTOR (Device · 18 B) |
| #2 | 1.20 | `0x00 IN` | ENUM | 0.32ms | OK (0) | GET_DESCRIPTOR (Configuration #0 · 32 B) |
| !#3 | 2.90 | `0x00 IN` | ENUM | 0.49ms | STALL (-32) | GET_DESCRIPTOR (BOS #0 · 5 B) · STALL |
| #4 | 5.30 | `0x00 OUT` | ENUM | 0.14ms | OK (0) | SET_CONFIGURATION (1) |
| #5 | 8.00 | `0x00 OUT` | CDC | 0.20ms | OK (0) | CDC SET_LINE_CODING (if=0) |
| #6 | 13.60 | `0x02 OUT` | CDC | 0.24ms | OK (0) | AT+VER? |
| #7 | 15.00 | `0x82 IN` | CDC | 0.31ms | OK (0) | FW=2.4.1-STM32H7 · OK |

### Focused Tx #3 Setup Packet
- `bmRequestType`: 0x80 (Device → Host (IN) · Standard · Device)
- `bRequest`: 0x06 (GET_DESCRIPTOR)
- `wValue`: 0x0f00
- `wIndex`: 0x0000
- `wLength`: 5 bytes

## Comparison vs Reference Capture (`STM32H7 — Reference Capture`)
- Verdict: First divergence at #3 (0x00 IN): Status changed from OK (0) to STALL (-32).
- Summary: 13 matched, 2 changed, 0 missing, 1 extra

## Engineer Bookmarks & Notes
- `packet-17`: Length byte 0xFF + zero CRC triggered Bulk OUT STALL (-EPIPE) on EP 0x02.

## Reproducer Snippet (Python (pyusb))
```python
import usb.core

dev = usb.core.find(idVendor=0x0483, idProduct=0x5740)
assert dev is not None, "USB device not found"
resp = dev.ctrl_transfer(0x80, 0x06, 0x0f00, 0x0000, 5)
print(resp)

```
)md";

// Editable inputs of one summary. The document starts empty and stays separate from the one
// session_of builds, so devices, descriptors, diagnostics and annotations appear only when a test
// adds them here.
struct Session {
    SessionDocument document = new_capture_session("s-1", "2024-05-01T12:00:00.000Z");
    std::vector<TxSpec> transactions;
    std::vector<LintFinding> findings;

    // The defaults mean no selection, default options and no comparison; a null diff leaves the
    // comparison section out even when its option is on.
    AiBrief brief(std::optional<std::uint64_t> selected = std::nullopt,
                  const BriefOptions& options = {}, const CaptureDiff* diff = nullptr) const {
        // Held in a named local so that the paired session lives until build_ai_brief has
        // returned. Only its transaction views are used; the document passed on is the member
        // above.
        const CaptureSession s = session_of(transactions);
        return build_ai_brief(document, s.transaction_views(), findings, diff, selected, options);
    }
};

// Sequence numbers start at 1 while vector positions start at 0, so position k holds transaction k
// + 1. Starting at 0 would also wrap the unsigned seq - 1 in analysis_tx.
Session with_transactions(std::size_t count) {
    Session s;
    for (std::size_t k = 1; k <= count; ++k)
        s.transactions.push_back(analysis_tx(k));
    return s;
}

// Status -32 is what the summary prints as STALL (-32) and marks with "!". The duration is left
// alone, so the transaction still counts as completed and keeps its latency cell.
void mark_error(TxSpec& t) {
    t.status = -32;
}

// Exact byte search. Many pieces begin or end with newlines, which also pins the blank lines
// around a heading or the end of a row.
bool contains(const std::string& text, std::string_view piece) {
    return text.find(piece) != std::string::npos;
}

// Takes title, descriptors and transactions from the same session, so the title printed in the
// comparison heading is the reference session's own.
DiffSide session_side(const CaptureSession& s) {
    return DiffSide{s.title, s.document.descriptors, s.transaction_views()};
}

TEST(Brief, FailingStm32SummaryIsExact) {
    const testing::Stm32Pair stm32;
    const CaptureSession& f = stm32.failing;
    // The reference goes first. The argument order decides whether an unmatched transaction is
    // reported as missing or as extra.
    const CaptureDiff diff = diff_captures(session_side(stm32.golden), session_side(f));
    const auto findings = lint_capture(f.document.descriptors, f.transaction_views());
    // Nothing is selected, so the first error, #3, gets the focus. With four rows on either side
    // the window would be #-1..#7, which is cut to #1..#7: seven rows.
    const AiBrief brief =
        build_ai_brief(f.document, f.transaction_views(), findings, &diff, std::nullopt, {});
    EXPECT_EQ(brief.markdown, kFailingStm32Brief);
    EXPECT_EQ(brief.window_rows, 7u);
    // The estimate is the byte count divided by four, rounded down; a multi-byte character such as
    // the middle dot counts with all its bytes.
    EXPECT_EQ(brief.tokens, kFailingStm32Brief.size() / 4);

    // Selecting the stalled bulk frame focuses it and shows its payload.
    const AiBrief bulk = build_ai_brief(f.document, f.transaction_views(), findings, &diff, 9, {});
    // The selection overrides the first error: 9 - 4 = 5 and 9 + 4 = 13, both inside the 16
    // transactions, hence nine rows.
    EXPECT_TRUE(contains(bulk.markdown, "## Failing Context Window (Tx #5..#13)\n"));
    EXPECT_TRUE(
        contains(bulk.markdown, "| !#9 | 30.20 | `0x02 OUT` | BULK | 4.85ms | STALL (-32) |"));
    EXPECT_TRUE(contains(bulk.markdown,
                         "\n### Focused Tx #9 Payload (16 bytes total)\n```text\n"
                         "a5 5a 01 ff 10 00 01 02 03 04 05 06 07 08 00 00\n```\n"));
    // The focused block follows the selected transaction. The setup packet of #3 must not remain
    // once #9, a bulk transfer with a payload, has the focus.
    EXPECT_FALSE(contains(bulk.markdown, "Setup Packet"));
    // The reproducer follows the focus too: a bulk write to 0x02 takes the place of the control
    // transfer shown for #3.
    EXPECT_TRUE(contains(bulk.markdown, "written = dev.write(0x02, b\"\\xa5\\x5a\\x01\\xff"));
    EXPECT_EQ(bulk.window_rows, 9u);
}

// Without transactions, findings or descriptors the sections vanish together with their headings,
// and the device line is left out as well.
TEST(Brief, EmptySessionHasTitleAndTotalsOnly) {
    const Session s;
    const AiBrief brief = s.brief();
    EXPECT_EQ(brief.markdown,
              "# USB Capture Summary (Korvane)\n"
              "- **Session**: `s-1` | **Transactions**: 0 | **Errors**: 0 | **Total Bytes**: 0\n");
    EXPECT_EQ(brief.tokens, brief.markdown.size() / 4);
    EXPECT_EQ(brief.window_rows, 0u);
    // The estimate never falls below 1: empty text gives 0 / 4 = 0, raised to 1. Seven bytes give
    // 1 and eight give 2, which shows the rounding down.
    EXPECT_EQ(estimate_brief_tokens(""), 1u);
    EXPECT_EQ(estimate_brief_tokens("abcdefg"), 1u);
    EXPECT_EQ(estimate_brief_tokens("abcdefgh"), 2u);
}

TEST(Brief, WindowIsCentredOnTheFailingTransaction) {
    struct Case {
        std::size_t count;
        // A zero-based index into the transactions, unlike `selected` below, which is a sequence
        // number: 49 here means transaction #50.
        std::optional<std::size_t> error_at;  // position
        std::optional<std::uint64_t> selected;
        std::uint64_t window;
        std::string heading;
        std::uint64_t rows;
    };
    // The focus is the selected seq if it exists, else the first error, else the first
    // transaction. Error position 49 with window 4 gives 50 - 4 = 46 to 50 + 4 = 54, nine rows.
    // Selecting 98 would reach 102 and is cut at 100, leaving seven. The UINT64_MAX case guards
    // the upper bound: a plain 2 + UINT64_MAX wraps to 1 and would end the window before its
    // focus.
    const Case cases[] = {
        {10, std::nullopt, std::nullopt, 4, "(Tx #1..#5)", 5},
        {100, 49, std::nullopt, 4, "(Tx #46..#54)", 9},
        {100, 49, 98, 4, "(Tx #94..#100)", 7},
        {100, 49, 1000, 2, "(Tx #48..#52)", 5},  // no such seq: the first error
        {100, std::nullopt, 50, 0, "(Tx #50..#50)", 1},
        {3, std::nullopt, 2, 20, "(Tx #1..#3)", 3},
        {3, std::nullopt, 2, UINT64_MAX, "(Tx #1..#3)", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        Session s = with_transactions(c.count);
        if (c.error_at) mark_error(s.transactions[*c.error_at]);
        BriefOptions options;
        options.context_window = c.window;
        const AiBrief brief = s.brief(c.selected, options);
        // Heading and table header are matched as one piece, so the range must be directly
        // followed by the table.
        EXPECT_TRUE(
            contains(brief.markdown, "\n\n## Failing Context Window " + c.heading +
                                         "\n"
                                         "| # | +ms | EP | Type | Lat | Status | Summary |\n"
                                         "|---|-----|----|------|-----|--------|---------|\n"));
        EXPECT_EQ(brief.window_rows, c.rows);
    }
}

// An error row is marked "!" and a selected row without an error ">". On a row that is both, the
// error mark wins.
TEST(Brief, RowMarkersAndCells) {
    Session s = with_transactions(3);
    mark_error(s.transactions[1]);
    s.transactions[2].duration_us.reset();  // open: no latency, no status
    s.transactions[2].status.reset();
    // Offsets are printed with two decimals, so 1234.567 must be rounded to 1234.57.
    s.transactions[2].rel_ms = 1234.567;
    const std::string selected_error = s.brief(2).markdown;
    // #2 is selected as well as failed and shows only "!". The open transaction #3 gets a dash for
    // both latency and status, not a zero; 100 µs is printed as 0.10ms.
    EXPECT_TRUE(
        contains(selected_error,
                 "| #1 | 0.00 | `0x81 IN` | BULK | 0.10ms | OK (0) | tx 1 |\n"
                 "| !#2 | 1.00 | `0x81 IN` | BULK | 0.10ms | STALL (-32) | tx 2 |\n"
                 "| #3 | 1234.57 | `0x81 IN` | BULK | \xE2\x80\x94 | \xE2\x80\x94 | tx 3 |\n"));
    // With #3 selected, the failed row keeps its "!" and the selected one gets ">", so both marks
    // occur in one table.
    const std::string selected_ok = s.brief(3).markdown;
    EXPECT_TRUE(contains(selected_ok, "| !#2 |"));
    EXPECT_TRUE(contains(selected_ok, "| >#3 |"));
}

TEST(Brief, FocusedBlocksShowSetupAndCutPayload) {
    Session s = with_transactions(1);
    TxSpec& t = s.transactions[0];
    // The spec keeps its Bulk type and 0x81 endpoint; having a setup packet is enough to bring up
    // the setup block. Being the sole transaction, it has the focus without a selection or an
    // error.
    t.setup = setup_packet(0x21, 0x09, 0x0200, 0, 100);
    t.payload = Bytes(100, 0xAB);
    // A first byte that differs from the rest shows that the cut keeps the start of the payload.
    t.payload[0] = 0x01;

    BriefOptions options;
    // Without the reproducer section, a match on the payload cannot come from the snippet.
    options.code = false;
    const std::string md = s.brief(std::nullopt, options).markdown;
    EXPECT_TRUE(contains(md, "|\n\n### Focused Tx #1 Setup Packet\n- `bmRequestType`: "));
    // The expected dump is "01" followed by 63 times " ab": 64 bytes, the default cut, with single
    // spaces and none at the end.
    const std::string hex = "01" + [] {
        std::string rest;
        for (int k = 1; k < 64; ++k)
            rest += " ab";
        return rest;
    }();
    // The heading still gives the full 100 bytes although only 64 are dumped.
    EXPECT_TRUE(contains(
        md, "\n\n### Focused Tx #1 Payload (100 bytes total)\n```text\n" + hex + "\n```\n"));

    // A limit of zero drops the bytes but keeps the block: the heading with the total, and a fence
    // around one empty line.
    options.payload_bytes = 0;
    EXPECT_TRUE(
        contains(s.brief(std::nullopt, options).markdown, "(100 bytes total)\n```text\n\n```\n"));
}

// The name falls back from product to vid:pid and then to the device key. The ids in backquotes
// are formatted separately and become a dash when incomplete.
TEST(Brief, DeviceLineNamesTheDeviceByProductIdsOrKey) {
    Session s = with_transactions(1);
    UsbDeviceSummary first;
    first.key = "linux:9:9";
    first.product = "Other";
    UsbDeviceSummary d;
    d.key = "linux:1:2";  // the transaction's device
    d.vid = "0483";
    d.pid = "5740";
    d.bus = 1;
    d.address = 7;
    d.speed = "480";
    // The matching device is put second, so a summary that simply took the first entry would print
    // "Other" and fail.
    s.document.devices = {first, d};
    EXPECT_TRUE(contains(s.brief().markdown,
                         "\n- **Device**: 0483:5740 (`0483:5740`) \xC2\xB7 Bus 1 Addr 7 \xC2\xB7 "
                         "Speed: 480 \xC2\xB7 Class: unknown\n"));

    // One missing id is enough to drop the pair: the pid is still set, yet the name becomes the
    // key and the ids a dash.
    s.document.devices[1].vid.reset();
    EXPECT_TRUE(contains(s.brief().markdown,
                         "- **Device**: linux:1:2 (`\xE2\x80\x94`) \xC2\xB7 Bus 1 Addr 7"));

    // No device with the transaction's key: the first device.
    s.document.devices.pop_back();
    // The remaining device has a product name but no ids, bus, address or speed, so this also pins
    // the defaults: a dash, 0, 0 and "unknown".
    EXPECT_TRUE(contains(s.brief().markdown,
                         "- **Device**: Other (`\xE2\x80\x94`) \xC2\xB7 Bus 0 Addr 0 \xC2\xB7 "
                         "Speed: unknown"));
}

// GCC 12 at -O3 reports an overlapping copy inside std::string's _M_replace inlined here
// (GCC bug 105329: a false -Wrestrict on strings built from literals); off for this function.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
TEST(Brief, SectionsAreCapped) {
    Session s = with_transactions(1);
    // Eight findings and eight diagnostics exceed their separate caps of six and four.
    for (int k = 0; k < 8; ++k) {
        s.findings.push_back({std::nullopt, "finding " + std::to_string(k), "d", "h", kLintEp0Stall,
                              Severity::Info});
        Diagnostic d;
        d.title = "diag " + std::to_string(k);
        d.severity = Severity::Warning;
        s.document.diagnostics.push_back(d);
    }
    // Two limits at once: ten nodes against a cap of eight, and ten fields, a to j, against a cap
    // of eight in a node.
    for (int k = 0; k < 10; ++k) {
        UsbDescriptorNode node;
        node.title = "node " + std::to_string(k);
        node.kind = "k";
        for (char c = 'a'; c <= 'j'; ++c)
            node.fields[std::string(1, c)] = "1";
        s.document.descriptors.push_back(node);
    }
    for (int k = 0; k < 14; ++k) {
        s.document.annotations.push_back(
            {"note-" + std::to_string(k), "packet", "packet-" + std::to_string(k), "text", ""});
    }
    const std::string md = s.brief().markdown;
    // Numbering starts at 0, so finding 5 is the sixth and last one shown. The diagnostics follow
    // it directly in the same list. The diagnostic has only a title and severity, so its
    // separators stand around empty text.
    EXPECT_TRUE(contains(md,
                         "- **[Info] finding 5** (`lint.protocol.ep0-stall`)\n  - Evidence: d\n"
                         "  - Firmware check: h\n- **[Warning] diag 0**:  \xE2\x80\x94 **\n"));
    EXPECT_FALSE(contains(md, "finding 6"));
    EXPECT_TRUE(contains(md, "diag 3"));
    EXPECT_FALSE(contains(md, "diag 4"));
    // The newline right after h=1 proves that fields i and j were cut; node 7 is the eighth node.
    EXPECT_TRUE(contains(md, "- **node 7** (k): a=1, b=1, c=1, d=1, e=1, f=1, g=1, h=1\n"));
    EXPECT_FALSE(contains(md, "node 8"));
    // Twelve of the fourteen notes are kept, packet-0 to packet-11. The label is the annotated
    // packet's id, not the note's own.
    EXPECT_TRUE(contains(md, "- `packet-11`: text\n"));
    EXPECT_FALSE(contains(md, "packet-12"));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(Brief, OptionFlagsSwitchSectionsButNotBookmarks) {
    Session s = with_transactions(2);
    mark_error(s.transactions[0]);
    s.findings.push_back({1, "m", "d", "h", kLintEp0Stall, Severity::Error});
    UsbDescriptorNode node;
    node.title = "Device Descriptor";
    s.document.descriptors.push_back(node);
    s.document.annotations.push_back({"note-1", "packet", "packet-1", "look here", ""});
    // Filled by hand with a title and summary only. The counts keep their defaults and are printed
    // as zeros, so the section copies the given result and does not compare anything itself.
    CaptureDiff diff;
    diff.reference_title = "Ref";
    diff.summary = "All 0 transactions and descriptors match the reference capture.";

    BriefOptions off;
    off.desc = off.diag = off.window = off.diff = off.code = false;
    const AiBrief bare = s.brief(std::nullopt, off, &diff);
    // The bookmarks have no flag and must survive with all five switched off. Errors reads 0
    // although the first transaction has status -32: that total does not come from the transaction
    // statuses, while the transaction count of 2 does follow the list.
    EXPECT_EQ(bare.markdown,
              "# USB Capture Summary (Korvane)\n"
              "- **Session**: `s-1` | **Transactions**: 2 | **Errors**: 0 | **Total Bytes**: 0\n"
              "\n## Engineer Bookmarks & Notes\n"
              "- `packet-1`: look here\n");
    EXPECT_EQ(bare.window_rows, 0u);

    const std::string all = s.brief(std::nullopt, {}, &diff).markdown;
    EXPECT_TRUE(contains(all, "\n\n## USB Error & Status Notes\n"));
    // A node without kind or fields still gets its line, with empty parentheses and nothing after
    // the colon.
    EXPECT_TRUE(contains(all, "\n\n## Captured USB Descriptors\n- **Device Descriptor** (): \n"));
    EXPECT_TRUE(contains(all,
                         "\n\n## Comparison vs Reference Capture (`Ref`)\n"
                         "- Verdict: All 0 transactions and descriptors match the reference "
                         "capture.\n- Summary: 0 matched, 0 changed, 0 missing, 0 extra\n"));
    EXPECT_TRUE(contains(all, "\n\n## Reproducer Snippet (Python (pyusb))\n```python\n"));
    // Same session and default options, but no comparison passed: the section needs both the flag
    // and a diff.
    EXPECT_FALSE(contains(s.brief().markdown, "## Comparison"));
}

// The Python snippet in the exact text above has an empty line before its closing fence; the
// one-line filter must not get one.
TEST(Brief, WiresharkSnippetLeavesNoEmptyLine) {
    Session s = with_transactions(1);
    mark_error(s.transactions[0]);
    BriefOptions options;
    options.language = ReproLanguage::Wireshark;
    const std::string md = s.brief(std::nullopt, options).markdown;
    // The comparison is made at the very end of the text, so it also fixes the reproducer as the
    // last section. Endpoint and status in the filter come from the focused transaction, 0x81 with
    // -32.
    const std::string tail =
        "\n\n## Reproducer Snippet (Wireshark Filter)\n```text\n"
        "usb.endpoint_address == 0x81 && usb.urb_status == -32\n```\n";
    // Must stop the test on failure: the sizes are unsigned, so for a shorter text the subtraction
    // below would wrap and substr would throw.
    ASSERT_GE(md.size(), tail.size());
    EXPECT_EQ(md.substr(md.size() - tail.size()), tail);

    // The language sets the heading, the fence tag and the snippet together; the pieces run into
    // the first line of code to check all three.
    options.language = ReproLanguage::C;
    EXPECT_TRUE(contains(s.brief(std::nullopt, options).markdown,
                         "## Reproducer Snippet (C (libusb))\n```c\n// gcc repro.c"));
    options.language = ReproLanguage::Rust;
    EXPECT_TRUE(contains(s.brief(std::nullopt, options).markdown,
                         "## Reproducer Snippet (Rust (nusb))\n```rust\n// Cargo.toml"));
}

}  // namespace
}  // namespace korvane
