// Process entry of Korvane: every argument after the program name, as the
// system gives it, goes to the command-line entry.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return korvane::run_command_line(args, stdout, stderr);
}
