// The system's text for an errno value, for the error texts of the seams.
#pragma once

#include <string.h>

#include <string>

namespace korvane::detail {

inline std::string errno_text(int code) {
    char buf[256];
    // GNU strerror_r returns the text, which may or may not be in buf.
    return std::string(strerror_r(code, buf, sizeof buf));
}

}  // namespace korvane::detail
