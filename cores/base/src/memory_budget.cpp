#include "base/memory_budget.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace korvane {
namespace {

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> read_number_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string text;
    if (!std::getline(in, text)) return std::nullopt;
    return parse_u64(text);  // "max" gives none: no limit
}

// The value of `key` in a memory.stat file ("key value" lines); none without it.
std::optional<std::uint64_t> stat_value(const std::filesystem::path& path, std::string_view key) {
    std::ifstream in(path);
    std::string line;
    for (int count = 0; count < 256 && std::getline(in, line); ++count) {
        if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != ' ')
            continue;
        return parse_u64(std::string_view(line).substr(key.size() + 1));
    }
    return std::nullopt;
}

// The page cache a group holds that the kernel reclaims before it stops anything: its
// inactive file pages, counted as available. cgroup v1 gives the group's whole subtree
// as total_inactive_file; v2's inactive_file already counts the subtree.
std::uint64_t reclaimable_bytes(const std::filesystem::path& dir, bool v1) {
    const std::filesystem::path stat = dir / "memory.stat";
    std::optional<std::uint64_t> value;
    if (v1) value = stat_value(stat, "total_inactive_file");
    if (!value) value = stat_value(stat, "inactive_file");
    return value.value_or(0);
}

// A limit this high is the kernel's "no limit" (cgroup v1 writes about 2^63).
constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 60;

// The least room (limit less usage, less the reclaimable page cache) over `dir` and every group
// above it up to `root`: a parent's limit binds its children too. None when no group on the way has
// a limit.
std::optional<std::uint64_t> room_up_to(const std::filesystem::path& root,
                                        std::filesystem::path dir, const char* limit_file,
                                        const char* usage_file, bool v1) {
    std::error_code ec;
    // A group namespace shows the process's own group as the root of the mount.
    if (!std::filesystem::is_directory(dir, ec)) dir = root;
    std::optional<std::uint64_t> room;
    for (int depth = 0; depth < 64; ++depth) {
        const auto limit = read_number_file(dir / limit_file);  // "max" gives none
        if (limit && *limit < kNoLimit) {
            const std::uint64_t usage = read_number_file(dir / usage_file).value_or(0);
            const std::uint64_t cache = reclaimable_bytes(dir, v1);
            const std::uint64_t used = usage > cache ? usage - cache : 0;
            const std::uint64_t left = *limit > used ? *limit - used : 0;
            room = room ? std::min(*room, left) : left;
        }
        if (dir == root || !dir.has_parent_path() || dir.parent_path() == dir) break;
        dir = dir.parent_path();
    }
    return room;
}

std::filesystem::path under(const std::filesystem::path& root,
                            const std::filesystem::path& relative) {
    return relative.empty() ? root : (root / relative).lexically_normal();
}

}  // namespace

std::optional<std::uint64_t> cgroup_memory_room(const std::filesystem::path& proc_self_cgroup,
                                                const std::filesystem::path& cgroup_mount) {
    std::ifstream in(proc_self_cgroup);
    std::string line;
    std::optional<std::uint64_t> room;
    const auto take = [&](std::optional<std::uint64_t> found) {
        if (found) room = room ? std::min(*room, *found) : *found;
    };
    while (std::getline(in, line)) {
        // "hierarchy-id:controllers:path"
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        const std::filesystem::path relative = std::filesystem::path(group).relative_path();
        if (line.starts_with("0::")) {
            // cgroup v2: the unified hierarchy.
            take(room_up_to(cgroup_mount, under(cgroup_mount, relative), "memory.max",
                            "memory.current", false));
            continue;
        }
        bool memory = false;
        for (std::size_t at = 0; at <= controllers.size();) {
            const std::size_t comma = std::min(controllers.find(',', at), controllers.size());
            if (controllers.compare(at, comma - at, "memory") == 0) memory = true;
            at = comma + 1;
        }
        if (!memory) continue;
        // cgroup v1: the memory controller's own hierarchy.
        const std::filesystem::path root = cgroup_mount / "memory";
        take(room_up_to(root, under(root, relative), "memory.limit_in_bytes",
                        "memory.usage_in_bytes", true));
    }
    return room;
}

namespace {

std::optional<std::uint64_t> mem_available() {
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("MemAvailable:")) continue;
        std::string_view rest(line);
        rest.remove_prefix(13);
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        if (const std::size_t unit = rest.find(' '); unit != std::string_view::npos)
            rest = rest.substr(0, unit);
        const auto kib = parse_u64(rest);
        if (kib) return *kib * 1024;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> available_memory_bytes() {
    const auto room = cgroup_memory_room("/proc/self/cgroup", "/sys/fs/cgroup");
    const auto free = mem_available();
    if (room && free) return std::min(*room, *free);
    return room ? room : free;
}

std::optional<std::string> memory_shortfall(std::uint64_t needed, std::uint64_t available,
                                            const std::string& what) {
    if (needed <= available) return std::nullopt;
    constexpr std::uint64_t kMb = 1'000'000;
    return "about " + std::to_string((needed + kMb - 1) / kMb) + " MB needed for " + what + ", " +
           std::to_string(available / kMb) + " MB available";
}

std::optional<std::string> memory_shortfall(std::uint64_t needed, const std::string& what) {
    const auto available = available_memory_bytes();
    if (!available) return std::nullopt;
    return memory_shortfall(needed, *available, what);
}

}  // namespace korvane
