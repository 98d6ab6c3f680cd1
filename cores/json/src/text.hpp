// Text pieces shared by the writer and the reader: the two-character escapes.
// (UTF-8 sequences are checked with utf8::decode: the writer replaces what is
// not UTF-8, the reader refuses it.)
#pragma once

#include <string_view>

namespace korvane::json::detail {

// Bytes written as a backslash and a letter, and their letters (the writer
// leaves the solidus as it is; the reader also accepts it escaped).
inline constexpr std::string_view kEscapedBytes = "\"\\\b\f\n\r\t/";
inline constexpr std::string_view kEscapeLetters = "\"\\bfnrt/";

}  // namespace korvane::json::detail
