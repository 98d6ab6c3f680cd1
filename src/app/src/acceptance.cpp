// The acceptance run: the failing and the reference STM32 examples through the
// linter, the comparison, the capture summary, five exports, a reload of the
// session file and the report of counts.
#include "app/acceptance.hpp"

#include <filesystem>
#include <optional>

#include "domain/brief.hpp"
#include "domain/capture_diff.hpp"
#include "domain/examples.hpp"
#include "domain/lint.hpp"
#include "export/export.hpp"
#include "json/json.hpp"
#include "platform/path_text.hpp"
#include "platform/staged_file.hpp"
#include "platform/whole_file.hpp"
#include "storage/session_store.hpp"

namespace korvane {
namespace {

// A lookup that fails counts the same as a path that is not a folder, so the caller has one text
// for both.
bool is_existing_folder(std::string_view path) {
    auto found = look_up_target(path, true);
    return found && found->kind == TargetLookup::Kind::Directory;
}

// Searches in list order and gives the one-based number: an error at index 4 returns 5. With no
// error in the list the result is none, and the brief is then built without a transaction to point
// at.
std::optional<std::uint64_t> first_error_seq(const TransactionList& transactions) {
    for (std::size_t i = 0; i < transactions.size(); ++i) {
        if (transactions[i].is_error()) return i + 1;  // seq = position + 1
    }
    return std::nullopt;
}

DiffSide diff_side(const CaptureSession& session) {
    return {session.title, session.document.descriptors, session.transaction_views()};
}

}  // namespace

std::string write_acceptance_report_json(const AcceptanceReport& report) {
    json::Writer w(json::Style::Indented);
    w.begin_object();
    w.key("schema").string(report.schema);
    w.key("product").string(report.product);
    w.key("version").string(report.version);
    w.key("transactions").u64(report.transactions);
    w.key("diffDivergences").u64(report.diff_divergences);
    w.key("lintFindings").u64(report.lint_findings);
    w.key("aiBriefTokens").u64(report.ai_brief_tokens);
    w.key("roundtripPackets").u64(report.roundtrip_packets);
    w.end_object();
    return std::move(w).take();
}

// The folder is checked before anything is built or written. After that the first step that fails
// ends the run, and the files written before it stay in the folder. The report is written last, so
// a failed export or reload leaves no new one.
Result<std::string, std::string> run_acceptance_smoke(std::string_view output_dir) {
    if (!is_existing_folder(output_dir)) {
        return make_error("output directory does not exist: " + std::string(output_dir));
    }

    const CaptureSession failing = build_stm32_sensor_hub_lab(
        "lab-stm32-enum-stall", "STM32H7 — Bulk STALL & BOS Failure", false);
    const CaptureSession reference =
        build_stm32_sensor_hub_lab("lab-stm32-enum-golden", "STM32H7 — Reference Capture", true);
    const std::vector<LintFinding> findings =
        lint_capture(failing.document.descriptors, failing.transaction_views());
    // The reference is the first side and the failing capture the second. The lint, the brief, the
    // exports and the reload use the failing capture alone.
    const CaptureDiff diff = diff_captures(diff_side(reference), diff_side(failing));

    BriefOptions options;
    // The brief's text and its token count follow from these values, so changing one can change
    // both the Markdown file and aiBriefTokens in the report.
    options.context_window = 4;
    options.payload_bytes = 64;
    options.language = ReproLanguage::Python;
    options.desc = options.diag = options.window = options.diff = options.code = true;
    const AiBrief brief = build_ai_brief(failing.document, failing.transaction_views(), findings,
                                         &diff, first_error_seq(failing.transactions), options);

    const std::filesystem::path folder = path_of_text(output_dir);
    const std::filesystem::path session_path = folder / kAcceptanceSessionFile;
    const struct {
        std::string_view name;
        ExportKind kind;
    } exports[] = {
        {kAcceptanceSessionFile, ExportKind::SessionFile}, {kAcceptanceJsonFile, ExportKind::Json},
        {kAcceptanceHtmlFile, ExportKind::Html},           {kAcceptancePdfFile, ExportKind::Pdf},
        {kAcceptanceBriefFile, ExportKind::Markdown},
    };
    // Each kind is written from the same session and is handed the brief's text.
    for (const auto& [name, kind] : exports) {
        const std::filesystem::path target = folder / name;
        if (auto written = export_session(path_text(target), kind, failing, brief.markdown);
            !written) {
            return make_error(format_backend_error(written.error()));
        }
    }

    // Reads back the file that the loop has just written, so it must come after the loop and the
    // table must keep an entry with this file name.
    auto reloaded = reload_session_file(session_path);
    if (!reloaded) return make_error(format_backend_error(reloaded.error()));

    AcceptanceReport report;
    report.transactions = failing.transactions.size();
    // One sum over the three sorts of difference: 2 changed, 1 missing and 3 extra give 6.
    report.diff_divergences = diff.changed + diff.missing + diff.extra;
    report.lint_findings = findings.size();
    report.ai_brief_tokens = brief.tokens;
    // Counted in the session read back from disk, whereas the transaction count above comes from
    // the one in memory.
    report.roundtrip_packets = reloaded->transfers.size();
    // Built once, so the report file and the returned text hold the same bytes.
    std::string text = write_acceptance_report_json(report);

    // A link at the report's name is refused, never followed.
    if (const int error = write_whole_file(path_text(folder / kAcceptanceReportFile), text);
        error != 0) {
        return make_error("write report.json: " + file_error_text(error));
    }
    return text;
}

}  // namespace korvane
