#include "platform/named_thread.hpp"

#include <pthread.h>
#include <windows.h>

#include <system_error>

#include "base/utf8.hpp"
#include "windows_text.hpp"

namespace korvane {
namespace {

// The name debuggers and the process tools show (Windows 10 1607 and later; looked up, so
// that an older system simply shows none).
void describe_this_thread(const std::string& name) {
    using Describe = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return;
    // Through void(*)(), which any function pointer may be cast to and from.
    const auto describe = reinterpret_cast<Describe>(
        reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "SetThreadDescription")));
    if (describe != nullptr) describe(::GetCurrentThread(), detail::widen(name).c_str());
}

}  // namespace

// Windows keeps longer names; the name is cut as on every system, so that it reads the same.
Result<std::thread, std::string> start_named_thread(std::string name, std::function<void()> body) {
    if (name.size() > 15) name = std::string(utf8::prefix_within(name, 15));  // invariant 1
    try {
        // The thread names itself before anything else runs on it: for the system, and for
        // the threads library, which answers pthread_getname_np from its own record.
        return std::thread([name = std::move(name), body = std::move(body)] {
            describe_this_thread(name);
            pthread_setname_np(pthread_self(), name.c_str());
            body();
        });
    } catch (const std::system_error& e) {
        return make_error(e.code().message());
    }
}

}  // namespace korvane
