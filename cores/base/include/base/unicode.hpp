// Unicode character classes that texts typed by a person are trimmed and
// mapped by: white space, and letters or digits of any script.
//
// Invariants: (1) white space is the White_Space property; (2) alphanumeric is
// the Alphabetic property or a numeric general category (Nd, Nl, No), from a
// table generated from Unicode 15.0 (tools/unicode_tables.cpp); (3) invalid
// UTF-8 counts as U+FFFD, which is neither; (4) lower case is the simple
// (one to one) lower-case mapping, from a table generated from the Unicode
// data (tools/lower_case_table.py). Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvane::unicode {

bool is_white_space(char32_t c);
bool is_alphanumeric(char32_t c);

// The text without the white space at both ends (a view into `text`).
std::string_view trim_white_space(std::string_view text);

// The simple lower-case mapping of a code point (itself when it has none).
char32_t to_lower(char32_t c);
// The text with every code point lower-cased (invariant 4) into `out`, which is
// cleared first; each broken UTF-8 run becomes U+FFFD.
void lower_case_into(std::string_view text, std::string& out);
std::string lower_case(std::string_view text);

}  // namespace korvane::unicode
