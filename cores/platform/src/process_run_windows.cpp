/*
 * Runs a program with no input and collects its two output streams, within a time and a size
 * limit. One thread per pipe reads while the calling thread waits for the process. Ending the job
 * is what stops the child's tree and lets the readers finish; they are joined before the result
 * they write into is returned.
 */
#include <atomic>
#include <thread>

#include "base/utf8.hpp"
#include "platform/process_run.hpp"
#include "platform/program_lookup.hpp"
#include "process_launch_windows.hpp"
#include "windows_text.hpp"

namespace korvane {
namespace {

// Owns one handle; null and INVALID_HANDLE_VALUE both mean nothing to close.
struct Handle {
    HANDLE h = nullptr;
    ~Handle() {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// Reads one output pipe to its end on a thread of its own (invariant 1), keeping at most
// `limit` bytes; a pipe past its limit ends the job (invariant 4).
void drain(HANDLE pipe, std::string& into, std::size_t limit, std::atomic<bool>& capped,
           HANDLE job) {
    char buffer[16384];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) return;
        // With a limit of 100, 90 bytes kept and 20 read, room is 10: ten bytes are added and the
        // job is ended. Output of exactly 100 bytes does not count as capped.
        const std::size_t room = limit - std::min(limit, into.size());
        into.append(buffer, std::min<std::size_t>(room, got));
        if (got > room) {
            capped = true;
            // The loop reads on after this, adding nothing more, until the pipe ends.
            TerminateJobObject(job, 1);
        }
    }
}

}  // namespace

Result<ProcessOutput, std::string> run_to_completion(const std::filesystem::path& program,
                                                     const std::vector<std::string>& arguments,
                                                     const RunLimits& limits) {
    // Makes the handles created below inheritable, as the child's standard handles must be.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Handle null_input{CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, OPEN_EXISTING, 0, nullptr)};
    Handle out_read, out_write, err_read, err_write;
    if (!CreatePipe(&out_read.h, &out_write.h, &inherit, 0) ||
        !CreatePipe(&err_read.h, &err_write.h, &inherit, 0)) {
        return make_error(detail::windows_error_text(GetLastError()));
    }
    // The read ends stay with this process; the child needs just the write ends.
    SetHandleInformation(out_read.h, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read.h, HANDLE_FLAG_INHERIT, 0);
    auto launched =
        detail::launch_process(program, arguments, null_input.h, out_write.h, err_write.h);
    if (!launched) return make_error(launched.error());
    Handle process{launched->process};
    Handle job{launched->job};
    // The parent's write ends must go, or the readers would never see the end of the pipes. The
    // exchange leaves null behind, so the destructor does not close them again.
    CloseHandle(std::exchange(out_write.h, nullptr));
    CloseHandle(std::exchange(err_write.h, nullptr));

    ProcessOutput result;
    std::atomic<bool> capped{false};
    std::thread out_reader(drain, out_read.h, std::ref(result.standard_output), limits.output_limit,
                           std::ref(capped), job.h);
    std::thread err_reader(drain, err_read.h, std::ref(result.standard_error), limits.output_limit,
                           std::ref(capped), job.h);
    DWORD wait_ms = INFINITE;
    if (limits.deadline != std::chrono::milliseconds::max()) {
        // One below INFINITE, so that a very long deadline is neither cut off by the cast nor
        // taken for an endless wait.
        wait_ms = static_cast<DWORD>(
            std::min<long long>(limits.deadline.count(), static_cast<long long>(INFINITE - 1)));
    }
    if (WaitForSingleObject(process.h, wait_ms) == WAIT_TIMEOUT) {
        result.timed_out = true;
        TerminateJobObject(job.h, 1);
        // Termination may still be under way when the call returns; this wait makes sure the exit
        // code is final.
        WaitForSingleObject(process.h, INFINITE);
    }
    // What the child left running goes with it: the pipes then reach their end.
    TerminateJobObject(job.h, 1);
    // Both threads hold references to result and capped, so neither may be read or returned before
    // the joins.
    out_reader.join();
    err_reader.join();
    result.output_capped = capped;
    DWORD code = 0;
    GetExitCodeProcess(process.h, &code);
    // A process ended through the job reports 1, the code given to TerminateJobObject.
    result.exit_code = static_cast<int>(code);
    return result;
}

std::string console_text(std::string_view output) {
    // Valid UTF-8 is kept as it is; other bytes are read in the system's OEM code page.
    if (output.empty() || utf8::is_valid(output)) return std::string(output);
    // The first call only measures the length. If it fails, the bytes are returned unchanged.
    const int n = MultiByteToWideChar(CP_OEMCP, 0, output.data(), static_cast<int>(output.size()),
                                      nullptr, 0);
    if (n <= 0) return std::string(output);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_OEMCP, 0, output.data(), static_cast<int>(output.size()), wide.data(),
                        n);
    return detail::narrow(wide);
}

Result<ProcessOutput, std::string> run_program_on_path(std::string_view name,
                                                       const std::vector<std::string>& arguments,
                                                       const RunLimits& limits) {
    const auto program = find_program_on_path(name);
    if (!program) return make_error(std::string("No such file or directory"));
    return run_to_completion(*program, arguments, limits);
}

}  // namespace korvane
