/*
 * Pins down which USB completions are reported as failures, the full wording of that finding, and
 * the defaults of a generic diagnostic. The failed-completion tests build a transfer through the
 * local completion helper, pass it to diagnose_failed_completion and check the returned list,
 * which holds one finding or none. Titles, evidence and hints are compared as whole strings, so a
 * change of wording has to be made here as well.
 */
#include "usb/diagnostics.hpp"

#include <gtest/gtest.h>

#include "decoders_fixture.hpp"

namespace korvane {
namespace {

UsbTransfer completion(std::string event_type, std::optional<std::int32_t> status) {
    UsbTransfer t = fixture::transfer(TransferType::Bulk, 0x02, std::move(event_type));
    t.status = status;
    return t;
}

TEST(FailedCompletion, OneFindingForAFailedCallback) {
    const auto found = diagnose_failed_completion(completion("callback", -32));
    // Stops the test on a wrong count, because found[0] below needs an element.
    ASSERT_EQ(found.size(), 1u);
    const Diagnostic& d = found[0];
    EXPECT_EQ(d.id, "");
    EXPECT_EQ(d.severity, Severity::Error);
    EXPECT_EQ(d.rule_id, "usb.transfer.failed-completion");
    EXPECT_FLOAT_EQ(d.confidence, 0.9f);
    EXPECT_EQ(d.title, "USB transfer failed on 0x02 OUT");
    EXPECT_EQ(d.evidence, "URB 1a2b completed with status -32");
    EXPECT_EQ(d.possible_cause,
              "The host controller or class driver rejected the transfer or the device returned "
              "an error.");
    EXPECT_EQ(d.suggested_action,
              "Inspect the setup packet, endpoint state, device firmware logs, and recent "
              "disconnect/reset events.");
    EXPECT_EQ(d.related, (std::vector<EvidenceRef>{{"packet", "packet-7"}}));
}

// A finding needs both a negative status and the event type callback or submit-error, matched with
// case. Zero, the positive 3 and a missing status give none, and neither does -32 on a submission.
TEST(FailedCompletion, WhichRecordsCount) {
    struct Case {
        const char* event_type;
        std::optional<std::int32_t> status;
        bool found;
    } cases[] = {
        {"submit-error", -19, true},
        {"callback", static_cast<std::int32_t>(0xC0000004u), true},
        {"callback", 0, false},
        {"callback", 3, false},
        {"callback", std::nullopt, false},
        {"submission", -32, false},
        {"event", -71, false},
        {"Callback", -32, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(diagnose_failed_completion(completion(c.event_type, c.status)).size(),
                  c.found ? 1u : 0u)
            << c.event_type;
    }
    // The evidence prints the status as signed decimal: 0xC0000004 is 3221225476, and less 2^32
    // that is -1073741820.
    EXPECT_EQ(diagnose_failed_completion(
                  completion("callback", static_cast<std::int32_t>(0xC0000004u)))[0]
                  .evidence,
              "URB 1a2b completed with status -1073741820");
}

TEST(GenericDiagnostic, Defaults) {
    const Diagnostic d =
        new_generic_diagnostic(Severity::Warning, "t", std::string("e"), "c", "a", {});
    EXPECT_EQ(d.id, "");
    EXPECT_EQ(d.rule_id, "diagnostic.generic");
    EXPECT_FLOAT_EQ(d.confidence, 0.75f);
    EXPECT_EQ(d.severity, Severity::Warning);
    EXPECT_EQ(d.title, "t");
    EXPECT_EQ(d.evidence, "e");
    EXPECT_EQ(d.possible_cause, "c");
    EXPECT_EQ(d.suggested_action, "a");
    EXPECT_TRUE(d.related.empty());
}

}  // namespace
}  // namespace korvane
