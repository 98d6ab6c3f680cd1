// Headless pipeline runs: the acceptance run (two example sessions built,
// linted, compared, summarised, exported, reloaded and reported in one folder)
// and the test-session writer (one fixed session of one device and one transfer
// saved as a session file).
//
// Invariants: (1) every failure comes back as one text, nothing is printed here;
// (2) files written before a failure stay on disk; "report.json" is written only
// when everything before it succeeded, and never through a symbolic link at that
// name; (3) the test session holds no clock or random value. Main thread only;
// no worker or capture thread is started.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "domain/session.hpp"

namespace korvane {

// ---- acceptance run ----------------------------------------------------------------

inline constexpr std::string_view kAcceptanceSchema = "korvane.acceptance-smoke.v1";

// The names of the six files the run writes in its output folder.
inline constexpr std::string_view kAcceptanceSessionFile = "stm32-enum-stall.kvane";
inline constexpr std::string_view kAcceptanceJsonFile = "stm32-enum-stall.json";
inline constexpr std::string_view kAcceptanceHtmlFile = "stm32-enum-stall.html";
inline constexpr std::string_view kAcceptancePdfFile = "stm32-enum-stall.pdf";
inline constexpr std::string_view kAcceptanceBriefFile = "stm32-enum-stall-ai-brief.md";
inline constexpr std::string_view kAcceptanceReportFile = "report.json";

struct AcceptanceReport {
    std::string schema{kAcceptanceSchema};
    std::string product = "korvane";
    std::string version = "0.1.12";
    std::uint64_t transactions = 0;      // of the failing example as built
    std::uint64_t diff_divergences = 0;  // changed + missing + extra
    std::uint64_t lint_findings = 0;
    std::uint64_t ai_brief_tokens = 0;
    std::uint64_t roundtrip_packets = 0;  // transfer rows of the reloaded session file
};

// Indented, two blanks per level, no line feed after the closing brace.
std::string write_acceptance_report_json(const AcceptanceReport& report);

// Runs the whole acceptance pipeline into an existing folder; the report's JSON
// text, or the first failure: "output directory does not exist: {}", an
// export's or the reload's error text, "write report.json: {}".
Result<std::string, std::string> run_acceptance_smoke(std::string_view output_dir);

// ---- test-session writer -------------------------------------------------------------

inline constexpr std::string_view kFixtureSchema = "korvane.native-acceptance-fixture.v1";
inline constexpr std::string_view kFixtureSessionId = "korvane-native-acceptance";
inline constexpr std::string_view kFixtureTitle = "Deterministic Native Acceptance Fixture";
inline constexpr std::string_view kFixturePayload = "OSTREL-KORVANE-NATIVE-QA";

struct FixtureSummary {
    std::string schema{kFixtureSchema};
    std::string session_id{kFixtureSessionId};
    std::uint64_t packet_count = 1;
    std::string payload_ascii;
};

// Compact: one line, no blanks.
std::string write_fixture_summary_json(const FixtureSummary& summary);

// The fixed session: one vendor-specific device, one bulk IN callback carrying
// kFixturePayload, its row holding the payload, its transaction and its
// statistics.
CaptureSession build_fixture_session();

// Saves the fixed session at exactly `target` (its extension is not looked at);
// the summary, or the save error's text.
Result<FixtureSummary, std::string> write_native_acceptance_fixture(std::string_view target);

}  // namespace korvane
