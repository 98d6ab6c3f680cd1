#include "platform/program_lookup.hpp"

#include <cstdlib>
#include <system_error>

namespace korvane {

// PATH entries are split at ';' on Windows.
std::vector<std::filesystem::path> path_candidates(std::string_view path_value,
                                                   std::string_view name) {
    std::vector<std::filesystem::path> out;
    std::size_t start = 0;
    while (start <= path_value.size()) {
        std::size_t end = path_value.find(';', start);
        if (end == std::string_view::npos) end = path_value.size();
        const std::filesystem::path entry(path_value.substr(start, end - start));
        if (!entry.empty() && entry.is_absolute()) out.push_back(entry / name);  // invariant 1
        start = end + 1;
    }
    return out;
}

// Windows has no execute permission bit: a regular file is a program the user may start.
bool is_executable_file(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

std::optional<std::filesystem::path> find_program_on_path(std::string_view name) {
    const char* value = std::getenv("PATH");
    if (value == nullptr) return std::nullopt;
    for (auto& candidate : path_candidates(value, name)) {
        if (is_executable_file(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace korvane
