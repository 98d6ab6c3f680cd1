/*
 * Builds diagnostics about USB transfers. A generic builder fills a finding with a default rule id
 * and confidence, and the failed-completion check starts from that finding and then puts its own
 * rule id and confidence in their place. Two predicates decide which transfers qualify: the first
 * looks at the event type, the second adds a negative status.
 */
#include "usb/diagnostics.hpp"

namespace korvane {

Diagnostic new_generic_diagnostic(Severity severity, std::string title, std::string evidence,
                                  std::string possible_cause, std::string suggested_action,
                                  std::vector<EvidenceRef> related) {
    Diagnostic out;
    out.severity = severity;
    out.rule_id = std::string(kRuleGeneric);
    out.confidence = 0.75f;
    out.title = std::move(title);
    out.evidence = std::move(evidence);
    out.possible_cause = std::move(possible_cause);
    out.suggested_action = std::move(suggested_action);
    out.related = std::move(related);
    return out;
}

bool is_completion_event(const UsbTransfer& transfer) {
    return transfer.event_type == kEventCallback || transfer.event_type == kEventSubmitError;
}

bool is_failed_completion(const UsbTransfer& transfer) {
    // The has_value test must stay before the dereference. A missing, zero or positive status is
    // no failure; -32 on a callback is one.
    return is_completion_event(transfer) && transfer.status.has_value() && *transfer.status < 0;
}

std::vector<Diagnostic> diagnose_failed_completion(const UsbTransfer& transfer) {
    if (!is_failed_completion(transfer)) return {};
    std::vector<EvidenceRef> related;
    related.push_back(EvidenceRef{std::string(kEvidencePacket), transfer.id});
    // Dereferencing the status in the text below relies on the early return above, which lets
    // through only transfers that have one.
    Diagnostic finding = new_generic_diagnostic(
        Severity::Error, "USB transfer failed on " + transfer.endpoint_label,
        "URB " + transfer.urb_id + " completed with status " + std::to_string(*transfer.status),
        "The host controller or class driver rejected the transfer or the device returned an "
        "error.",
        "Inspect the setup packet, endpoint state, device firmware logs, and recent "
        "disconnect/reset events.",
        std::move(related));
    finding.rule_id = std::string(kRuleFailedCompletion);
    finding.confidence = 0.9f;
    std::vector<Diagnostic> out;
    out.push_back(std::move(finding));
    return out;
}

}  // namespace korvane
