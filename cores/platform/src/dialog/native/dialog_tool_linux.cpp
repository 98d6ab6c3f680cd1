// The Linux facility: zenity (else yad) as a child process, one per dialog.
//
// One dialog's run, shared by its future (the UI thread) and its own thread:
//
//   Created --first poll: thread started--> Running --tool ended: result stored,
//      |                                       |      waker called--> Finished
//      |                                       +--future dropped: tool killed,
//      |                                              result thrown away--> Abandoned
//      +--future dropped: nothing was started
//
// The thread spawns the tool, reads its standard output to the end, waits for
// it without reaping (so the pid cannot be reused while the future may still
// kill it), marks it exited, then reaps it. The program lookup here is the
// dialog's own: it only ever looks for the two dialog tools.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/dialog/native_dialog.hpp"

extern char** environ;

namespace korvane {
namespace {

enum class Tool { Zenity, Yad };

// A path is at most a few KiB; anything past this is not a dialog's answer.
constexpr std::size_t kMaxToolOutput = 64 * 1024;
// yad's status for Esc or the window's close button.
constexpr int kYadClosed = 252;

struct ToolProgram {
    Tool tool;
    std::string path;
};

std::optional<std::string> find_on_search_path(std::string_view name,
                                               std::string_view search_path) {
    while (true) {
        const std::size_t colon = search_path.find(':');
        const std::string_view folder = search_path.substr(0, colon);
        // An empty entry would mean the current folder: never run a dialog from there.
        if (!folder.empty()) {
            std::string candidate(folder);
            if (candidate.back() != '/') candidate.push_back('/');
            candidate.append(name);
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        if (colon == std::string_view::npos) return std::nullopt;
        search_path.remove_prefix(colon + 1);
    }
}

std::optional<ToolProgram> find_dialog_tool(std::string_view search_path) {
    if (auto path = find_on_search_path("zenity", search_path))
        return ToolProgram{Tool::Zenity, *path};
    if (auto path = find_on_search_path("yad", search_path)) return ToolProgram{Tool::Yad, *path};
    return std::nullopt;
}

std::vector<std::string> tool_arguments(Tool tool, const NativeDialogConfig& config, bool save) {
    std::vector<std::string> args;
    if (tool == Tool::Zenity) {
        args = {"zenity", "--file-selection"};
    } else {
        args = {"yad", "--file"};
    }
    if (config.title) args.push_back("--title=" + *config.title);
    if (save) {
        args.emplace_back("--save");
        args.emplace_back("--confirm-overwrite");
    }
    const std::string name = save && config.file_name ? *config.file_name : std::string();
    if (config.folder) {
        args.push_back("--filename=" + (*config.folder / name).string());
    } else if (!name.empty()) {
        args.push_back("--filename=" + name);
    }
    for (const FileFilter& filter : config.filters) {
        std::string arg = "--file-filter=" + filter.label + " |";
        for (const std::string& extension : filter.extensions)
            arg += " *." + extension;
        args.push_back(std::move(arg));
    }
    // yad has no way to name a parent window; an unknown option would end it at once.
    if (tool == Tool::Zenity && config.parent.window) {
        args.push_back("--attach=" + std::to_string(*config.parent.window));
    }
    return args;
}

Poll<std::optional<DialogEntry>> tool_outcome(Tool tool, int status, std::string output,
                                              bool overflow) {
    const char* name = tool == Tool::Zenity ? "zenity" : "yad";
    if (WIFSIGNALED(status)) {
        return PollFailed{std::string(name) + " ended by signal " +
                          std::to_string(WTERMSIG(status))};
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == 1 || (tool == Tool::Yad && code == kYadClosed)) {
        return std::optional<DialogEntry>{};
    }
    if (code != 0)
        return PollFailed{std::string(name) + " exited with status " + std::to_string(code)};
    if (overflow) return PollFailed{std::string(name) + " wrote more than a path"};
    if (!output.empty() && output.back() == '\n') output.pop_back();
    if (output.empty()) return std::optional<DialogEntry>{};
    return std::optional<DialogEntry>{DialogEntry{std::filesystem::path(std::move(output))}};
}

struct DialogRun {
    std::mutex mutex;
    pid_t pid = -1;        // set once the tool runs
    bool exited = false;   // the tool has ended (maybe not reaped yet): never kill it then
    bool dropped = false;  // the future is gone
    std::optional<Poll<std::optional<DialogEntry>>> result;
    Waker waker;
};

void finish(DialogRun& run, Poll<std::optional<DialogEntry>> result) {
    Waker waker;
    {
        std::lock_guard lock(run.mutex);
        if (run.dropped) return;
        run.result = std::move(result);
        waker = run.waker;
    }
    if (waker) waker();
}

// Spawns the tool with its standard output on a pipe; stdin and stderr are
// /dev/null. Gives the pid, or errno.
Result<pid_t, int> spawn_tool(const std::string& program, const std::vector<std::string>& args,
                              int& output_fd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return make_error(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return make_error(rc);
    }
    output_fd = fds[0];
    return pid;
}

void run_tool(std::shared_ptr<DialogRun> run, Tool tool, std::string program,
              std::vector<std::string> args) {
    ::pthread_setname_np(::pthread_self(), "korvane-dialog");
    {
        std::lock_guard lock(run->mutex);
        if (run->dropped) return;
    }
    int output_fd = -1;
    Result<pid_t, int> spawned = spawn_tool(program, args, output_fd);
    if (!spawned) {
        finish(*run,
               PollFailed{"could not start " + program + ": " + std::strerror(spawned.error())});
        return;
    }
    const pid_t pid = spawned.value();
    {
        std::lock_guard lock(run->mutex);
        run->pid = pid;
        if (run->dropped) ::kill(pid, SIGKILL);
    }

    std::string output;
    bool overflow = false;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(output_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const auto count = static_cast<std::size_t>(n);
        if (output.size() + count > kMaxToolOutput) {
            overflow = true;  // keep draining so the tool is never stuck on a full pipe
        } else {
            output.append(buffer, count);
        }
    }
    ::close(output_fd);

    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    {
        std::lock_guard lock(run->mutex);
        run->exited = true;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            finish(*run, PollFailed{"lost the dialog tool's status"});
            return;
        }
    }
    finish(*run, tool_outcome(tool, status, std::move(output), overflow));
}

class ToolDialogFuture final : public Future<std::optional<DialogEntry>> {
  public:
    ToolDialogFuture(ToolProgram program, std::vector<std::string> args)
        : program_(std::move(program)), args_(std::move(args)) {}

    ToolDialogFuture(const ToolDialogFuture&) = delete;
    ToolDialogFuture& operator=(const ToolDialogFuture&) = delete;

    ~ToolDialogFuture() override {
        if (!run_) return;
        std::lock_guard lock(run_->mutex);
        run_->dropped = true;
        if (run_->pid > 0 && !run_->exited) ::kill(run_->pid, SIGKILL);
    }

    Poll<std::optional<DialogEntry>> poll(const Waker& waker) override {
        if (ended_) future_polled_after_end("the dialog tool's future");
        if (!run_) {
            run_ = std::make_shared<DialogRun>();
            run_->waker = waker;
            try {
                std::thread(run_tool, run_, program_.tool, program_.path, args_).detach();
            } catch (const std::system_error& error) {
                ended_ = true;
                return PollFailed{std::string("could not start the dialog thread: ") +
                                  error.what()};
            }
        }
        std::lock_guard lock(run_->mutex);
        if (run_->result) {
            ended_ = true;
            return std::move(*run_->result);
        }
        run_->waker = waker;
        return PollPending{};
    }

  private:
    ToolProgram program_;
    std::vector<std::string> args_;
    std::shared_ptr<DialogRun> run_;
    bool ended_ = false;
};

}  // namespace

ToolDialogFacility::ToolDialogFacility(std::optional<std::string> search_path)
    : search_path_(std::move(search_path)) {}

Result<NativeDialogFuture, DialogStartError> ToolDialogFacility::pick_file(
    NativeDialogConfig config) const {
    return start(std::move(config), false);
}

Result<NativeDialogFuture, DialogStartError> ToolDialogFacility::save_file(
    NativeDialogConfig config) const {
    return start(std::move(config), true);
}

Result<NativeDialogFuture, DialogStartError> ToolDialogFacility::start(NativeDialogConfig config,
                                                                       bool save) const {
    std::string search_path;
    if (search_path_) {
        search_path = *search_path_;
    } else if (const char* env = std::getenv("PATH")) {
        search_path = env;
    }
    std::optional<ToolProgram> program = find_dialog_tool(search_path);
    if (!program) return make_error(DialogStartError{kNoFileChooserText});
    std::vector<std::string> args = tool_arguments(program->tool, config, save);
    return NativeDialogFuture(
        std::make_unique<ToolDialogFuture>(std::move(*program), std::move(args)));
}

}  // namespace korvane
