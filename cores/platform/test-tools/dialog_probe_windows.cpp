// Shows one file dialog through the system's facility, as the window does, and prints what it
// gave: "cancelled", "chosen <path>" or "failed <reason>" (UTF-8, one line). The dialog tests
// drive the dialog from outside and read this line.
//
//   korvane_dialog_probe open|save|drop <title> <folder or ""> <proposed file name>
//
// "drop" shows an open dialog and drops its future once the dialog's window is there, as the
// window does when it ends; it prints "closed" when the dialog has gone and its parent takes
// input again.
//
// Before the dialog a plain top-level window titled "Korvane dialog parent" is made and
// given as the parent. Its thread pumps messages and polls the future each time the waker
// posts to it, the way the window's frames poll the dialog slot.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dialog/desktop_dialog.hpp"
#include "platform/path_text.hpp"

namespace {

constexpr UINT kWoken = WM_APP + 1;
// How often "drop" looks for the dialog, and for how long (generous: a busy machine).
constexpr UINT kLookMs = 50;
constexpr int kLooks = 60 * 1000 / kLookMs;

std::string utf8_of(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

int say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (wargv == nullptr || argc != 5) {
        std::fputs("usage: korvane_dialog_probe open|save|drop <title> <folder> <file name>\n",
                   stderr);
        return 2;
    }
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(utf8_of(wargv[i]));
    const std::wstring title = wargv[2];
    LocalFree(wargv);

    using namespace korvane;
    FileDialogRequest request = with_title({}, args[2]);
    request = with_directory(std::move(request), path_of_text(args[3]));
    auto filtered = with_filter(std::move(request), "CSV Spreadsheet",
                                std::vector<std::string_view>{"csv", "txt"});
    if (!filtered.ok()) return 3;
    FileDialogSpec spec =
        args[1] == "save"
            ? FileDialogSpec{FileDialogSpec::Save{std::move(filtered).value(), args[4]}}
            : FileDialogSpec{FileDialogSpec::Open{std::move(filtered).value()}};

    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"KorvaneDialogProbe";
    RegisterClassW(&window_class);
    HWND parent = CreateWindowExW(0, L"KorvaneDialogProbe", L"Korvane dialog parent",
                                  WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 640, 480, nullptr,
                                  nullptr, window_class.hInstance, nullptr);
    if (parent == nullptr) return say("failed no parent window");

    const DialogParent parent_handles{
        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(parent)), std::nullopt};
    auto started = start_desktop_dialog(parent_handles, std::move(spec));
    if (!started.ok()) return say("failed " + started.error().message);
    PathsFuture future = std::move(started).value();

    const DWORD ui_thread = GetCurrentThreadId();
    const Waker waker = [ui_thread] { PostThreadMessageW(ui_thread, kWoken, 0, 0); };
    // The first poll starts the dialog; every later one follows a wake.
    PostThreadMessageW(ui_thread, kWoken, 0, 0);
    const bool drop = args[1] == "drop";
    int looks = 0;
    if (drop) SetTimer(nullptr, 0, kLookMs, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (drop && message.hwnd == nullptr && message.message == WM_TIMER) {
            const bool shown = FindWindowW(L"#32770", title.c_str()) != nullptr;
            if (future && shown) {
                future.reset();
            } else if (!future && !shown && IsWindowEnabled(parent)) {
                return say("closed");
            }
            if (++looks > kLooks) {
                return say(future ? "failed no dialog appeared" : "failed the dialog stayed open");
            }
            continue;
        }
        if (future && message.hwnd == nullptr && message.message == kWoken) {
            Poll<std::vector<std::filesystem::path>> result = future->poll(waker);
            if (std::holds_alternative<PollPending>(result)) continue;
            if (auto* failed = std::get_if<PollFailed>(&result))
                return say("failed " + failed->reason);
            const auto& paths = std::get<std::vector<std::filesystem::path>>(result);
            if (paths.empty()) return say("cancelled");
            return say("chosen " + path_text(paths.front()));
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return say("failed the message loop ended");
}
