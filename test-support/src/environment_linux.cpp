/*
 * Sets or removes a variable through the POSIX calls; an empty value leaves it set, as an empty
 * string.
 */
#include <cstdlib>

#include "environment.hpp"

namespace korvane::testing {

void set_process_env(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

}  // namespace korvane::testing
