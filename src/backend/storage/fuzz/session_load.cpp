// Loads a mutated session file: the load must end with the whole session or
// with an error text, never a crash, a hang or a leak.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "storage/session_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One file per fuzzing process, rewritten for every input.
    static const std::string path =
        "/tmp/korvane-fuzz-load-" + std::to_string(::getpid()) + ".kvane";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) std::abort();
    if (size != 0 && std::fwrite(data, 1, size, out) != size) std::abort();
    std::fclose(out);

    auto loaded = korvane::open_session_file(path);
    if (!loaded && korvane::format_backend_error(loaded.error()).empty()) std::abort();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        ::unlink((path + suffix).c_str());
    return 0;
}
