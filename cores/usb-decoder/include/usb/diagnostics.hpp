// Findings and timeline entries: the derived records a session carries beside
// its transfers, the reference record they share, the constructor every
// producer of findings uses and the one rule that derives a finding from a
// transfer record (a completion that failed).
//
// Invariants: (1) constructors leave `id` empty: whoever adds a record to a
// session assigns it; (2) rule functions never fail: a record the rule does
// not concern yields an empty list. Any thread may call these functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "usb/records.hpp"

namespace korvane {

// What a finding or timeline entry points at; the system itself only makes
// kind "packet" with a transfer record's id.
struct EvidenceRef {
    std::string kind;
    std::string id;

    friend bool operator==(const EvidenceRef&, const EvidenceRef&) = default;
};

inline constexpr std::string_view kEvidencePacket = "packet";
inline constexpr std::string_view kRuleGeneric = "diagnostic.generic";
inline constexpr std::string_view kRuleFailedCompletion = "usb.transfer.failed-completion";

// One finding.
struct Diagnostic {
    std::string id;
    Severity severity = Severity::Info;
    std::string rule_id;
    float confidence = 0.75f;  // 0..1
    std::string title;
    std::string evidence;
    std::string possible_cause;
    std::string suggested_action;
    std::vector<EvidenceRef> related;

    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// One notable moment of a capture.
struct TimelineEvent {
    std::string id;
    std::string timestamp;
    Severity severity = Severity::Info;
    std::string label;
    std::optional<std::string> details;
    std::vector<EvidenceRef> related;

    friend bool operator==(const TimelineEvent&, const TimelineEvent&) = default;
};

// ---- constructors -----------------------------------------------------------

// A finding with an empty id, rule id "diagnostic.generic" and confidence 0.75.
Diagnostic new_generic_diagnostic(Severity severity, std::string title, std::string evidence,
                                  std::string possible_cause, std::string suggested_action,
                                  std::vector<EvidenceRef> related);

// ---- rules ------------------------------------------------------------------

// A "callback" or "submit-error" record: the completion of a URB.
bool is_completion_event(const UsbTransfer& transfer);
// A "callback" or "submit-error" record whose status is present and negative
// (negative errno values and USBD error words alike).
bool is_failed_completion(const UsbTransfer& transfer);

// None or one "usb.transfer.failed-completion" finding (severity error,
// confidence 0.9) for a failed completion.
std::vector<Diagnostic> diagnose_failed_completion(const UsbTransfer& transfer);

}  // namespace korvane
