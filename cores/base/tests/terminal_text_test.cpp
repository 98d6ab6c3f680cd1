// What a terminal is given to show: its controls written out, everything else kept.
#include "base/terminal_text.hpp"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Some literals are split because a hex escape takes in every hex digit after it: "\x9b" followed
// by 2J would be read as \x9b2. U+009B counts as a control only in its encoded form C2 9B; the
// lone byte 9B is broken UTF-8 and becomes U+FFFD.
TEST(TerminalText, ControlsAndDirectionOverridesAreWrittenOut) {
    const struct {
        const char* label;
        // A std::string rather than a char pointer, so the NUL case keeps all three of its bytes.
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain text and its lines", "Keyboard\tK120\nnext\n", "Keyboard\tK120\nnext\n"},
        {"OSC that sets the title", "\x1b]0;owned\x07USB", "\\u{1b}]0;owned\\u{7}USB"},
        {"CSI that clears the screen", "\x1b[2J\x1b[31mred", "\\u{1b}[2J\\u{1b}[31mred"},
        {"carriage return, backspace, DEL", "a\rb\bc\x7f", "a\\u{d}b\\u{8}c\\u{7f}"},
        {"C1 CSI and OSC as UTF-8",
         "\xc2\x9b"
         "2J\xc2\x9d",
         "\\u{9b}2J\\u{9d}"},
        {"right-to-left override",
         "abc\xe2\x80\xae"
         "fdp.exe",
         "abc\\u{202e}fdp.exe"},
        {"isolates and marks", "\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\x8f\xd8\x9c",
         "\\u{2066}\\u{2069}\\u{200f}\\u{61c}"},
        {"a raw C1 byte is not UTF-8",
         "a\x9b"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"NUL", std::string("a\0b", 3), "a\\u{0}b"},
        {"letters of every script stay", "Ger\xc3\xa4t \xe6\x97\xa5\xe6\x9c\xac",
         "Ger\xc3\xa4t \xe6\x97\xa5\xe6\x9c\xac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Comparing whole strings also proves that the text around a control, such as "[2J" after
        // ESC, is kept.
        EXPECT_EQ(terminal_safe(c.text), c.shown);
    }
}

}  // namespace
}  // namespace korvane
