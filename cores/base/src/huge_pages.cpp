/*
 * Asks Linux for 2 MiB pages behind large buffers, gives such pages back, and can restart the
 * process so that glibc's heap uses them too. All of it is best effort: madvise results are
 * ignored, and elsewhere the bodies are empty.
 */
#include "base/huge_pages.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace korvane {

void advise_huge_pages([[maybe_unused]] const void* data,
                       [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // Rounds inward: 6 MiB starting at 3 MiB give first = 4 MiB and last = 8 MiB. A range without
    // a whole aligned 2 MiB page is left alone.
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
    if (data == nullptr || last <= first) return;
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

void release_pages([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_DONTNEED)
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // MADV_DONTNEED drops contents, so the partial pages at both ends, which may hold a
    // neighbour's data, must stay out.
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
    if (data == nullptr || last <= first) return;
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#endif
}

// glibc reads its tunables at process start, so the setting needs a new exec. The restarted
// process finds it in the environment and returns early, which prevents an endless restart.
void restart_with_huge_page_heap([[maybe_unused]] char** argv) noexcept {
#if defined(__linux__) && defined(__GLIBC__)
    constexpr const char* kName = "GLIBC_TUNABLES";
    constexpr const char* kSetting = "glibc.malloc.hugetlb=1";
    if (argv == nullptr || argv[0] == nullptr) return;
    const char* current = std::getenv(kName);
    // Any hugetlb value the user gave is theirs to keep.
    if (current != nullptr && std::strstr(current, "glibc.malloc.hugetlb") != nullptr) return;
    try {
        const bool had_value = current != nullptr;
        // Copied because setenv may invalidate the pointer from getenv.
        const std::string previous = had_value ? current : "";
        std::string value = previous;
        if (!value.empty()) value.push_back(':');
        value.append(kSetting);
        if (::setenv(kName, value.c_str(), 1) != 0) return;
        ::execv("/proc/self/exe", argv);
        // Not started again: go on as started.
        if (had_value) {
            ::setenv(kName, previous.c_str(), 1);
        } else {
            ::unsetenv(kName);
        }
    } catch (...) {
        // Out of memory this early: go on as started.
    }
#endif
}

}  // namespace korvane
