#include "base/memory_budget.hpp"

#include <algorithm>
#include <charconv>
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

std::optional<std::uint64_t> read_number_file(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    if (!std::getline(in, text)) return std::nullopt;
    return parse_u64(text);  // "max" gives none: no limit
}

// memory.max less memory.current of this process's cgroup v2 group.
std::optional<std::uint64_t> cgroup_room() {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("0::")) continue;
        const std::string dir = "/sys/fs/cgroup" + line.substr(3);
        const auto limit = read_number_file(dir + "/memory.max");
        if (!limit) return std::nullopt;
        const std::uint64_t used = read_number_file(dir + "/memory.current").value_or(0);
        return *limit > used ? *limit - used : 0;
    }
    return std::nullopt;
}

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
    const auto room = cgroup_room();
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
