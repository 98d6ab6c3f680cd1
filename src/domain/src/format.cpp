/*
 * Turns domain records into display text, mostly by copying values into strings that outlive their
 * sources. The row and line builders keep input order and stop at the caller's limit, so a limit
 * of zero yields an empty list. The path helper instead returns a view into its argument, which
 * must stay alive while the result is used.
 */
#include "domain/format.hpp"

#include <algorithm>
#include <cstdio>

#include "usb/helpers.hpp"

namespace korvane {

std::string_view severity_word(Severity severity) {
    switch (severity) {
        case Severity::Info:
            return "Info";
        case Severity::Warning:
            return "Warning";
        case Severity::Error:
            // Leaves the switch for the shared return, so a value outside the enumerators also
            // reads "Error".
            break;
    }
    return "Error";
}

namespace {

// Scales a fraction without clamping: 0.873 gives "87%", 1.2 gives "120%".
std::string percent_text(float confidence) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f%%", static_cast<double>(confidence * 100.0f));
    return buf;
}

}  // namespace

std::vector<ReportRow> diagnostic_report_rows(std::span<const Diagnostic> diagnostics,
                                              std::size_t max_rows) {
    std::vector<ReportRow> out;
    // The min keeps first() within its precondition when fewer diagnostics exist than max_rows.
    const auto taken = diagnostics.first(std::min(max_rows, diagnostics.size()));
    out.reserve(taken.size());
    for (const Diagnostic& d : taken) {
        out.push_back({std::string(severity_word(d.severity)), percent_text(d.confidence), d.title,
                       d.evidence, d.possible_cause, d.suggested_action});
    }
    return out;
}

std::vector<ReportRow> transfer_report_rows(const TransferTable& rows, std::size_t max_rows) {
    std::vector<ReportRow> out;
    const std::size_t taken = std::min(max_rows, rows.size());
    out.reserve(taken);
    for (std::size_t i = 0; i < taken; ++i) {
        const TransferRow& row = rows[i];
        PreviewBuffer room;
        // A missing status becomes an empty cell, and the preview is copied into a string while
        // room is still alive.
        out.push_back(
            {rows.id(i), rows.endpoint_label(i),
             std::string(transfer_type_title(row.transfer_type())),
             row.status() ? std::to_string(*row.status()) : std::string(),
             std::to_string(rows.actual_length(i)) + "/" + std::to_string(rows.requested_length(i)),
             std::string(rows.preview_hex(i, room).substr(0, 48))});
    }
    return out;
}

std::vector<std::string> descriptor_field_lines(const std::map<std::string, std::string>& fields,
                                                std::size_t max_lines) {
    std::vector<std::string> out;
    // The map iterates in label order, so a cut list keeps the lowest-sorting labels.
    for (const auto& [label, value] : fields) {
        if (out.size() >= max_lines) break;
        out.push_back(label + ": " + value);
    }
    return out;
}

std::vector<std::uint64_t> collect_error_transaction_seqs(TransactionViews transactions) {
    std::vector<std::uint64_t> out;
    for (const TransactionView& t : transactions) {
        if (t.is_error()) out.push_back(t.seq());
    }
    return out;
}

// Empty pieces and "." never replace the last name found, so "a/b/./" gives "b".
std::string_view last_path_name(std::string_view path) {
    std::string_view last;
    while (!path.empty()) {
        const std::size_t cut = path.find_first_of("/\\");
        const std::string_view piece = path.substr(0, cut);
        if (!piece.empty() && piece != ".") last = piece;
        // Without this exit, npos + 1 would wrap to 0 and the loop would never end.
        if (cut == std::string_view::npos) break;
        path.remove_prefix(cut + 1);
    }
    return last == ".." ? std::string_view() : last;
}

}  // namespace korvane
