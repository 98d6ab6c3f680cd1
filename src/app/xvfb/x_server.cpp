/*
 * Starts child processes, reaps them through the process id one object holds, and links two kinds
 * of them to this process by pipes. ChildProcess does the spawning and ending for both functions
 * below it. A drag source reads its standard input from a pipe whose write end the caller keeps;
 * Xvfb gets a write end on which it reports its display number.
 */
#include "x_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "testsupport/programs.hpp"

namespace korvane::testing {

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, posix_spawn_file_actions_t* actions) {
    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // These pointers lead into the string copies, so each copy is complete before its first
    // pointer is taken and outlives the spawn call.
    std::vector<char*> argv;
    for (std::string& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = env;
    std::vector<char*> envp;
    for (std::string& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    return posix_spawnp(&pid_, program.c_str(), actions, nullptr, argv.data(), envp.data()) == 0;
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (pid_ > 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Once reaped, the id may be given to another process; -1 keeps stop from signalling
            // it. A child ended by SIGKILL gives 128 + 9 = 137.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

void ChildProcess::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!wait_exit(std::chrono::seconds(10)) && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

int start_drag_source(ChildProcess& source, const std::string& helper, bool drop,
                      unsigned long window, int x, int y, const std::string& uri) {
    int hold[2];
    // Close-on-exec keeps the write end out of the helper: holding a copy itself, it would never
    // see the end of its input. The duplicate made on descriptor 0 below does not carry the flag
    // and stays open.
    if (pipe2(hold, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, hold[0], 0);
    // Each wait of the helper's (an answer of the window, the end of its input) is bounded.
    const bool started = source.start(helper,
                                      {"drag", drop ? "drop" : "hover", std::to_string(window),
                                       std::to_string(x), std::to_string(y), uri, "60000"},
                                      current_environment(), &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(hold[0]);
    if (!started) {
        close(hold[1]);
        return -1;
    }
    return hold[1];
}

std::optional<std::string> start_private_xvfb(ChildProcess& xvfb) {
    int fds[2];
    // A plain pipe, since Xvfb must inherit the write end under the number passed to it.
    if (pipe(fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // -displayfd: Xvfb picks a free display and writes its number, then a newline, once it
    // takes connections. -noreset: without it the server resets whenever its last client
    // leaves (the program closed before the next one starts), and a client connecting during
    // the reset is refused.
    const bool started = xvfb.start("Xvfb",
                                    {"-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     "1600x1000x24", "-nolisten", "tcp", "-noreset"},
                                    current_environment(), &actions);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy closed, an Xvfb that exits early gives end of file and ends the loop instead
    // of running out the twenty seconds.
    close(fds[1]);
    std::string number;
    const auto start = std::chrono::steady_clock::now();
    while (started && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char c = 0;
        // The bytes 9, 9 and newline give ":99"; end of file before any digit leaves the number
        // empty and yields none.
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) return std::nullopt;
    return ":" + number;
}

}  // namespace korvane::testing
