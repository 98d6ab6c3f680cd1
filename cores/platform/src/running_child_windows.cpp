/*
 * Runs a program with its input and output on NUL and its error output in a pipe, and ends its job
 * along with it. spawn() fills the handles and lends the job to the slot, through which another
 * thread can end the tree by end_group(). wait_exit() and kill_and_wait() both take the job back
 * from the slot, terminate it and set reaped_; release() closes the handles only after that. The
 * slot's mutex keeps end_group() from using a job that is being closed.
 */
#include "platform/running_child.hpp"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "process_launch_windows.hpp"
#include "windows_text.hpp"

namespace korvane {

std::string format_child_exit(const ChildExit& exit) {
    if (const auto* code = std::get_if<ChildExit::Code>(&exit.how)) {
        return "exit status: " + std::to_string(code->value);
    }
    // wait_exit() here reports an exit code in each case, never a signal.
    return "signal: " + std::to_string(std::get<ChildExit::Signal>(exit.how).number);
}

namespace {

// The exit code a child ended by its job's termination reports.
constexpr UINT kEndedCode = 1;

// Closes a handle unless released.
struct OwnedHandle {
    HANDLE h = nullptr;
    ~OwnedHandle() {
        // Both values mean no handle: CreateFileW fails with INVALID_HANDLE_VALUE, while an
        // unfilled pipe end stays null.
        if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
    HANDLE release() { return std::exchange(h, nullptr); }
};

}  // namespace

void ChildGroupSlot::end_group() {
    // Held through the termination, so that clear() waits for it and the job handle stays open
    // meanwhile.
    std::lock_guard lock(mutex_);
    if (group_ != 0) ::TerminateJobObject(detail::handle_of(group_), kEndedCode);
}

void ChildGroupSlot::set(std::intptr_t group) {
    std::lock_guard lock(mutex_);
    group_ = group;
}

void ChildGroupSlot::clear() {
    std::lock_guard lock(mutex_);
    group_ = 0;
}

Result<RunningChild, std::string> RunningChild::spawn(const std::filesystem::path& program,
                                                      const std::vector<std::string>& args,
                                                      std::shared_ptr<ChildGroupSlot> slot) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    OwnedHandle null_input{::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inherit, OPEN_EXISTING, 0, nullptr)};
    OwnedHandle null_output{::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          &inherit, OPEN_EXISTING, 0, nullptr)};
    if (null_input.h == INVALID_HANDLE_VALUE || null_output.h == INVALID_HANDLE_VALUE) {
        return make_error(detail::windows_error_text(GetLastError()));
    }
    OwnedHandle error_read, error_write;
    // 65536 is the buffer size asked for. A child that fills the pipe waits in its write until
    // read_error_output() takes something out.
    if (!::CreatePipe(&error_read.h, &error_write.h, &inherit, 65536)) {
        return make_error(detail::windows_error_text(GetLastError()));
    }
    // Only the child's end is inherited (invariant 2).
    ::SetHandleInformation(error_read.h, HANDLE_FLAG_INHERIT, 0);

    // This process's copies of the NUL handles and of the pipe's write end close when spawn()
    // returns, which leaves the write side to the child's processes.
    auto launched =
        detail::launch_process(program, args, null_input.h, null_output.h, error_write.h);
    if (!launched) return make_error(launched.error());

    RunningChild child;
    child.pid_ = static_cast<std::int64_t>(::GetProcessId(launched->process));
    child.exit_handle_ = detail::value_of(launched->process);
    child.group_handle_ = detail::value_of(launched->job);
    child.error_handle_ = detail::value_of(error_read.release());
    // From here on, destroying `child` ends the process.
    child.reaped_ = false;
    if (slot) {
        // The slot gets the handle's value only; `child` stays the one that closes it.
        slot->set(child.group_handle_);
        child.slot_ = std::move(slot);
    }
    return child;
}

RunningChild::RunningChild(RunningChild&& other) noexcept
    : slot_(std::move(other.slot_)),
      pid_(std::exchange(other.pid_, -1)),
      exit_handle_(std::exchange(other.exit_handle_, -1)),
      group_handle_(std::exchange(other.group_handle_, -1)),
      error_handle_(std::exchange(other.error_handle_, -1)),
      reaped_(std::exchange(other.reaped_, true)) {}

RunningChild& RunningChild::operator=(RunningChild&& other) noexcept {
    if (this != &other) {
        // Ends the child held so far and waits for it, so an assignment can block.
        release();
        slot_ = std::move(other.slot_);
        pid_ = std::exchange(other.pid_, -1);
        exit_handle_ = std::exchange(other.exit_handle_, -1);
        group_handle_ = std::exchange(other.group_handle_, -1);
        error_handle_ = std::exchange(other.error_handle_, -1);
        reaped_ = std::exchange(other.reaped_, true);
    }
    return *this;
}

RunningChild::~RunningChild() {
    release();
}

void RunningChild::release() {
    // Comes first, as it still needs the process and job handles closed below.
    kill_and_wait();
    for (std::intptr_t* h : {&exit_handle_, &group_handle_, &error_handle_}) {
        if (*h != -1) ::CloseHandle(detail::handle_of(*h));
        *h = -1;
    }
}

// Invariants 3 and 4: the slot lets go of the job before anything of the child is closed,
// and the job ends every process of the tree that is still running.
void RunningChild::end_group_before_reaping() {
    // Waits for an end_group() under way in another thread; later ones find no job.
    if (slot_) slot_->clear();
    if (group_handle_ != -1) ::TerminateJobObject(detail::handle_of(group_handle_), kEndedCode);
}

Result<ChildExit, std::string> RunningChild::wait_exit() {
    if (reaped_) return make_error(detail::windows_error_text(ERROR_INVALID_HANDLE));
    const HANDLE process = detail::handle_of(exit_handle_);
    // A failed wait leaves reaped_ false, so the destructor still ends the child.
    if (::WaitForSingleObject(process, INFINITE) == WAIT_FAILED) {
        return make_error(detail::windows_error_text(GetLastError()));
    }
    DWORD code = 0;
    const bool known = ::GetExitCodeProcess(process, &code);
    // Saved before the job is terminated, which may change the last error.
    const DWORD error = known ? 0 : GetLastError();
    // The child has exited by now; this ends the helpers it left in the job.
    end_group_before_reaping();
    reaped_ = true;
    if (!known) return make_error(detail::windows_error_text(error));
    // Codes above INT_MAX turn negative: 0xC0000005 becomes -1073741819.
    return ChildExit{ChildExit::Code{static_cast<int>(code)}};
}

std::string RunningChild::read_error_output(std::size_t limit) {
    std::string out;
    if (error_handle_ == -1) return out;
    const HANDLE pipe = detail::handle_of(error_handle_);
    char buffer[4096];
    while (out.size() < limit) {
        // Only what is there now: a read never waits.
        DWORD waiting = 0;
        if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0) break;
        // No more than is waiting, so that ReadFile returns at once, and never past the limit:
        // with limit 5000, 4096 bytes taken and 2000 waiting, it asks for 904.
        const DWORD want =
            static_cast<DWORD>(std::min<std::size_t>({sizeof buffer, limit - out.size(), waiting}));
        DWORD got = 0;
        if (!::ReadFile(pipe, buffer, want, &got, nullptr) || got == 0) break;
        out.append(buffer, got);
    }
    return out;
}

void RunningChild::kill_and_wait() {
    // After wait_exit() there is nothing left to end, so release() goes straight on to closing.
    if (reaped_) return;
    end_group_before_reaping();
    const HANDLE process = detail::handle_of(exit_handle_);
    // A child that could not join its job is ended on its own.
    ::TerminateProcess(process, kEndedCode);
    ::WaitForSingleObject(process, INFINITE);
    reaped_ = true;
}

}  // namespace korvane
