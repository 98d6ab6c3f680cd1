/*
 * Finds the source tree and the captures folder, makes private temporary folders, and reads,
 * writes and lists files for the tests. Environment variables override the built-in locations, and
 * captures_dir falls back on source_root, so moving the source root moves the default captures
 * too. Reading and writing go through binary streams, so bytes and line ends pass unchanged on
 * every system.
 */
#include "testsupport/paths.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

namespace korvane::testing {

std::filesystem::path source_root() {
    if (const char* env = std::getenv("KORVANE_SOURCE_ROOT"); env && *env) return env;
    return KORVANE_DEFAULT_SOURCE_ROOT;
}

std::optional<std::filesystem::path> captures_dir() {
    std::filesystem::path dir;
    // A variable set to an empty string counts as unset. A folder named here that doesn't exist
    // gives no value; the default is not tried instead.
    if (const char* env = std::getenv("KORVANE_CAPTURES_DIR"); env && *env) {
        dir = env;
    } else {
        dir = source_root().parent_path() / "shared" / "captures";
    }
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return dir;
    return std::nullopt;
}

std::filesystem::path make_temp_dir(const char* prefix) {
    // A new folder of this process only: a name no one else made, tried until one is free.
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937_64 random(seed());
    const auto parent = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = std::string(prefix) + "-";
        // The -1 leaves out the array's closing NUL, so the index runs from 0 to 35.
        for (int i = 0; i < 10; ++i)
            name.push_back(kLetters[random() % (sizeof kLetters - 1)]);
        std::error_code ec;
        // create_directory makes and claims the name in one step, so two processes can't both get
        // it. False without an error means the folder already exists, and another name is tried; a
        // real error would only repeat, so it ends the process.
        if (std::filesystem::create_directory(parent / name, ec)) {
            std::filesystem::permissions(parent / name, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, ec);
            return parent / name;
        }
        if (ec) std::abort();
    }
    std::abort();
}

std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// A file that can't be opened gives an empty string, the same as an empty file; read_file_bytes
// tells the two apart.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

void write_text(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order; sorting makes the result the same on every run.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::filesystem::path> capture_files(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".pcap" || ext == ".pcapng") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace korvane::testing
