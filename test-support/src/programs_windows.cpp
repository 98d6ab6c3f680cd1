/*
 * Looks up and runs programs through the Win32 API, with text held as UTF-8 outside and turned
 * into UTF-16 for the system calls. A run joins the arguments into one quoted command line, sends
 * the child's output to files in a scratch folder, waits, and reads the files back. Both forms of
 * run_program share spawn_and_wait, where a null environment means that the child inherits this
 * process's own.
 */
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "testsupport/paths.hpp"
#include "testsupport/programs.hpp"

namespace korvane::testing {

namespace {

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    // The first call only measures. Since the length is passed in, no closing NUL is counted, and
    // the string gets exactly n units.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// One argument as the C runtime's command-line parser reads it back.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    // Plain arguments go in as they are. An empty one must be quoted, or it would vanish from the
    // command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line.push_back(L'"');
    std::size_t backslashes = 0;
    // Backslashes are special only before a quote, so they are counted and held back until the
    // next character is known. Before a quote they are doubled and one more escapes the quote: \"
    // becomes \\\". Before another character they stay as they were, so a b\c keeps its single
    // backslash.
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line.push_back(c);
    }
    // Backslashes at the end are doubled, or the last would escape the closing quote: "a b\" would
    // run on into the next argument.
    line.append(backslashes * 2, L'\\');
    line.push_back(L'"');
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

HANDLE open_inheritable(const std::filesystem::path& path, bool write) {
    // The TRUE marks the handle as inheritable; without it the child could not use it as a
    // standard stream.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

ToolResult spawn_and_wait(const std::filesystem::path& program,
                          const std::vector<std::string>& args,
                          const std::vector<std::string>* environment) {
    const auto scratch = make_temp_dir("korvane-tool");
    const auto out_path = scratch / "stdout";
    const auto err_path = scratch / "stderr";
    std::wstring line;
    append_quoted(line, program.wstring());
    for (const auto& a : args) {
        line.push_back(L' ');
        append_quoted(line, widen(a));
    }
    std::wstring block;
    if (environment) {
        for (const auto& e : *environment) {
            block += widen(e);
            block.push_back(L'\0');
        }
        // Each entry ends in a NUL and one more ends the block. With an empty list, this NUL and
        // the string's own terminator make the two that an empty block needs.
        block.push_back(L'\0');
    }
    ToolResult result;
    HANDLE in = open_inheritable(L"NUL", false);
    HANDLE out = open_inheritable(out_path, true);
    HANDLE err = open_inheritable(err_path, true);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets the mutable buffer. The Unicode
    // flag must go with the block, which holds UTF-16 text.
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                       environment ? block.data() : nullptr, nullptr, &si, &pi)) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(pi.hProcess, &code)) result.status = static_cast<int>(code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    } else {
        // The error code is taken first, before another call can replace it. The status keeps its
        // initial value here, and the message tells why.
        const DWORD why = GetLastError();
        result.error_output =
            "could not start " + program.string() + ": error " + std::to_string(why) + "\n";
    }
    // The parent's handles are closed before the scratch folder is removed, since Windows won't
    // delete a file's name while such a handle is open.
    for (HANDLE h : {in, out, err})
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    result.output = read_text(out_path);
    // Appended, so that a message about a failed start is kept.
    result.error_output += read_text(err_path);
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return result;
}

}  // namespace

std::optional<std::filesystem::path> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ';')) {
        if (dir.empty()) continue;
        // The bare name is tried before the .exe one within each folder, so both "tool" and
        // "tool.exe" can be asked for.
        for (const char* suffix : {"", ".exe"}) {
            const auto candidate = std::filesystem::path(dir) / (name + suffix);
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
        }
    }
    return std::nullopt;
}

// An administrator is stopped by a folder's read-only attribute as anyone else is.
bool running_as_superuser() {
    return false;
}

// The process's own block, read wide: the C runtime's narrow copy is in the ANSI code page.
std::vector<std::string> current_environment() {
    std::vector<std::string> entries;
    LPWCH block = GetEnvironmentStringsW();
    if (!block) return entries;
    // The entries lie end to end, each closed by a NUL, and an empty one marks the end; the + 1
    // steps over the NUL.
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
        entries.push_back(narrow(entry));
    }
    FreeEnvironmentStringsW(block);
    return entries;
}

ToolResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
    return spawn_and_wait(program, args, nullptr);
}

ToolResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& environment) {
    return spawn_and_wait(program, args, &environment);
}

}  // namespace korvane::testing
