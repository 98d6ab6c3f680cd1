/*
 * Loads a tab-separated table whose first line names the columns, and looks cells up by row and
 * column name. read_tshark_dump splits every line the same way, cell answers lookups with a view
 * into the stored rows, and first and tshark_number take the text of a cell further apart.
 */
#include "testsupport/tshark_dump.hpp"

#include <charconv>
#include <fstream>

namespace korvane::testing {
namespace {

// Empty fields are kept, so columns stay in place: a, tab, tab, b gives three fields. On the last
// one, substr cuts the oversized count down to the rest of the line.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return out;
        start = tab + 1;
    }
}

}  // namespace

std::string_view TsharkDump::cell(std::size_t row, std::string_view column) const {
    const auto it = columns.find(column);
    // An unknown column, a row past the end and a row too short for the column all read as empty,
    // just like an empty cell.
    if (it == columns.end() || row >= rows.size() || it->second >= rows[row].size()) return {};
    return rows[row][it->second];
}

std::string_view TsharkDump::first(std::size_t row, std::string_view column) const {
    const std::string_view text = cell(row, column);
    // Without a comma, find gives npos and the whole text is returned.
    return text.substr(0, text.find(','));
}

std::optional<TsharkDump> read_tshark_dump(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    TsharkDump dump;
    const auto names = split_tabs(line);
    for (std::size_t i = 0; i < names.size(); ++i)
        dump.columns.emplace(names[i], i);
    while (std::getline(in, line))
        dump.rows.push_back(split_tabs(line));
    return dump;
}

std::optional<std::int64_t> tshark_number(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    int base = 10;
    if (text.starts_with("0x")) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be a number: "-0x10" gives -16, while "12a", "0x" and an empty text give
    // no value.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
}

}  // namespace korvane::testing
