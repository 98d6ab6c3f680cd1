/*
 * Tells whether a process has ended by opening a handle to it and polling that handle without
 * waiting.
 */
#include <windows.h>

namespace korvane::testing {

// Declared in replay_fixture.hpp.
bool process_ended(long pid) {
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return true;
    const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

}  // namespace korvane::testing
