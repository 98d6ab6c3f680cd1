// The Windows facility: the shell's own open and save dialogs (IFileOpenDialog,
// IFileSaveDialog), each shown on a thread of its own with COM initialised there.
//
// One dialog's run, shared by its future (the UI thread) and its own thread:
//
//   Created --first poll: thread started--> Running --dialog closed: result stored,
//      |                                       |        waker called--> Finished
//      |                                       +--future dropped: the dialog is asked to
//      |                                              close, result thrown away--> Abandoned
//      +--future dropped: nothing was started
//
// A dropped future closes its dialog at once when the dialog's window is there; the dialog's
// thread also looks for the drop on a timer of its modal loop, for a window made after it.
//
// The parent is the main window's HWND, carried in DialogParent::window; the dialog is
// modal to it (the shell disables it while the dialog is open, across threads). A handle
// that no longer names a window leaves the dialog without an owner.
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <mutex>

#include "platform/dialog/native_dialog.hpp"
#include "platform/named_thread.hpp"
#include "windows_text.hpp"

namespace korvane {
namespace {

using detail::widen;

struct ShellDialogRun {
    std::mutex mutex;
    DWORD thread_id = 0;   // the dialog's thread, once it runs
    bool showing = false;  // between the dialog's start and its close
    bool dropped = false;  // the future is gone
    std::optional<Poll<std::optional<DialogEntry>>> result;
    Waker waker;
};

void finish_shell_dialog(ShellDialogRun& run, Poll<std::optional<DialogEntry>> result) {
    Waker waker;
    {
        std::lock_guard lock(run.mutex);
        run.showing = false;
        if (run.dropped) return;
        run.result = std::move(result);
        waker = run.waker;
    }
    if (waker) waker();
}

// Asks every dialog window of the thread to close, as its close button would (one being
// made takes the request once its modal loop runs).
void close_dialogs_of_thread(DWORD thread_id) {
    EnumThreadWindows(
        thread_id,
        [](HWND window, LPARAM) -> BOOL {
            wchar_t name[16] = {};
            if (GetClassNameW(window, name, 16) > 0 && std::wstring_view(name) == L"#32770") {
                PostMessageW(window, WM_CLOSE, 0, 0);
            }
            return TRUE;
        },
        0);
}

// The run of the dialog this thread shows, for the timer below.
thread_local ShellDialogRun* shown_run = nullptr;

// While the dialog is open its modal loop calls this every kDropLookMs: a future dropped
// before the dialog's window existed could not close it then, so the dialog closes itself.
constexpr UINT kDropLookMs = 100;
void CALLBACK look_for_drop(HWND, UINT, UINT_PTR, DWORD) {
    if (shown_run == nullptr) return;
    bool dropped = false;
    {
        std::lock_guard lock(shown_run->mutex);
        dropped = shown_run->dropped;
    }
    if (dropped) close_dialogs_of_thread(GetCurrentThreadId());
}

std::string hresult_text(const char* what, HRESULT hr) {
    return std::string(what) + ": " + detail::windows_error_text(static_cast<DWORD>(hr));
}

// Releases a COM interface at the end of a scope.
template <typename T>
struct ComRef {
    T* p = nullptr;
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (p) p->Release();
    }
};

// The shell's patterns of one filter: "*.cap;*.pcap".
std::wstring filter_patterns(const FileFilter& filter) {
    std::wstring patterns;
    for (const std::string& extension : filter.extensions) {
        if (!patterns.empty()) patterns += L';';
        patterns += L"*." + widen(extension);
    }
    return patterns;
}

Poll<std::optional<DialogEntry>> show_shell_dialog(ShellDialogRun& run,
                                                   const NativeDialogConfig& config, bool save) {
    ComRef<IFileDialog> dialog;
    HRESULT hr = CoCreateInstance(save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr,
                                  CLSCTX_INPROC_SERVER, IID_IFileDialog,
                                  reinterpret_cast<void**>(&dialog.p));
    if (FAILED(hr)) return PollFailed{hresult_text("could not create the file dialog", hr)};

    FILEOPENDIALOGOPTIONS options = 0;
    dialog.p->GetOptions(&options);
    options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
    options |= save ? FOS_OVERWRITEPROMPT : FOS_FILEMUSTEXIST;
    dialog.p->SetOptions(options);

    if (config.title) dialog.p->SetTitle(widen(*config.title).c_str());
    if (config.folder) {
        ComRef<IShellItem> folder;
        // A relative folder is the working folder's, as it is for every other path; one that
        // does not exist leaves the dialog's own default.
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(*config.folder, error);
        const std::wstring wide = (error ? *config.folder : absolute).wstring();
        if (SUCCEEDED(SHCreateItemFromParsingName(wide.c_str(), nullptr, IID_IShellItem,
                                                  reinterpret_cast<void**>(&folder.p)))) {
            dialog.p->SetFolder(folder.p);
        }
    }
    if (save && config.file_name) dialog.p->SetFileName(widen(*config.file_name).c_str());

    std::vector<std::wstring> labels;
    std::vector<std::wstring> patterns;
    for (const FileFilter& filter : config.filters) {
        labels.push_back(widen(filter.label));
        patterns.push_back(filter_patterns(filter));
    }
    std::vector<COMDLG_FILTERSPEC> specs;
    for (std::size_t i = 0; i < labels.size(); ++i)
        specs.push_back(COMDLG_FILTERSPEC{labels[i].c_str(), patterns[i].c_str()});
    if (!specs.empty()) {
        dialog.p->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
        dialog.p->SetFileTypeIndex(1);
        // A name typed without an extension gets the chosen type's, as Windows users expect.
        if (save)
            dialog.p->SetDefaultExtension(widen(config.filters.front().extensions.front()).c_str());
    }

    HWND owner = nullptr;
    if (config.parent.window) {
        owner = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(*config.parent.window));
        if (!IsWindow(owner)) owner = nullptr;
    }
    {
        std::lock_guard lock(run.mutex);
        if (run.dropped) return std::optional<DialogEntry>{};
        run.showing = true;
    }
    shown_run = &run;
    const UINT_PTR timer = SetTimer(nullptr, 0, kDropLookMs, look_for_drop);
    hr = dialog.p->Show(owner);
    if (timer) KillTimer(nullptr, timer);
    shown_run = nullptr;
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<DialogEntry>{};
    if (FAILED(hr)) return PollFailed{hresult_text("the file dialog failed", hr)};

    ComRef<IShellItem> item;
    hr = dialog.p->GetResult(&item.p);
    if (FAILED(hr)) return PollFailed{hresult_text("the file dialog gave no file", hr)};
    PWSTR chosen = nullptr;
    hr = item.p->GetDisplayName(SIGDN_FILESYSPATH, &chosen);
    if (FAILED(hr) || chosen == nullptr) {
        return PollFailed{hresult_text("the chosen file has no file-system path", hr)};
    }
    std::filesystem::path path(std::wstring_view{chosen});
    CoTaskMemFree(chosen);
    return std::optional<DialogEntry>{DialogEntry{std::move(path)}};
}

void run_shell_dialog(std::shared_ptr<ShellDialogRun> run, NativeDialogConfig config, bool save) {
    {
        std::lock_guard lock(run->mutex);
        run->thread_id = GetCurrentThreadId();
        if (run->dropped) return;
    }
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(hr)) {
        finish_shell_dialog(*run, PollFailed{hresult_text("could not initialise COM", hr)});
        return;
    }
    Poll<std::optional<DialogEntry>> result = show_shell_dialog(*run, config, save);
    CoUninitialize();
    finish_shell_dialog(*run, std::move(result));
}

class ShellDialogFuture final : public Future<std::optional<DialogEntry>> {
  public:
    ShellDialogFuture(NativeDialogConfig config, bool save)
        : config_(std::move(config)), save_(save) {}

    ShellDialogFuture(const ShellDialogFuture&) = delete;
    ShellDialogFuture& operator=(const ShellDialogFuture&) = delete;

    ~ShellDialogFuture() override {
        if (!run_) return;
        std::lock_guard lock(run_->mutex);
        run_->dropped = true;
        if (run_->showing) close_dialogs_of_thread(run_->thread_id);
    }

    Poll<std::optional<DialogEntry>> poll(const Waker& waker) override {
        if (ended_) future_polled_after_end("the file dialog's future");
        if (!run_) {
            run_ = std::make_shared<ShellDialogRun>();
            run_->waker = waker;
            auto started = start_named_thread(
                "korvane-dialog", [run = run_, config = config_, save = save_]() mutable {
                    run_shell_dialog(std::move(run), std::move(config), save);
                });
            if (!started) {
                ended_ = true;
                return PollFailed{"could not start the dialog thread: " + started.error()};
            }
            started.value().detach();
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
    NativeDialogConfig config_;
    bool save_;
    std::shared_ptr<ShellDialogRun> run_;
    bool ended_ = false;
};

}  // namespace

// The search path is the Linux facility's (where it looks for its tools); the shell's
// dialogs need none.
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
    return NativeDialogFuture(std::make_unique<ShellDialogFuture>(std::move(config), save));
}

}  // namespace korvane
