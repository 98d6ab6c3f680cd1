// The whole import of one capture file: container, link-layer parsers, payload
// decoders, findings, statistics and pairing. The input is handed over as an
// in-memory file, so the importer's own reading path runs too.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "domain/import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("korvane-fuzz-capture", MFD_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    if (written == size) {
        const auto result = korvane::import_capture_file("/proc/self/fd/" + std::to_string(fd));
        if (result) {
            // Pairing never makes more transactions than rows.
            if (result->transactions.size() > result->transfers.size()) __builtin_trap();
        }
    }
    ::close(fd);
    return 0;
}
