// Threads with a name the system shows (debuggers, top, /proc/<pid>/task), and the
// report of a thread that could not be created as an error value.
//
// Invariant: (1) the name is cut to the 15 bytes the system keeps, between whole characters.
// Any thread.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "base/result.hpp"

namespace korvane {

// Starts `body` on a new thread named `name`; the error is the system's text
// when no thread could be created.
Result<std::thread, std::string> start_named_thread(std::string name, std::function<void()> body);

}  // namespace korvane
