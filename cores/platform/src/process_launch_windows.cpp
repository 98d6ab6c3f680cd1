/*
 * Builds a command line that splits back into the given arguments, then starts the program
 * suspended inside a new job object. The process enters the job before its first thread is
 * resumed. On success the caller owns both handles of the result; on failure the job is closed
 * here.
 */
#include "process_launch_windows.hpp"

#include "windows_text.hpp"

namespace korvane::detail {
namespace {

void append_quoted(std::wstring& line, const std::wstring& arg) {
    // An empty argument has to be quoted, or it would vanish from the child's argument vector.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line.push_back(L'"');
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special just before a quote: one backslash and a quote become three
        // backslashes and a quote, while the one in a\b stays single.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line.push_back(c);
    }
    line.append(backslashes * 2, L'\\');
    line.push_back(L'"');
}

}  // namespace

std::wstring command_line_of(const std::filesystem::path& program,
                             const std::vector<std::string>& args) {
    std::wstring line;
    append_quoted(line, program.wstring());
    for (const auto& arg : args) {
        line.push_back(L' ');
        append_quoted(line, widen(arg));
    }
    return line;
}

Result<LaunchedProcess, std::string> launch_process(const std::filesystem::path& program,
                                                    const std::vector<std::string>& args,
                                                    HANDLE input, HANDLE output, HANDLE error) {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return make_error(windows_error_text(GetLastError()));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    // Only the three standard handles are inherited.
    HANDLE handles[3];
    DWORD count = 0;
    for (HANDLE h : {input, output, error}) {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) handles[count++] = h;
    }
    SIZE_T size = 0;
    // This call just reports the size needed; its failure is expected.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        const DWORD code = GetLastError();
        CloseHandle(job);
        return make_error(windows_error_text(code));
    }
    // The attribute takes no empty list; without handles, inheritance is switched off in
    // CreateProcessW instead. The array must outlive the attribute list, which points to it.
    if (count > 0)
        UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                  count * sizeof(HANDLE), nullptr, nullptr);
    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof info;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = input;
    info.StartupInfo.hStdOutput = output;
    info.StartupInfo.hStdError = error;
    info.lpAttributeList = attributes;
    // A named, writable string, because CreateProcessW may modify the command line buffer.
    std::wstring line = command_line_of(program, args);
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, count > 0 ? TRUE : FALSE,
                       CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT |
                           CREATE_UNICODE_ENVIRONMENT,
                       nullptr, nullptr, &info.StartupInfo, &process);
    // Read before the clean-up calls, which may change the last error.
    const DWORD code = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    if (!started) {
        CloseHandle(job);
        return make_error(windows_error_text(code));
    }
    // In the job before its first instruction, so that everything it starts is in it too.
    AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    return LaunchedProcess{process.hProcess, job};
}

}  // namespace korvane::detail
