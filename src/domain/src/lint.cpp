/*
 * Turns USB descriptors and transactions into findings that carry an explanation, a suggested
 * remedy and a severity. Descriptor rules judge one node at a time, while protocol rules work in
 * two steps: a pass folds the transactions into a ProtocolSummary of counts and positions, then at
 * most one finding per rule is written from it. lint_capture does both for a whole session;
 * lint_transactions_at folds only chosen positions, and append_protocol_findings takes a summary
 * counted elsewhere. The positions in a summary must index the same transaction list that is
 * passed along with it.
 */
#include "domain/lint.hpp"

#include <initializer_list>
#include <limits>

#include "analysis_text.hpp"
#include "base/utf8.hpp"
#include "usb/helpers.hpp"

namespace korvane {
namespace {

constexpr std::int32_t kStatusEpipe = -32;
// The literal exceeds the signed 32-bit range; the cast keeps its bits and gives -1073741820, the
// value a signed status is compared with.
constexpr std::int32_t kStatusStallPid = static_cast<std::int32_t>(0xC0000004u);
constexpr std::int32_t kStatusEoverflow = -75;
constexpr std::uint8_t kRequestClearFeature = 1;
constexpr std::uint16_t kFeatureEndpointHalt = 0;

// A stall arrives either as the Linux -EPIPE or as the Windows USBD stall code. A transaction
// without a status is not a stall.
bool is_stall(const std::optional<std::int32_t>& status) {
    return status && (*status == kStatusEpipe || *status == kStatusStallPid);
}

bool clears_endpoint_halt(const TransactionView& t) {
    return t.setup() && t.setup()->b_request == kRequestClearFeature &&
           t.setup()->w_value == kFeatureEndpointHalt;
}

// True when `text` begins with a Unicode white-space character.
bool starts_with_whitespace(std::string_view text) {
    // The empty test comes first so that decode has a byte to read at offset 0.
    return !text.empty() && is_unicode_whitespace(utf8::decode(text, 0).code_point);
}

// The first white-space separated token of the first present label, as an
// unsigned decimal number of at most `max`; none when it does not parse.
std::optional<std::uint64_t> numeric_field(const UsbDescriptorNode& node,
                                           std::initializer_list<std::string_view> labels,
                                           std::uint64_t max) {
    const std::string* value = nullptr;
    // Labels are tried in the order given and the first one present decides, even if its value
    // then fails to parse.
    for (const std::string_view label : labels) {
        if (const auto it = node.fields.find(std::string(label)); it != node.fields.end()) {
            value = &it->second;
            break;
        }
    }
    if (!value) return std::nullopt;

    std::string_view text = *value;
    std::size_t p = 0;
    // One leading plus is accepted; a minus is not a digit, so "-5" gives no number.
    if (p < text.size() && text[p] == '+') ++p;
    const std::size_t digits_from = p;
    std::uint64_t number = 0;
    for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) {
        number = number * 10 + static_cast<std::uint64_t>(text[p] - '0');
        // Testing after each digit keeps `number` within `max` before the next multiplication, so
        // the 64-bit sum cannot overflow for the 16-bit and 32-bit limits used here. With a limit
        // of 65535, "65536" is refused at its last digit.
        if (number > max) return std::nullopt;
    }
    if (p == digits_from) return std::nullopt;
    // The digits must end the token: "64 bytes" gives 64, but "64bytes" and "0x40" give nothing.
    if (p < text.size() && !starts_with_whitespace(text.substr(p))) return std::nullopt;
    return number;
}

void check_device_descriptor(const UsbDescriptorNode& node, std::vector<LintFinding>& findings) {
    const auto size = numeric_field(node, {"Max Packet Size", "bMaxPacketSize0"},
                                    std::numeric_limits<std::uint16_t>::max());
    // A missing or unreadable size is not reported; only a number that was read can be judged.
    if (!size) return;
    switch (*size) {
        case 8:
        case 9:  // USB 3.x exponent form of 512 bytes
        case 16:
        case 32:
        case 64:
            return;
        default:
            break;
    }
    // Descriptor findings belong to no transaction, hence the empty first field.
    findings.push_back({
        std::nullopt,
        "Invalid EP0 bMaxPacketSize0 (" + std::to_string(*size) + ")",
        "USB 2.0 requires bMaxPacketSize0 to be 8, 16, 32, or 64 bytes (9 for USB 3.x).",
        "Set bMaxPacketSize0 = 64 for Full/High-Speed devices in your device descriptor table.",
        kLintInvalidEp0Mps,
        Severity::Error,
    });
}

void check_configuration_descriptor(const UsbDescriptorNode& node,
                                    std::vector<LintFinding>& findings) {
    const auto milliamperes =
        numeric_field(node, {"Max Power", "bMaxPower"}, std::numeric_limits<std::uint32_t>::max());
    // The limit itself passes: "500 mA" gives no finding, 501 does.
    if (!milliamperes || *milliamperes <= 500) return;
    findings.push_back({
        std::nullopt,
        "USB 2.0 bus power exceeds 500 mA (" + std::to_string(*milliamperes) + " mA)",
        "Host hubs may reject SET_CONFIGURATION when bMaxPower exceeds 500 mA on USB 2.0 ports.",
        "Clamp bMaxPower <= 250 (500 mA) or declare Self-Powered in bmAttributes.",
        kLintHighBusPower,
        Severity::Warning,
    });
}

// What one pass over the transactions collects.
struct ProtocolEvidence {
    ProtocolSummary summary;
    // Duration of the transaction at summary.slowest_interrupt; the two are set together, so both
    // are empty until a slow interrupt is met.
    std::optional<std::uint64_t> slowest_duration;

    // Counts the next transaction of the pass.
    void add(const TransactionView& t) {
        const std::uint8_t kinds = lint_evidence_kinds(t);
        // The position in the whole list, not in the pass, so a pass over a few chosen
        // transactions still yields positions that protocol_findings can look up.
        const std::size_t at = t.index();
        if (kinds & kEvidenceClearHalt) ++summary.clear_halts;
        // The count is raised only when the bit is set, and was zero only for the first stall.
        // Stalls at 3 and 8 thus leave a count of 2 and a first position of 3, provided the pass
        // runs in ascending order.
        if ((kinds & kEvidenceControlStall) && summary.control_stalls++ == 0)
            summary.first_control_stall = at;
        if ((kinds & kEvidenceBulkStall) && summary.bulk_stalls++ == 0)
            summary.first_bulk_stall = at;
        if ((kinds & kEvidenceOverflow) && !summary.first_overflow) summary.first_overflow = at;
        const auto duration = lint_jitter_duration(t);
        // The strict comparison keeps the earlier of two equal durations, the tie rule
        // LiveLintUpdate also follows.
        if (duration && (!slowest_duration || *duration > *slowest_duration)) {
            summary.slowest_interrupt = at;
            slowest_duration = duration;
        }
    }
};

std::string tx_ref(std::uint64_t seq) {
    return "Tx #" + std::to_string(seq);
}

// The plural suffix of a count.
std::string plural(std::uint64_t count) {
    return count == 1 ? "" : "s";
}

// Writes the findings in a fixed order: control stall, bulk stall, overflow, slow interrupt. Each
// refers to one transaction, the first of its kind or the slowest, and an absent position skips
// its rule.
void protocol_findings(TransactionViews transactions, const ProtocolSummary& e,
                       std::vector<LintFinding>& findings) {
    const auto at = [&](const std::optional<std::size_t>& p) {
        return p ? std::optional<TransactionView>(transactions[*p]) : std::nullopt;
    };
    if (const std::optional<TransactionView> t = at(e.first_control_stall)) {
        findings.push_back({
            t->seq(),
            "Control pipe EP0 STALL (" + std::to_string(e.control_stalls) + " occurrence" +
                plural(e.control_stalls) + ")",
            "Device stalled control request at " + tx_ref(t->seq()) +
                ". Enumeration or class control queries can fail.",
            "Check your EP0 setup handler switch for missing descriptor indices (BOS/String/HID "
            "Report) or wrong wLength clamping.",
            kLintEp0Stall,
            Severity::Error,
        });
    }
    if (const std::optional<TransactionView> t = at(e.first_bulk_stall)) {
        // One counted clear request is enough: it changes the title and lowers the severity from
        // Error to Warning.
        const bool recovered = e.clear_halts > 0;
        findings.push_back({
            t->seq(),
            "Bulk endpoint " + t->endpoint_label() + " STALL (" + std::to_string(e.bulk_stalls) +
                " hit" + plural(e.bulk_stalls) +
                (recovered ? ", recovered via CLEAR_FEATURE" : ", unrecovered") + ")",
            "Bulk transfer failed with -EPIPE at " + tx_ref(t->seq()) + " on " +
                t->endpoint_label() + ".",
            "Inspect firmware Bulk RX/TX ring buffer, invalid CBW/command payload length, and "
            "ensure DATA0/DATA1 toggle resets cleanly on CLEAR_FEATURE(ENDPOINT_HALT).",
            kLintBulkStall,
            recovered ? Severity::Warning : Severity::Error,
        });
    }
    if (const std::optional<TransactionView> t = at(e.first_overflow)) {
        findings.push_back({
            t->seq(),
            "Packet babble / overflow (-EOVERFLOW)",
            tx_ref(t->seq()) + " returned more bytes than the declared endpoint wMaxPacketSize.",
            "Chunk device TX writes to <= wMaxPacketSize and send a zero-length packet (ZLP) only "
            "when transfer size is an exact multiple.",
            kLintBabbleOverflow,
            Severity::Error,
        });
    }
    if (const std::optional<TransactionView> t = at(e.slowest_interrupt)) {
        std::string message = "High Interrupt turnaround latency on " + t->endpoint_label() + " (";
        // The duration can be read without a test because lint_jitter_duration admits only
        // transactions that have one. Microseconds become milliseconds with one decimal: 18240
        // prints as 18.2.
        detail::append_fixed(message, static_cast<double>(*t->duration_us()) / 1000.0, 1);
        message.append(" ms)");
        // The 15 ms below is fixed text while the test uses kInterruptJitterUs, so the two have to
        // be changed together.
        findings.push_back({
            t->seq(),
            std::move(message),
            tx_ref(t->seq()) +
                " exceeded 15 ms turnaround, indicating polling jitter or missed HID frames.",
            "Check Endpoint Descriptor bInterval and verify the firmware USB interrupt handler is "
            "not starved by flash/SPI/logging locks.",
            kLintInterruptJitter,
            Severity::Warning,
        });
    }
}

}  // namespace

// Returns a set of bits, since one transaction can count for several rules: a clear request that
// itself stalls counts as both. The live lint state files bit k in by_kind[k] and reads those
// lists by index, so the bit order must not change alone.
std::uint8_t lint_evidence_kinds(const TransactionView& t) {
    std::uint8_t kinds = 0;
    if (clears_endpoint_halt(t)) kinds |= kEvidenceClearHalt;
    const std::optional<std::int32_t> status = t.status();
    if (is_stall(status)) {
        const TransferType type = t.transfer_type();
        // A stall sets exactly one bit, by transfer type. Stalls of other types enter no count in
        // the summary, yet keep the result nonzero.
        kinds |= type == TransferType::Control ? kEvidenceControlStall
                 : type == TransferType::Bulk  ? kEvidenceBulkStall
                                               : kEvidenceOtherStall;
    }
    if (status == kStatusEoverflow) kinds |= kEvidenceOverflow;
    return kinds;
}

// Must stay true exactly when lint_evidence_kinds is nonzero; a status or request added to one
// belongs in the other.
bool is_lint_protocol_evidence(const TransactionView& t) {
    return is_stall(t.status()) || t.status() == kStatusEoverflow || clears_endpoint_halt(t);
}

// Lets live_lint_findings, which counts from its kept lists, produce the same texts as a full run.
void append_protocol_findings(TransactionViews transactions, const ProtocolSummary& summary,
                              std::vector<LintFinding>& findings) {
    protocol_findings(transactions, summary, findings);
}

// A duration equal to the threshold already counts; other transfer types and transactions without
// a duration give none.
std::optional<std::uint64_t> lint_jitter_duration(const TransactionView& t) {
    if (t.transfer_type() != TransferType::Interrupt || !t.duration_us() ||
        *t.duration_us() < kInterruptJitterUs) {
        return std::nullopt;
    }
    return t.duration_us();
}

// Visits each node before its children and only appends, so a live batch can pass just its new
// nodes and keep the earlier findings.
void lint_descriptors(std::span<const UsbDescriptorNode> descriptors,
                      std::vector<LintFinding>& findings) {
    for (const UsbDescriptorNode& node : descriptors) {
        if (node.kind == "device-descriptor") {
            check_device_descriptor(node, findings);
        } else if (node.kind == "configuration-descriptor") {
            check_configuration_descriptor(node, findings);
        }
        lint_descriptors(node.children, findings);
    }
}

// Descriptor findings come before protocol findings, the order live_lint_findings keeps as well.
std::vector<LintFinding> lint_capture(std::span<const UsbDescriptorNode> descriptors,
                                      TransactionViews transactions) {
    std::vector<LintFinding> findings;
    lint_descriptors(descriptors, findings);
    ProtocolEvidence evidence;
    for (const TransactionView& t : transactions)
        evidence.add(t);
    protocol_findings(transactions, evidence.summary, findings);
    return findings;
}

// Positions should ascend, since the first one met is reported as the first stall or overflow. An
// empty list adds no finding.
void lint_transactions_at(TransactionViews transactions, std::span<const std::size_t> positions,
                          std::vector<LintFinding>& findings) {
    ProtocolEvidence evidence;
    for (const std::size_t p : positions)
        evidence.add(transactions[p]);
    protocol_findings(transactions, evidence.summary, findings);
}

}  // namespace korvane
