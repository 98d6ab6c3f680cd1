// The memory a process may still take before the system stops it: the smaller
// of what its control groups leave (the limit less the usage of its group and
// of every group above it, under cgroup v2 and the v1 memory controller alike,
// with the inactive file cache the kernel reclaims first counted as free)
// and the kernel's MemAvailable. An import or a load compares its estimate
// with it first and refuses with both figures instead of being killed halfway.
// Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace korvane {

// Bytes still available to this process; none when the system does not say.
std::optional<std::uint64_t> available_memory_bytes();

// What the control groups named in `proc_self_cgroup` (the form of
// /proc/self/cgroup) leave under `cgroup_mount` (the form of /sys/fs/cgroup:
// the v2 hierarchy at its root, the v1 memory controller in "memory"): the
// least room over the process's groups and their ancestors; none when no group
// has a limit.
std::optional<std::uint64_t> cgroup_memory_room(const std::filesystem::path& proc_self_cgroup,
                                                const std::filesystem::path& cgroup_mount);

// "about {needed} MB needed for {what}, {available} MB available" when `needed`
// exceeds `available`; none otherwise. MB are 10^6 bytes, rounded up for the need
// and down for what is available.
std::optional<std::string> memory_shortfall(std::uint64_t needed, std::uint64_t available,
                                            const std::string& what);

// The same against available_memory_bytes(); none when that is unknown.
std::optional<std::string> memory_shortfall(std::uint64_t needed, const std::string& what);

}  // namespace korvane
