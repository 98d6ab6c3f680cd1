// Unicode character classes that texts typed by a person are trimmed and
// mapped by: white space, and letters or digits of any script.
//
// Invariants: (1) white space is the White_Space property; (2) alphanumeric is
// the Alphabetic property or a numeric general category (Nd, Nl, No), from a
// table generated from Unicode 15.0 (tools/unicode_tables.cpp); (3) invalid
// UTF-8 counts as U+FFFD, which is neither. Pure; any thread.
#pragma once

#include <string_view>

namespace korvane::unicode {

bool is_white_space(char32_t c);
bool is_alphanumeric(char32_t c);

// The text without the white space at both ends (a view into `text`).
std::string_view trim_white_space(std::string_view text);

}  // namespace korvane::unicode
