#include <cstdlib>

#include "environment.hpp"

namespace korvane::testing {

// An empty value removes the variable from the C runtime's environment and the process's.
void set_process_env(const std::string& name, const std::optional<std::string>& value) {
    ::_putenv_s(name.c_str(), value ? value->c_str() : "");
}

}  // namespace korvane::testing
