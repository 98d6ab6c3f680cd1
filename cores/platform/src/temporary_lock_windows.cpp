/*
 * Sweeps a folder for temporaries left by writers that have ended and deletes them together with
 * their companions. A name must first match the prefix, random part and suffix; an exclusive open
 * then settles whether a writer still has the file. That open also carries out the deletion, so no
 * writer can slip in between check and removal. A companion met on its own goes only once its
 * temporary is gone.
 */
#include <windows.h>

#include "platform/temporary_lock.hpp"

#include <string>
#include <system_error>

namespace korvane {
namespace {

constexpr std::size_t kRandomCharacters = 6;

bool is_name_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_temporary_name(std::string_view name, std::string_view prefix, std::string_view suffix) {
    // The exact length keeps prefix and suffix from overlapping and the middle slice in range:
    // "out-" and ".tmp" need 4 + 6 + 4 = 14 characters.
    if (name.size() != prefix.size() + kRandomCharacters + suffix.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    for (const char c : name.substr(prefix.size(), kRandomCharacters)) {
        if (!is_name_character(c)) return false;
    }
    return true;
}

bool remove_regular(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) return false;
    return std::filesystem::remove(path, ec) && !ec;
}

// Opens the temporary exclusively and removes it as the handle closes: the open fails while
// its writer holds it (new_file.hpp).
bool remove_unheld(const std::filesystem::path& path) {
    // Share mode 0 lets no other handle coexist with this one, and the reparse flag makes a link
    // be removed itself rather than its target.
    HANDLE h = CreateFileW(
        path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

}  // namespace

// A writer on Windows holds its temporary through HeldFile, whose open handle is the lock.
bool lock_new_temporary(int, const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

std::size_t remove_stale_temporaries(const std::filesystem::path& folder, std::string_view prefix,
                                     std::string_view suffix,
                                     std::span<const std::string_view> companions) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return 0;
    std::size_t removed = 0;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (is_temporary_name(name, prefix, suffix)) {
            // The temporary goes before its companions, since only its removal proves that no
            // writer needs them.
            if (!remove_unheld(entry.path())) continue;  // its writer runs
            ++removed;
            for (const std::string_view companion : companions) {
                if (remove_regular(folder / (name + std::string(companion)))) ++removed;
            }
            continue;
        }
        for (const std::string_view companion : companions) {
            if (companion.empty() || !std::string_view(name).ends_with(companion)) continue;
            const std::string owner = name.substr(0, name.size() - companion.size());
            if (!is_temporary_name(owner, prefix, suffix)) continue;
            // A lookup that fails counts as a present owner, so the companion stays when in doubt.
            if (std::filesystem::exists(folder / owner, ec) || ec) continue;
            if (remove_regular(entry.path())) ++removed;
        }
    }
    return removed;
}

}  // namespace korvane
