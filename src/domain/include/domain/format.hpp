// Formatting helpers shared by the report content, the descriptors workspace and
// the frame controller: session records turned into table cells and text lines,
// and the name a file path ends in (for the titles of imported and opened files).
//
// Invariants: (1) nothing here keeps state or fails; (2) a report row has exactly
// six cells. Any thread may call these functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/transactions.hpp"
#include "usb/diagnostics.hpp"

namespace korvane {

using ReportRow = std::array<std::string, 6>;

// "Info", "Warning", "Error".
std::string_view severity_word(Severity severity);

// Severity, confidence as "{:.0}%", title, evidence, possible cause, suggested
// action; for the first `max_rows` diagnostics.
std::vector<ReportRow> diagnostic_report_rows(std::span<const Diagnostic> diagnostics,
                                              std::size_t max_rows);

// Id, endpoint label, type word, status (empty when absent), "actual/requested"
// and the first 48 characters of the hex preview; for the first `max_rows` rows.
std::vector<ReportRow> transfer_report_rows(const TransferTable& rows, std::size_t max_rows);

// "label: value" for the first `max_lines` fields in ascending label order.
std::vector<std::string> descriptor_field_lines(const std::map<std::string, std::string>& fields,
                                                std::size_t max_lines);

// The seq of every error transaction, in order.
std::vector<std::uint64_t> collect_error_transaction_seqs(TransactionViews transactions);

// The last name of a path split at "/" and "\", empty and "." names skipped;
// empty when the path has no name (empty, a root, ending in "..").
std::string_view last_path_name(std::string_view path);

}  // namespace korvane
