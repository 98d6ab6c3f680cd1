/*
 * Builds small lists of transactions or descriptor nodes, runs lint_capture over them and pins the
 * findings: their texts, severities, rule ids, order and the transaction each one names. The
 * helpers at the top make one transaction or node each, and two wrappers run the linter over
 * transactions alone or descriptors alone, so that a finding in a test can come from one side
 * only. Two tests use whole example captures instead. The texts are compared character by
 * character, so a change of wording in the linter has to be made here as well.
 */
#include "domain/lint.hpp"

#include <gtest/gtest.h>

#include "analysis_fixture.hpp"

namespace korvane {
namespace {

using testing::analysis_tx;
using testing::session_of;
using testing::setup_packet;
using testing::TxSpec;

// The Windows USB status for a stalled pipe. The value does not fit a signed 32-bit integer and
// becomes negative, -1073741820, which is how a status field of that type holds it. The tests mix
// it with -32, the Linux -EPIPE, because both must count as the same stall.
constexpr std::int32_t kStallPid = static_cast<std::int32_t>(0xC0000004u);

// Takes the transaction by value and returns the changed copy, so a spec kept in a variable can be
// reused in several captures.
TxSpec with_status(TxSpec t, std::int32_t status) {
    t.status = status;
    return t;
}

// Endpoint address 0x80 is the IN side of endpoint 0. With the default status 0 this is a clean
// control transaction that must not count as a stall.
TxSpec control(std::uint64_t seq, std::int32_t status = 0) {
    return with_status(analysis_tx(seq, 0x80, TransferType::Control), status);
}

// A standard request to an endpoint (0x02), CLEAR_FEATURE (0x01), feature 0 = ENDPOINT_HALT, with
// index 0x02 naming the OUT endpoint 2. That index must agree with the endpoint of the bulk stalls
// in these tests, which is 0x02 too.
TxSpec clear_halt(std::uint64_t seq) {
    TxSpec t = analysis_tx(seq, 0x00, TransferType::Control);
    t.setup = setup_packet(0x02, 0x01, 0, 0x02, 0);
    return t;
}

// None: the transaction is still open.
TxSpec interrupt(std::uint64_t seq, std::optional<std::uint64_t> duration_us) {
    TxSpec t = analysis_tx(seq, 0x81, TransferType::Interrupt);
    t.duration_us = duration_us;
    return t;
}

// The kind decides which descriptor rule reads the fields; the title is a constant because no
// expected text contains it.
UsbDescriptorNode descriptor(std::string kind, std::map<std::string, std::string> fields) {
    UsbDescriptorNode n;
    n.kind = std::move(kind);
    n.title = "node";
    n.fields = std::move(fields);
    return n;
}

// The temporary session lives until the end of the return statement, so the views into it stay
// valid while lint_capture reads them. The findings are returned by value and may outlive it.
std::vector<LintFinding> lint(const std::vector<TxSpec>& txs) {
    return lint_capture({}, session_of(txs).transaction_views());
}

// The findings of descriptors alone.
std::vector<LintFinding> lint_descriptors_only(const std::vector<UsbDescriptorNode>& descriptors) {
    const CaptureSession none;
    return lint_capture(descriptors, none.transaction_views());
}

// Both stalls are device failures, but the one on the bulk endpoint is only a Warning because a
// CLEAR_FEATURE recovered it. The control finding comes first, by rule order.
TEST(Lint, FailingStm32ExampleGivesTheTwoStallFindings) {
    const testing::Stm32Pair stm32;
    const auto findings =
        lint_capture(stm32.failing.document.descriptors, stm32.failing.transaction_views());
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].message, "Control pipe EP0 STALL (1 occurrence)");
    EXPECT_EQ(findings[0].detail,
              "Device stalled control request at Tx #3. Enumeration or class control queries can "
              "fail.");
    EXPECT_EQ(findings[0].rule_id, "lint.protocol.ep0-stall");
    EXPECT_EQ(findings[0].severity, Severity::Error);
    EXPECT_EQ(findings[0].tx_seq, 3u);
    EXPECT_EQ(findings[1].message,
              "Bulk endpoint 0x02 OUT STALL (1 hit, recovered via CLEAR_FEATURE)");
    EXPECT_EQ(findings[1].detail, "Bulk transfer failed with -EPIPE at Tx #9 on 0x02 OUT.");
    EXPECT_EQ(findings[1].rule_id, "lint.protocol.bulk-stall");
    EXPECT_EQ(findings[1].severity, Severity::Warning);
    EXPECT_EQ(findings[1].tx_seq, 9u);

    // The reference capture's descriptors (64-byte EP0, 500 mA) pass too.
    EXPECT_TRUE(
        lint_capture(stm32.golden.document.descriptors, stm32.golden.transaction_views()).empty());
    // With neither transactions nor descriptors there is nothing to report.
    EXPECT_TRUE(lint({}).empty());
}

TEST(Lint, ControlStallsAreCountedOnceWithThePlural) {
    // A clean transaction precedes the stall, so the count of 1 covers stalls and not
    // transactions.
    const auto one = lint({analysis_tx(1), control(2, -32)});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].message, "Control pipe EP0 STALL (1 occurrence)");

    // Tx 1 succeeded, so four control transactions give 3 occurrences in one finding. That finding
    // names the first stalled one, Tx 2, and the Windows status counts along with the two Linux
    // ones.
    const auto three = lint({control(1), control(2, kStallPid), control(3, -32), control(4, -32)});
    ASSERT_EQ(three.size(), 1u);
    EXPECT_EQ(three[0].message, "Control pipe EP0 STALL (3 occurrences)");
    EXPECT_EQ(three[0].tx_seq, 2u);
    EXPECT_EQ(three[0].fix_hint,
              "Check your EP0 setup handler switch for missing descriptor indices (BOS/String/HID "
              "Report) or wrong wLength clamping.");
}

TEST(Lint, BulkStallIsRecoveredByAClearFeatureAnywhere) {
    const TxSpec stall = with_status(analysis_tx(1, 0x02), -32);
    // Two stalls on the same endpoint, one with each platform's status, merge into one finding
    // with 2 hits that points at the first. The CLEAR_FEATURE comes after both and lowers the
    // severity from Error to Warning.
    const auto recovered =
        lint({stall, with_status(analysis_tx(2, 0x02), kStallPid), clear_halt(3)});
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].message,
              "Bulk endpoint 0x02 OUT STALL (2 hits, recovered via CLEAR_FEATURE)");
    EXPECT_EQ(recovered[0].severity, Severity::Warning);
    EXPECT_EQ(recovered[0].tx_seq, 1u);

    // Without a CLEAR_FEATURE in the capture the same stall stays an Error, and the fix hint is
    // about resetting the endpoint.
    const auto unrecovered = lint({analysis_tx(1), stall});
    ASSERT_EQ(unrecovered.size(), 1u);
    EXPECT_EQ(unrecovered[0].message, "Bulk endpoint 0x02 OUT STALL (1 hit, unrecovered)");
    EXPECT_EQ(unrecovered[0].severity, Severity::Error);
    EXPECT_EQ(unrecovered[0].fix_hint,
              "Inspect firmware Bulk RX/TX ring buffer, invalid CBW/command payload length, and "
              "ensure DATA0/DATA1 toggle resets cleanly on CLEAR_FEATURE(ENDPOINT_HALT).");
}

TEST(Lint, BabbleOnlyFromTheLinuxOverflowStatus) {
    // This Windows status is a failure too, yet the rule matches -75 alone, and no other rule may
    // pick it up either.
    const auto windows =
        lint({with_status(analysis_tx(1), static_cast<std::int32_t>(0xC000000Cu))});
    EXPECT_TRUE(windows.empty());

    // Two transactions overflow, Tx 2 and Tx 3, but there is one finding and it names the first.
    // Tx 2 is isochronous, so the rule is not tied to bulk transfers.
    const auto linux_overflow =
        lint({analysis_tx(1), with_status(analysis_tx(2, 0x81, TransferType::Isochronous), -75),
              with_status(analysis_tx(3), -75)});
    ASSERT_EQ(linux_overflow.size(), 1u);
    EXPECT_EQ(linux_overflow[0].message, "Packet babble / overflow (-EOVERFLOW)");
    EXPECT_EQ(linux_overflow[0].detail,
              "Tx #2 returned more bytes than the declared endpoint wMaxPacketSize.");
    EXPECT_EQ(linux_overflow[0].rule_id, "lint.protocol.babble-overflow");
    EXPECT_EQ(linux_overflow[0].severity, Severity::Error);
}

TEST(Lint, InterruptJitterNamesTheSlowestAtOrAbove15Ms) {
    // 14999 us is one microsecond below the limit, and an open transaction has no duration to
    // compare, so neither may be reported.
    EXPECT_TRUE(lint({interrupt(1, 14999), interrupt(2, std::nullopt)}).empty());
    // A slow bulk transfer is not jitter.
    TxSpec slow_bulk = analysis_tx(3);
    slow_bulk.duration_us = 90000;
    EXPECT_TRUE(lint({slow_bulk}).empty());

    // The limit itself counts: 15000 us is reported, and prints as 15.0 ms.
    const auto exact = lint({interrupt(1, 15000)});
    ASSERT_EQ(exact.size(), 1u);
    EXPECT_EQ(exact[0].message, "High Interrupt turnaround latency on 0x81 IN (15.0 ms)");
    EXPECT_EQ(exact[0].detail,
              "Tx #1 exceeded 15 ms turnaround, indicating polling jitter or missed HID frames.");
    EXPECT_EQ(exact[0].severity, Severity::Warning);

    // All three are over the limit, but only the slowest is named. Tx 2 and Tx 3 tie at 24450 us
    // and the earlier wins, so a later one has to be strictly slower to replace it. The text also
    // pins the rounding: 24.45 ms prints as 24.4, not 24.5.
    const auto ties = lint({interrupt(1, 16000), interrupt(2, 24450), interrupt(3, 24450)});
    ASSERT_EQ(ties.size(), 1u);
    EXPECT_EQ(ties[0].tx_seq, 2u);
    EXPECT_EQ(ties[0].message, "High Interrupt turnaround latency on 0x81 IN (24.4 ms)");
}

// The example capture holds one late report among otherwise unremarkable traffic, so exactly one
// finding is expected; a second one would mean that a rule fires on normal HID traffic.
TEST(Lint, HidExampleShowsItsDelayedReport) {
    const CaptureSession hid = build_lab_session(LabCapture::HidKeyboardJitter);
    const auto findings = lint_capture(hid.document.descriptors, hid.transaction_views());
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].rule_id, "lint.timing.interrupt-jitter");
    EXPECT_EQ(findings[0].tx_seq, 7u);
}

TEST(Lint, ProtocolFindingsFollowDescriptorFindingsInRuleOrder) {
    const std::vector<UsbDescriptorNode> descs = {
        descriptor("device-descriptor", {{"Max Packet Size", "7"}})};
    // The transactions are listed in the reverse of the rule order: jitter at Tx 1, overflow at Tx
    // 2, bulk stall at Tx 3, control stall at Tx 4. Findings sorted by transaction would therefore
    // come out backwards and fail the checks below.
    const CaptureSession s = session_of({interrupt(1, 20000), with_status(analysis_tx(2), -75),
                                         with_status(analysis_tx(3, 0x02), -32), control(4, -32)});
    const auto findings = lint_capture(descs, s.transaction_views());
    ASSERT_EQ(findings.size(), 5u);
    EXPECT_EQ(findings[0].rule_id, kLintInvalidEp0Mps);
    EXPECT_EQ(findings[1].rule_id, kLintEp0Stall);
    EXPECT_EQ(findings[2].rule_id, kLintBulkStall);
    EXPECT_EQ(findings[3].rule_id, kLintBabbleOverflow);
    EXPECT_EQ(findings[4].rule_id, kLintInterruptJitter);
}

TEST(Lint, Ep0PacketSizeValues) {
    struct Case {
        std::map<std::string, std::string> fields;
        std::optional<std::string> message;  // none: no finding
    };
    // The value is read up to its first white space, and that token must be a number as a whole:
    // "12B" gives no finding although 12 would be invalid, and " 12" has an empty first token.
    // Leading zeros are dropped in the message, so "00012 B" is reported as 12. A value that is no
    // number, or exceeds 65535, is passed over rather than reported. A "Max Packet Size" that
    // cannot be read still hides "bMaxPacketSize0", as the case with "x" and "7" shows.
    const Case cases[] = {
        {{{"Max Packet Size", "64"}}, std::nullopt},
        {{{"Max Packet Size", "9"}}, std::nullopt},
        {{{"Max Packet Size", "+16 bytes"}}, std::nullopt},
        {{{"Max Packet Size", "512"}}, "Invalid EP0 bMaxPacketSize0 (512)"},
        {{{"Max Packet Size", "0"}}, "Invalid EP0 bMaxPacketSize0 (0)"},
        {{{"Max Packet Size", "00012 B"}}, "Invalid EP0 bMaxPacketSize0 (12)"},
        // The first token ends at any Unicode white space (here U+00A0).
        {{{"Max Packet Size",
           "512\xC2\xA0"
           "B"}},
         "Invalid EP0 bMaxPacketSize0 (512)"},
        // Also a three-byte one (U+2003); a broken sequence is none.
        {{{"Max Packet Size",
           "512\xE2\x80\x83"
           "B"}},
         "Invalid EP0 bMaxPacketSize0 (512)"},
        {{{"Max Packet Size", "512\xC2"}}, std::nullopt},
        {{{"Max Packet Size", "abc"}}, std::nullopt},
        {{{"Max Packet Size", "12B"}}, std::nullopt},
        {{{"Max Packet Size", " 12"}}, std::nullopt},
        {{{"Max Packet Size", "+"}}, std::nullopt},
        {{{"Max Packet Size", ""}}, std::nullopt},
        {{{"Max Packet Size", "65536"}}, std::nullopt},  // beyond 16 bits
        {{{"Max Packet Size", "65535"}}, "Invalid EP0 bMaxPacketSize0 (65535)"},
        // "Max Packet Size" is read before "bMaxPacketSize0".
        {{{"Max Packet Size", "64"}, {"bMaxPacketSize0", "7"}}, std::nullopt},
        {{{"Max Packet Size", "x"}, {"bMaxPacketSize0", "7"}}, std::nullopt},
        {{{"bMaxPacketSize0", "7"}}, "Invalid EP0 bMaxPacketSize0 (7)"},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The case without fields has no first entry to read, hence the check. Where both names
        // are present the trace shows "Max Packet Size", since the map sorts upper case before
        // lower case.
        SCOPED_TRACE(c.fields.empty() ? std::string("(none)") : c.fields.begin()->second);
        const auto findings = lint_descriptors_only({descriptor("device-descriptor", c.fields)});
        if (!c.message) {
            EXPECT_TRUE(findings.empty());
            continue;
        }
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_EQ(findings[0].message, *c.message);
        EXPECT_EQ(findings[0].detail,
                  "USB 2.0 requires bMaxPacketSize0 to be 8, 16, 32, or 64 bytes (9 for USB 3.x).");
        EXPECT_EQ(findings[0].fix_hint,
                  "Set bMaxPacketSize0 = 64 for Full/High-Speed devices in your device descriptor "
                  "table.");
        EXPECT_EQ(findings[0].severity, Severity::Error);
        // A descriptor finding belongs to no transaction, so there is no row to jump to.
        EXPECT_EQ(findings[0].tx_seq, std::nullopt);
    }
}

TEST(Lint, BusPowerAbove500mA) {
    // Exactly 500 mA is still allowed; the next value a descriptor can express, in steps of 2 mA,
    // is 502.
    const auto at_limit =
        lint_descriptors_only({descriptor("configuration-descriptor", {{"Max Power", "500 mA"}})});
    EXPECT_TRUE(at_limit.empty());

    const auto over =
        lint_descriptors_only({descriptor("configuration-descriptor", {{"Max Power", "502 mA"}})});
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0].message, "USB 2.0 bus power exceeds 500 mA (502 mA)");
    EXPECT_EQ(over[0].detail,
              "Host hubs may reject SET_CONFIGURATION when bMaxPower exceeds 500 mA on USB 2.0 "
              "ports.");
    EXPECT_EQ(over[0].fix_hint,
              "Clamp bMaxPower <= 250 (500 mA) or declare Self-Powered in bmAttributes.");
    EXPECT_EQ(over[0].rule_id, "lint.descriptor.high-bus-power");
    EXPECT_EQ(over[0].severity, Severity::Warning);

    // Without "Max Power" the rule reads "bMaxPower". Its number is taken as mA as it stands, not
    // doubled as the raw descriptor byte would be, and the unit may be missing. The largest 32-bit
    // value must come through without wrapping below the limit.
    const auto fallback = lint_descriptors_only(
        {descriptor("configuration-descriptor", {{"bMaxPower", "4294967295"}})});
    ASSERT_EQ(fallback.size(), 1u);
    EXPECT_EQ(fallback[0].message, "USB 2.0 bus power exceeds 500 mA (4294967295 mA)");
    // A power field on another kind of node is not read.
    EXPECT_TRUE(
        lint_descriptors_only({descriptor("interface-descriptor", {{"Max Power", "900 mA"}})})
            .empty());
}

// The nesting is report, configuration, device, followed by a second device at the top level. No
// rule reads the report node, but its children must still be reached. The configuration's 800 mA
// comes before its child's packet size 3, and that whole branch before the sibling's 4.
TEST(Lint, DescriptorWalkVisitsEveryNodeBeforeItsChildren) {
    UsbDescriptorNode outer = descriptor("report", {});
    UsbDescriptorNode config = descriptor("configuration-descriptor", {{"Max Power", "800 mA"}});
    config.children = {descriptor("device-descriptor", {{"Max Packet Size", "3"}})};
    outer.children = {config};
    const std::vector<UsbDescriptorNode> list = {
        outer, descriptor("device-descriptor", {{"Max Packet Size", "4"}})};
    const auto findings = lint_descriptors_only(list);
    ASSERT_EQ(findings.size(), 3u);
    EXPECT_EQ(findings[0].message, "USB 2.0 bus power exceeds 500 mA (800 mA)");
    EXPECT_EQ(findings[1].message, "Invalid EP0 bMaxPacketSize0 (3)");
    EXPECT_EQ(findings[2].message, "Invalid EP0 bMaxPacketSize0 (4)");
}

}  // namespace
}  // namespace korvane
