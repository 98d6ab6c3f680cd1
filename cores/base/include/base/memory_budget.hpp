// The memory a process may still take before the system stops it: the smaller
// of what its control group leaves (memory.max less memory.current, cgroup v2)
// and the kernel's MemAvailable. An import or a load compares its estimate
// with it first and refuses with both figures instead of being killed halfway.
// Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvane {

// Bytes still available to this process; none when the system does not say.
std::optional<std::uint64_t> available_memory_bytes();

// "about {needed} MB needed for {what}, {available} MB available" when `needed`
// exceeds `available`; none otherwise. MB are 10^6 bytes, rounded up for the need
// and down for what is available.
std::optional<std::string> memory_shortfall(std::uint64_t needed, std::uint64_t available,
                                            const std::string& what);

// The same against available_memory_bytes(); none when that is unknown.
std::optional<std::string> memory_shortfall(std::uint64_t needed, const std::string& what);

}  // namespace korvane
