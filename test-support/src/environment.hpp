// Setting and removing a variable of this process's environment, as the C library of each
// system does it.
#pragma once

#include <optional>
#include <string>

namespace korvane::testing {

// Sets `name` to `value`, or removes it when there is no value.
void set_process_env(const std::string& name, const std::optional<std::string>& value);

}  // namespace korvane::testing
