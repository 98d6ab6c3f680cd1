// The window host's Windows side (native_window.hpp): the window's own messages move and
// resize the undecorated window, a subclass of GLFW's window procedure keeps the whole window
// as client area while letting the system size it, and shows the diagonal resize cursors;
// the theme preference comes from the registry and the UI memory goes to the local
// application-data folder.
//
// The window keeps GLFW's procedure for everything else; the subclass answers:
//   WM_NCCALCSIZE   the client area is the whole window, maximized too (GLFW maximizes the
//                   undecorated window to the monitor's work area, with no frame outside it);
//   WM_NCHITTEST    inside the window is client area: the application's chrome decides
//                   where a press moves or resizes the window;
//   WM_SETCURSOR    the diagonal resize cursor while the application shows one.
// Moves and resizes: the press is handed to the process's foreground window as
// WM_NCLBUTTONDOWN with HTCAPTION or HTLEFT..HTBOTTOMRIGHT at the press's screen point, after
// the mouse capture GLFW took for the press is released; the system's modal move or size loop
// runs inside that call and ends with the button's release.
// Drags: an OLE drop target registered on the window (GLFW takes only WM_DROPFILES, which
// tells nothing of a drag before its drop) reads the files a drag offers as it enters and
// when it drops; the system calls it from the UI thread's message loop, inside GLFW's wait,
// so the host runs a frame after the wait (drag_pending) to show the hover or take the drop.
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>
#include <windows.h>

#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "native_window.hpp"
#include "quarn/host.hpp"

// GLFW's Win32 accessor (declared here rather than through glfw3native.h).
extern "C" HWND glfwGetWin32Window(GLFWwindow* window);

namespace quarn {

namespace {

std::string narrow_of_wide(const wchar_t* text, int length) {
    if (length <= 0) return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::optional<ThemePreference> theme_from_registry() {
    DWORD light = 0;
    DWORD size = sizeof(light);
    if (RegGetValueW(
            HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
            L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return light != 0 ? ThemePreference::Light : ThemePreference::Dark;
}

}  // namespace

// Asked every frame: the registry is read again at most once a second.
std::optional<ThemePreference> read_system_theme() {
    using clock = std::chrono::steady_clock;
    static clock::time_point read_at;
    static bool read_once = false;
    static std::optional<ThemePreference> theme;
    const clock::time_point now = clock::now();
    if (!read_once || now - read_at >= std::chrono::seconds(1)) {
        theme = theme_from_registry();
        read_at = now;
        read_once = true;
    }
    return theme;
}

std::string default_persistence_dir(const std::string& app_id) {
    PWSTR folder = nullptr;
    std::string out;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder) == S_OK &&
        folder && *folder)
        out = narrow_of_wide(folder, static_cast<int>(wcslen(folder))) + "\\" + app_id;
    CoTaskMemFree(folder);
    return out;
}

namespace native {

namespace {

constexpr const wchar_t* kStateProperty = L"QUARN_NATIVE_WINDOW";

WPARAM hit_of(bool move, ResizeDirection d) {
    if (move) return HTCAPTION;
    switch (d) {
        case ResizeDirection::North:
            return HTTOP;
        case ResizeDirection::South:
            return HTBOTTOM;
        case ResizeDirection::East:
            return HTRIGHT;
        case ResizeDirection::West:
            return HTLEFT;
        case ResizeDirection::NorthEast:
            return HTTOPRIGHT;
        case ResizeDirection::NorthWest:
            return HTTOPLEFT;
        case ResizeDirection::SouthEast:
            return HTBOTTOMRIGHT;
        case ResizeDirection::SouthWest:
            return HTBOTTOMLEFT;
    }
    return HTCAPTION;
}

class DropTarget;  // below

}  // namespace

struct NativeWindow::State {
    HWND hwnd = nullptr;
    WNDPROC glfw_proc = nullptr;  // GLFW's window procedure, called for everything else
    bool subclassed = false;
    HCURSOR diagonal = nullptr;  // shown while set (WM_SETCURSOR)
    HCURSOR nwse = nullptr, nesw = nullptr;
    // Filled by the drop target: the files over the window, those dropped and not yet taken,
    // and whether either changed since pump().
    std::vector<DroppedFile> hovered;
    std::vector<DroppedFile> dropped;
    bool drag_changed = false;
    DropTarget* drop_target = nullptr;  // registered on the window, held until it is revoked
    bool ole = false;                   // OleInitialize succeeded on this thread
    std::wstring state_file;            // QUARN_FRAME_STATE_FILE, empty when not set
    std::wstring state_part;
    uint64_t presented = 0;  // the frames presented, as last published
};

namespace {

LRESULT CALLBACK subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* s = static_cast<NativeWindow::State*>(GetPropW(hwnd, kStateProperty));
    if (!s) return DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message) {
        case WM_NCCALCSIZE:
            // Maximized too: GLFW's WM_GETMINMAXINFO maximizes an undecorated window to its
            // monitor's work area exactly, so no frame hangs off the monitor to be inset (an
            // inset left a band undrawn around the content, and made Wine take the band for a
            // frame and ask the window manager for a title bar of its own).
            if (wparam == TRUE) return 0;
            break;
        case WM_NCHITTEST: {
            RECT r{};
            GetWindowRect(hwnd, &r);
            const POINT pt{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
            if (PtInRect(&r, pt)) return HTCLIENT;
            break;
        }
        case WM_SETCURSOR:
            if (LOWORD(lparam) == HTCLIENT && s->diagonal) {
                SetCursor(s->diagonal);
                return TRUE;
            }
            break;
        default:
            break;
    }
    return CallWindowProcW(s->glfw_proc, hwnd, message, wparam, lparam);
}

// The frame state in the file QUARN_FRAME_STATE_FILE names, when set: "<presented> <at rest>",
// replaced whole.
void write_frame_state(NativeWindow::State& s, bool at_rest) {
    if (s.state_file.empty()) return;
    char line[48];
    const int n = std::snprintf(line, sizeof line, "%llu %d\n",
                                static_cast<unsigned long long>(s.presented), at_rest ? 1 : 0);
    HANDLE f = CreateFileW(s.state_part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    const bool ok = WriteFile(f, line, static_cast<DWORD>(n), &written, nullptr) &&
                    written == static_cast<DWORD>(n);
    CloseHandle(f);
    if (!ok || !MoveFileExW(s.state_part.c_str(), s.state_file.c_str(), MOVEFILE_REPLACE_EXISTING))
        DeleteFileW(s.state_part.c_str());
}

// The paths a drag offers as a shell file list (CF_HDROP), in UTF-8; none when it offers none.
std::vector<DroppedFile> files_of(IDataObject* data) {
    std::vector<DroppedFile> files;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (!data || FAILED(data->GetData(&format, &medium))) return files;
    if (auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            const UINT length = DragQueryFileW(drop, i, nullptr, 0);
            if (length == 0) continue;
            std::wstring path(length + 1, L'\0');
            const UINT got = DragQueryFileW(drop, i, path.data(), length + 1);
            if (got > 0)
                files.push_back(DroppedFile{narrow_of_wide(path.data(), static_cast<int>(got))});
        }
        GlobalUnlock(medium.hGlobal);
    }
    ReleaseStgMedium(&medium);
    return files;
}

// A change of the drag asks for a frame: the window is no longer at rest, and says so at once,
// since the system answers the drag's source (a drop finished) as soon as the call returns,
// before the frame that takes the change in.
void take_drag_change(NativeWindow::State& s) {
    s.drag_changed = true;
    write_frame_state(s, false);
}

// The window's OLE drop target: a copy of the files is offered to any drag that carries some.
// It outlives the window's state only while the system still holds a reference after the
// revoke; detach() leaves it answering "no drop" then.
class DropTarget final : public IDropTarget {
  public:
    explicit DropTarget(NativeWindow::State* state) : state_(state) {}
    void detach() { state_ = nullptr; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
            *out = static_cast<IDropTarget*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        if (state_) {
            state_->hovered = files_of(data);
            take_drag_change(*state_);
        }
        return answer(effect);
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
        return answer(effect);
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override {
        if (state_ && !state_->hovered.empty()) {
            state_->hovered.clear();
            take_drag_change(*state_);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        std::vector<DroppedFile> files = state_ ? files_of(data) : std::vector<DroppedFile>{};
        if (effect) *effect = files.empty() ? DROPEFFECT_NONE : DROPEFFECT_COPY;
        if (state_) {
            state_->hovered.clear();
            for (DroppedFile& f : files)
                state_->dropped.push_back(std::move(f));
            take_drag_change(*state_);
        }
        return S_OK;
    }

  private:
    HRESULT answer(DWORD* effect) const {
        if (effect)
            *effect = state_ && !state_->hovered.empty() ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        return S_OK;
    }

    NativeWindow::State* state_;
    ULONG references_ = 1;
};

}  // namespace

NativeWindow::NativeWindow(GLFWwindow* window) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.hwnd = glfwGetWin32Window(window);
    if (const wchar_t* file = _wgetenv(L"QUARN_FRAME_STATE_FILE"); file && *file) {
        s.state_file = file;
        s.state_part = s.state_file + L".part";
    }
    if (!s.hwnd) return;
    // Without OLE on this thread (another part initialised COM for many threads) the window
    // keeps GLFW's drops alone.
    s.ole = SUCCEEDED(OleInitialize(nullptr));
    if (s.ole) {
        auto* target = new DropTarget(&s);
        if (RegisterDragDrop(s.hwnd, target) == S_OK)
            s.drop_target = target;
        else
            target->Release();
    }
    const LONG_PTR style = GetWindowLongPtrW(s.hwnd, GWL_STYLE);
    if (style & WS_CAPTION) return;  // decorated: the system's own frame does all of it
    SetPropW(s.hwnd, kStateProperty, &s);
    s.glfw_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(s.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&subclass_proc)));
    s.subclassed = true;
    // A sizing frame lets the system resize the window; the subclass keeps it invisible.
    SetWindowLongPtrW(s.hwnd, GWL_STYLE, style | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    SetWindowPos(s.hwnd, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

NativeWindow::~NativeWindow() {
    State& s = *state_;
    if (s.drop_target) {
        RevokeDragDrop(s.hwnd);
        s.drop_target->detach();
        s.drop_target->Release();
    }
    if (s.ole) OleUninitialize();
    if (s.subclassed && s.hwnd) {
        SetWindowLongPtrW(s.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s.glfw_proc));
        RemovePropW(s.hwnd, kStateProperty);
    }
}

void* NativeWindow::handle() const {
    return state_->hwnd;
}

void* NativeWindow::display() const {
    return nullptr;
}

bool NativeWindow::begin_move_resize(bool move, ResizeDirection direction, int screen_x,
                                     int screen_y) {
    State& s = *state_;
    if (!s.hwnd) return false;
    if (!move && !(GetWindowLongPtrW(s.hwnd, GWL_STYLE) & WS_THICKFRAME)) return false;
    // A move started with the button already up would follow the pointer until the next
    // click; there is nothing to move then.
    if (!(GetAsyncKeyState(GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON) & 0x8000))
        return true;
    // The message goes only to this process's own foreground window, never to another's.
    HWND h = GetForegroundWindow();
    DWORD owner = 0;
    if (!h || (GetWindowThreadProcessId(h, &owner), owner) != GetCurrentProcessId()) return true;
    ReleaseCapture();
    // A move starts once the pointer left the press by the drag threshold, and the system's
    // loop moves the window from where the pointer was at the last message taken: the window
    // first follows the pointer by that much, so it stays where it was grabbed.
    const DWORD last = GetMessagePos();
    POINT at{static_cast<short>(LOWORD(last)), static_cast<short>(HIWORD(last))};
    if (move && (at.x != screen_x || at.y != screen_y)) {
        RECT r{};
        if (GetWindowRect(h, &r))
            SetWindowPos(h, nullptr, r.left + at.x - screen_x, r.top + at.y - screen_y, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SendMessageW(h, WM_NCLBUTTONDOWN, hit_of(move, direction),
                 MAKELPARAM(static_cast<short>(at.x), static_cast<short>(at.y)));
    return true;
}

void NativeWindow::show_diagonal_cursor(CursorIcon diagonal, bool) {
    State& s = *state_;
    // IDC_SIZENWSE and IDC_SIZENESW, in their wide form.
    if (!s.nwse) s.nwse = LoadCursorW(nullptr, MAKEINTRESOURCEW(32642));
    if (!s.nesw) s.nesw = LoadCursorW(nullptr, MAKEINTRESOURCEW(32643));
    s.diagonal = diagonal == CursorIcon::ResizeNwSe ? s.nwse : s.nesw;
    SetCursor(s.diagonal);
}

void NativeWindow::pump() {
    // Any other cursor the host set through GLFW ends the diagonal one.
    state_->diagonal = nullptr;
    state_->drag_changed = false;
}

bool NativeWindow::drag_pending() const {
    return state_->drag_changed;
}

const std::vector<DroppedFile>& NativeWindow::hovered() const {
    return state_->hovered;
}

std::vector<DroppedFile> NativeWindow::take_dropped() {
    return std::exchange(state_->dropped, {});
}

uint64_t NativeWindow::input_events() const {
    return 0;
}

bool NativeWindow::input_queued() const {
    return false;
}

void NativeWindow::publish_frame_state(uint64_t presented, bool at_rest, uint64_t /*events*/) {
    state_->presented = presented;
    write_frame_state(*state_, at_rest);
}

}  // namespace native

}  // namespace quarn
