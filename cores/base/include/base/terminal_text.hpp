// Text on its way to a terminal: a device's strings, a file name or a message
// may hold bytes a terminal obeys (ESC and OSC sequences that set its title,
// clear the screen or change colours; C1 controls; overrides that reverse the
// order of what follows), so every line the command line prints passes here
// first. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvane {

// Whether a terminal would act on `cp` instead of showing it: the C0 controls
// but tab and line feed, DEL, the C1 controls, and the marks, embeddings,
// overrides and isolates that change the direction of text.
bool is_terminal_control(char32_t cp);

// `text` with each such code point written as "\u{hex}" and each sequence that
// is not UTF-8 as U+FFFD; line feeds and tabs stay, so whole outputs may pass.
std::string terminal_safe(std::string_view text);

}  // namespace korvane
