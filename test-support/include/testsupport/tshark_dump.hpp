// A tshark field dump as the captures folder's tshark_fields.sh writes it
// (tshark -T fields, header line, tab-separated, repeated fields joined by
// ","): one row of cell texts per frame, read by column name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::testing {

struct TsharkDump {
    std::map<std::string, std::size_t, std::less<>> columns;
    std::vector<std::vector<std::string>> rows;  // rows[i] is frame i + 1

    // The whole cell ("" when the row or column is absent).
    std::string_view cell(std::size_t row, std::string_view column) const;
    // The cell's first occurrence (the text before its first ",").
    std::string_view first(std::size_t row, std::string_view column) const;
};

std::optional<TsharkDump> read_tshark_dump(const std::filesystem::path& path);

// tshark's numbers: decimal or 0x-prefixed hexadecimal, possibly negative.
std::optional<std::int64_t> tshark_number(std::string_view text);

}  // namespace korvane::testing
