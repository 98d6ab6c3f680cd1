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

namespace {

// The shell the window draws every pass.
std::shared_ptr<korvane::ShellView> window_shell_view() {
    return korvane::shell::make_shell_view();
}

}  // namespace

int main(int argc, char** argv) {
    // An import or load of a million records takes about half the time with the
    // heap on huge pages.
    korvane::restart_with_huge_page_heap(argv);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    korvane::AppServices services;
    services.shell_view = window_shell_view();
    return korvane::run_command_line(args, stdout, stderr, std::move(services));
}
