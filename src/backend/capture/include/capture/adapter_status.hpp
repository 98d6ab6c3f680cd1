// An adapter's state as the command line's interface list prints it, on both systems.
#pragma once

#include <string_view>

#include "domain/live.hpp"

namespace korvane {

// "ready", "not readable", "missing", "restart required" or "unsupported".
std::string_view adapter_status_text(AdapterStatus status);

}  // namespace korvane
