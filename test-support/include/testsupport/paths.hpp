// Where tests find things outside their own fixtures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::testing {

// The repository root (KORVANE_SOURCE_ROOT, else the configured source folder).
std::filesystem::path source_root();

// The folder of real captures beside the repository, when it exists
// (KORVANE_CAPTURES_DIR, else ../shared/captures next to the repository).
std::optional<std::filesystem::path> captures_dir();

// A fresh empty folder under the system's temporary folder, removed by the
// caller (or left for the OS to clean).
std::filesystem::path make_temp_dir(const char* prefix);

// The whole file, or none when it cannot be read.
std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

// The whole file as text; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// The file made to hold exactly these bytes.
void write_file_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void write_text(const std::filesystem::path& path, std::string_view text);

// The names in a folder, sorted.
std::vector<std::string> folder_entries(const std::filesystem::path& folder);

// The .pcap and .pcapng files in a folder, sorted by path.
std::vector<std::filesystem::path> capture_files(const std::filesystem::path& folder);

}  // namespace korvane::testing
