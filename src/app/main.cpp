// Process entry of Korvane: every argument after the program name, as the
// system gives it, goes to the command-line entry, with the window's shell for
// the window mode. This is the one place that sees both the application core
// and the views.
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.hpp"
#include "app/core/shell_view.hpp"
#include "base/huge_pages.hpp"
#include "ui/shell/shell.hpp"

#ifdef _WIN32
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>
#endif

namespace {

// The shell the window draws every pass.
std::shared_ptr<korvane::ShellView> window_shell_view() {
    return korvane::make_shell_view();
}

#ifdef _WIN32
// The arguments as the system holds them, in UTF-8: main's own are in the ANSI code page,
// which cannot hold every file name.
std::vector<std::string> wide_arguments() {
    std::vector<std::string> out;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return out;
    for (int i = 1; i < count; ++i) {
        const int length = static_cast<int>(wcslen(wide[i]));
        const int bytes =
            WideCharToMultiByte(CP_UTF8, 0, wide[i], length, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
        if (bytes > 0)
            WideCharToMultiByte(CP_UTF8, 0, wide[i], length, arg.data(), bytes, nullptr, nullptr);
        out.push_back(std::move(arg));
    }
    LocalFree(wide);
    return out;
}

// A window program started from a console has no output of its own: the texts of --help,
// --version and the command-line modes go to that console, unless they are redirected.
void attach_parent_console() {
    const bool has_output = GetStdHandle(STD_OUTPUT_HANDLE) != nullptr &&
                            GetStdHandle(STD_OUTPUT_HANDLE) != INVALID_HANDLE_VALUE;
    if (has_output || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!std::freopen("CONOUT$", "w", stdout)) return;
    (void)std::freopen("CONOUT$", "w", stderr);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // An import or load of a million records takes about half the time with the
    // heap on huge pages.
    korvane::restart_with_huge_page_heap(argv);
#ifdef _WIN32
    (void)argc;
    attach_parent_console();
    const std::vector<std::string> args = wide_arguments();
#else
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
#endif
    korvane::AppServices services;
    services.shell_view = window_shell_view();
    return korvane::run_command_line(args, stdout, stderr, std::move(services));
}
