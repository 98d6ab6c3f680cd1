// A small file written whole in one go, as a report beside other outputs: created, or
// emptied when it exists, then written. A link at the name is refused, never followed, so
// that the write cannot land elsewhere. Paths are UTF-8 texts (wide on Windows).
//
// Any thread.
#pragma once

#include <string_view>

namespace korvane {

// 0, or the system's code (its text: file_error_text, staged_file.hpp).
int write_whole_file(std::string_view path, std::string_view bytes);

}  // namespace korvane
