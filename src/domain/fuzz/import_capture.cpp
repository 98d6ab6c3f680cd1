// The whole import of one capture file: container, link-layer parsers, payload
// decoders, findings, statistics and pairing. The input is handed over as an
// in-memory file, so the importer's own reading path runs too.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "domain/import.hpp"

namespace {

// What every imported session holds to: pairing never makes more transactions
// than rows and refers only to rows of the table, a completion after the row
// it completes; an import's texts are all canonical (nothing is kept aside),
// and its rows read back as texts store as the same rows.
void check_session(const korvane::CaptureSession& session) {
    const korvane::TransferTable& rows = session.transfers;
    const korvane::TransactionList& transactions = session.transactions;
    if (transactions.size() > rows.size()) __builtin_trap();
    for (const korvane::UsbTransaction& t : transactions) {
        if (t.first_row >= rows.size()) __builtin_trap();
        if (t.completion_row != korvane::kNoRow &&
            (t.completion_row >= rows.size() || t.completion_row <= t.first_row)) {
            __builtin_trap();
        }
    }
    korvane::TransferTable again;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].has(korvane::TransferRow::kExceptions)) __builtin_trap();
        again.push_back(rows.transfer(i), rows.payload(i), rows.has_payload(i));
    }
    if (!(again == rows)) __builtin_trap();
}

}  // namespace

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
        if (result) check_session(*result);
    }
    ::close(fd);
    return 0;
}
