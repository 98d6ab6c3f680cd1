// What the one-thread wait of a live capture waits on (poll_runtime.hpp), as one value on
// every system: a descriptor that becomes readable on Linux, a handle that becomes signalled
// on Windows. Only the facility that hands one out knows what it names; the value stays
// that facility's (it is never closed through a Waitable).
#pragma once

#include <cstdint>

namespace korvane {

struct Waitable {
    std::intptr_t native = -1;

    friend bool operator==(Waitable, Waitable) = default;
};

}  // namespace korvane
