// The notice record: the one message the application shows at a time in the
// status bar (a title, a message and a level). The workspace keeps the last
// notice raised for it and never reads its fields; the application core
// builds notices and decides when they appear and go.
//
// Invariants: (1) a notice is a plain value; setting one replaces the previous
// one. Any thread may build one; the workspace's copy belongs to the window
// thread.
#pragma once

#include <cstdint>
#include <string>

namespace korvane {

enum class NoticeLevel : std::uint8_t { Info = 0, Success = 1, Warning = 2, Error = 3 };

struct Notice {
    std::string title;
    std::string message;
    NoticeLevel level = NoticeLevel::Info;

    friend bool operator==(const Notice&, const Notice&) = default;
};

}  // namespace korvane
