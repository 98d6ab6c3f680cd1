// The kinds of export: the one-byte selector the menus, the window's file dialogs, the
// worker and the export dispatcher (export.hpp) share. A plain enumeration, any thread.
#pragma once

#include <cstdint>

namespace korvane {

enum class ExportKind : std::uint8_t {
    SessionFile = 0,
    Pcapng = 1,
    Csv = 2,
    Html = 3,
    Pdf = 4,
    Json = 5,
    PlainText = 6,
    Markdown = 7,  // the caller's Markdown text, unchanged
};

}  // namespace korvane
