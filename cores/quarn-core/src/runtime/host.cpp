// The GLFW 3.3 window host with ImGui's OpenGL 3 renderer.
#include "quarn/host.hpp"

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "context_impl.hpp"
#include "frame_events.hpp"
#include "native_window.hpp"

// GCC 12 reports a false maybe-uninitialized warning when a std::variant holding a string
// alternative is grown by push_back of another alternative.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace quarn {

namespace {

Key map_glfw_key(int k) {
    if (k >= GLFW_KEY_A && k <= GLFW_KEY_Z)
        return static_cast<Key>(static_cast<int>(Key::A) + (k - GLFW_KEY_A));
    if (k >= GLFW_KEY_0 && k <= GLFW_KEY_9)
        return static_cast<Key>(static_cast<int>(Key::Num0) + (k - GLFW_KEY_0));
    if (k >= GLFW_KEY_F1 && k <= GLFW_KEY_F12)
        return static_cast<Key>(static_cast<int>(Key::F1) + (k - GLFW_KEY_F1));
    switch (k) {
        case GLFW_KEY_DOWN:
            return Key::ArrowDown;
        case GLFW_KEY_LEFT:
            return Key::ArrowLeft;
        case GLFW_KEY_RIGHT:
            return Key::ArrowRight;
        case GLFW_KEY_UP:
            return Key::ArrowUp;
        case GLFW_KEY_ESCAPE:
            return Key::Escape;
        case GLFW_KEY_TAB:
            return Key::Tab;
        case GLFW_KEY_BACKSPACE:
            return Key::Backspace;
        case GLFW_KEY_ENTER:
        case GLFW_KEY_KP_ENTER:
            return Key::Enter;
        case GLFW_KEY_SPACE:
            return Key::Space;
        case GLFW_KEY_INSERT:
            return Key::Insert;
        case GLFW_KEY_DELETE:
            return Key::Delete;
        case GLFW_KEY_HOME:
            return Key::Home;
        case GLFW_KEY_END:
            return Key::End;
        case GLFW_KEY_PAGE_UP:
            return Key::PageUp;
        case GLFW_KEY_PAGE_DOWN:
            return Key::PageDown;
        case GLFW_KEY_MINUS:
            return Key::Minus;
        case GLFW_KEY_EQUAL:
            return Key::Equals;
        case GLFW_KEY_COMMA:
            return Key::Comma;
        case GLFW_KEY_PERIOD:
            return Key::Period;
        case GLFW_KEY_SLASH:
            return Key::Slash;
        case GLFW_KEY_BACKSLASH:
            return Key::Backslash;
        case GLFW_KEY_SEMICOLON:
            return Key::Semicolon;
        case GLFW_KEY_APOSTROPHE:
            return Key::Quote;
        case GLFW_KEY_LEFT_BRACKET:
            return Key::OpenBracket;
        case GLFW_KEY_RIGHT_BRACKET:
            return Key::CloseBracket;
        case GLFW_KEY_GRAVE_ACCENT:
            return Key::Backtick;
        default:
            return Key::None;
    }
}

// Uploads rows of the font atlas that glyphs were added to, from the RGBA copy the renderer's
// texture was made from; the texture keeps its name, so the frame's commands stay valid.
void upload_font_rows(FontTextureRows rows) {
    ImFontAtlas* fonts = ImGui::GetIO().Fonts;
    if (!fonts->TexPixelsRGBA32 || !fonts->TexID) return;
    const int begin = std::max(0, rows.begin);
    const int end = std::min(fonts->TexHeight, rows.end);
    if (end <= begin) return;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<intptr_t>(fonts->TexID)));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, begin, fonts->TexWidth, end - begin, GL_RGBA,
                    GL_UNSIGNED_BYTE,
                    fonts->TexPixelsRGBA32 + static_cast<size_t>(begin) * fonts->TexWidth);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

// A UTF-8 path text as a path: on Windows a narrow text would be read in the ANSI code page.
std::filesystem::path utf8_path(const std::string& text) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

Modifiers map_mods(int m) {
    Modifiers r;
    r.alt = m & GLFW_MOD_ALT;
    r.ctrl = m & GLFW_MOD_CONTROL;
    r.command = r.ctrl;
    r.shift = m & GLFW_MOD_SHIFT;
    return r;
}

}  // namespace

struct WindowHost::Impl {
    std::vector<Event> events;
    std::vector<DroppedFile> dropped;
    std::vector<DroppedFile> hovered;  // pushed for the next step
    bool close_requested = false;      // by the window manager, for the next step
    Modifiers mods;
    bool focused = true;
    std::vector<uint8_t> pixels;
    int pixels_w = 0, pixels_h = 0;
    double last_save = 0.0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    // Manual move or resize when no window manager answers.
    struct Drag {
        bool move = true;
        ResizeDirection dir = ResizeDirection::North;
        double cx = 0, cy = 0;  // cursor in screen coordinates at the start
        int wx = 0, wy = 0, ww = 0, wh = 0;
    };
    std::optional<Drag> drag;
    // Something arrived that the next frame must see (input, a resize, an expose); with
    // no repaint due either, the loop presents no frame.
    bool input_arrived = true;  // the first frame is always drawn
    // The last frame asked for the next one itself (FrameOutput::settling), or rebuilt the
    // font atlas: the next frame is due whatever the repaint handle says.
    bool settling = false;
    std::string memory_file;
    // Frames presented so far, and the rest state last published on the window (none yet).
    uint64_t presented = 0;
    std::optional<bool> published_rest;
    uint64_t published_events = 0;
    // GLFW's standard cursors by shape (GLFW_ARROW_CURSOR onwards), made on first use;
    // glfwTerminate destroys them with the window.
    GLFWcursor* cursors[6] = {};
    // The platform's side of the window (moves, resizes, corner cursors, drag-over, state).
    std::unique_ptr<native::NativeWindow> native;
    // Where the primary button went down, in screen coordinates, while it is held: moves and
    // resizes start from there, so the window stays where it was grabbed.
    std::optional<std::pair<int, int>> press_root;
    // The pointer as the last crossing or motion event placed it (window coordinates), until
    // the window moves: a button event is where the pointer was when it happened, not where
    // it is when it is read (a busy machine reads the press after the pointer moved on).
    std::optional<std::pair<double, double>> event_pointer;

    double now() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

namespace {
WindowHost::Impl* impl_of(GLFWwindow* w) {
    return static_cast<WindowHost::Impl*>(glfwGetWindowUserPointer(w));
}
}  // namespace

korvane::Result<std::unique_ptr<WindowHost>, std::string> WindowHost::open(const WindowOptions& o) {
    if (!glfwInit())
        return korvane::make_error(std::string("could not initialise GLFW (no display?)"));
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_DECORATED, o.decorated ? GLFW_TRUE : GLFW_FALSE);
    // WM_CLASS: the app id names both the instance and the class, so the desktop groups
    // the window under the application's own entry.
    glfwWindowHintString(GLFW_X11_CLASS_NAME, o.app_id.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, o.app_id.c_str());
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    GLFWwindow* win =
        glfwCreateWindow(static_cast<int>(o.inner_size.x), static_cast<int>(o.inner_size.y),
                         o.title.c_str(), nullptr, nullptr);
    if (!win) {
        glfwTerminate();
        return korvane::make_error(
            std::string("could not create the window or its OpenGL context"));
    }
    std::unique_ptr<WindowHost> host(new WindowHost());
    host->window_ = win;
    host->options_ = o;
    host->impl_ = std::make_unique<Impl>();
    glfwSetWindowUserPointer(win, host->impl_.get());
    glfwMakeContextCurrent(win);
    glfwSwapInterval(1);
    glfwSetWindowSizeLimits(win, static_cast<int>(o.min_inner_size.x),
                            static_cast<int>(o.min_inner_size.y), GLFW_DONT_CARE, GLFW_DONT_CARE);
    if (o.centered) {
        if (GLFWmonitor* mon = glfwGetPrimaryMonitor()) {
            if (const GLFWvidmode* mode = glfwGetVideoMode(mon)) {
                int mx = 0, my = 0;
                glfwGetMonitorPos(mon, &mx, &my);
                glfwSetWindowPos(win, mx + (mode->width - static_cast<int>(o.inner_size.x)) / 2,
                                 my + (mode->height - static_cast<int>(o.inner_size.y)) / 2);
            }
        }
    }
    if (o.icon && o.icon->width > 0 && o.icon->height > 0 &&
        o.icon->rgba.size() == static_cast<size_t>(o.icon->width) * o.icon->height * 4) {
        GLFWimage img{o.icon->width, o.icon->height,
                      const_cast<unsigned char*>(o.icon->rgba.data())};
        glfwSetWindowIcon(win, 1, &img);
    }
    if (o.dithering)
        glEnable(GL_DITHER);
    else
        glDisable(GL_DITHER);

    glfwSetKeyCallback(win, [](GLFWwindow* w, int key, int, int action, int mods) {
        Key k = map_glfw_key(key);
        auto* m = impl_of(w);
        m->input_arrived = true;
        m->mods = map_mods(mods);
        if (k == Key::None) return;
        m->events.push_back(KeyEvent{k, action != GLFW_RELEASE, action == GLFW_REPEAT, m->mods});
    });
    glfwSetCharCallback(win, [](GLFWwindow* w, unsigned int c) {
        char buf[5] = {};
        ImTextCharToUtf8(buf, c);
        impl_of(w)->events.push_back(TextEvent{buf});
        impl_of(w)->input_arrived = true;
    });
    glfwSetCursorPosCallback(win, [](GLFWwindow* w, double x, double y) {
        impl_of(w)->event_pointer = std::make_pair(x, y);
        impl_of(w)->events.push_back(
            PointerMovedEvent{{static_cast<float>(x), static_cast<float>(y)}});
        impl_of(w)->input_arrived = true;
    });
    glfwSetWindowPosCallback(win,
                             [](GLFWwindow* w, int, int) { impl_of(w)->event_pointer.reset(); });
    glfwSetCursorEnterCallback(win, [](GLFWwindow* w, int entered) {
        if (!entered) impl_of(w)->events.push_back(PointerGoneEvent{});
        impl_of(w)->input_arrived = true;
    });
    glfwSetMouseButtonCallback(win, [](GLFWwindow* w, int button, int action, int mods) {
        if (button > 2) return;
        double x = 0, y = 0;
        auto* m = impl_of(w);
        if (m->event_pointer) {
            x = m->event_pointer->first;
            y = m->event_pointer->second;
        } else {
            glfwGetCursorPos(w, &x, &y);
        }
        PointerButton b = button == 0   ? PointerButton::Primary
                          : button == 1 ? PointerButton::Secondary
                                        : PointerButton::Middle;
        m->input_arrived = true;
        if (action == GLFW_RELEASE && button == 0) {
            m->drag.reset();
            m->press_root.reset();
        }
        if (action == GLFW_PRESS && button == 0) {
            int wx = 0, wy = 0;
            glfwGetWindowPos(w, &wx, &wy);
            m->press_root = std::make_pair(wx + static_cast<int>(x), wy + static_cast<int>(y));
        }
        m->events.push_back(PointerButtonEvent{{static_cast<float>(x), static_cast<float>(y)},
                                               b,
                                               action == GLFW_PRESS,
                                               map_mods(mods)});
    });
    glfwSetScrollCallback(win, [](GLFWwindow* w, double dx, double dy) {
        impl_of(w)->events.push_back(
            WheelEvent{{static_cast<float>(dx * 50.0), static_cast<float>(dy * 50.0)}, {}});
        impl_of(w)->input_arrived = true;
    });
    glfwSetWindowFocusCallback(win, [](GLFWwindow* w, int f) {
        impl_of(w)->focused = f;
        impl_of(w)->events.push_back(FocusEvent{f != 0});
        impl_of(w)->input_arrived = true;
    });
    glfwSetDropCallback(win, [](GLFWwindow* w, int n, const char** paths) {
        for (int i = 0; i < n; ++i)
            impl_of(w)->dropped.push_back(DroppedFile{paths[i]});
        impl_of(w)->input_arrived = true;
    });
    if (o.close_requests_to_app) {
        glfwSetWindowCloseCallback(win, [](GLFWwindow* w) {
            glfwSetWindowShouldClose(w, GLFW_FALSE);
            impl_of(w)->close_requested = true;
            impl_of(w)->input_arrived = true;
        });
    }
    // A new size, an exposed or restored window: its content must be drawn again.
    glfwSetFramebufferSizeCallback(
        win, [](GLFWwindow* w, int, int) { impl_of(w)->input_arrived = true; });
    glfwSetWindowRefreshCallback(win, [](GLFWwindow* w) { impl_of(w)->input_arrived = true; });
    glfwSetWindowIconifyCallback(win, [](GLFWwindow* w, int) { impl_of(w)->input_arrived = true; });
    glfwSetWindowMaximizeCallback(win,
                                  [](GLFWwindow* w, int) { impl_of(w)->input_arrived = true; });

    host->ctx_ = std::make_unique<Context>();
    host->ctx_->set_repaint_waker([] { glfwPostEmptyEvent(); });
    ImGui::SetCurrentContext(host->ctx_->imgui());
    ImGuiIO& io = ImGui::GetIO();
    io.ClipboardUserData = win;
    io.SetClipboardTextFn = [](void* ud, const char* text) {
        glfwSetClipboardString(static_cast<GLFWwindow*>(ud), text);
    };
    io.GetClipboardTextFn = [](void* ud) {
        return glfwGetClipboardString(static_cast<GLFWwindow*>(ud));
    };
    ImGui_ImplOpenGL3_Init("#version 130");

    std::string dir = o.persistence_dir ? *o.persistence_dir : default_persistence_dir(o.app_id);
    if (!dir.empty()) {
        host->impl_->memory_file = dir + "/ui-memory.ini";
        std::ifstream in(utf8_path(host->impl_->memory_file), std::ios::binary);
        if (in) {
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            host->ctx_->load_settings_text(text);
        }
    }
    host->impl_->native = std::make_unique<native::NativeWindow>(win);
    if (o.visible) glfwShowWindow(win);
    return host;
}

WindowHost::~WindowHost() {
    if (!window_) return;
    // Threads that outlive the window (the worker, a capture, a dialog) may still ask for a
    // repaint: from here on that touches nothing of GLFW.
    ctx_->set_repaint_waker(nullptr);
    save_ui_memory();
    impl_->native.reset();
    glfwMakeContextCurrent(window_);
    ImGui::SetCurrentContext(ctx_->imgui());
    ImGui_ImplOpenGL3_Shutdown();
    ctx_.reset();
    glfwDestroyWindow(window_);
    glfwTerminate();
}

WindowFrame WindowHost::frame() {
    WindowFrame f;
    f.host = this;
    f.native_window = impl_->native->handle();
    f.native_display = impl_->native->display();
    return f;
}

bool WindowHost::should_close() const {
    return glfwWindowShouldClose(window_);
}

bool WindowHost::frame_due() const {
    if (impl_->input_arrived || impl_->drag || impl_->settling || impl_->native->drag_pending())
        return true;
    const auto due = ctx_->repaint_due_in(0.0);
    return due && *due <= 0.0;
}

void WindowHost::save_ui_memory() {
    if (impl_->memory_file.empty()) return;
    std::string text = ctx_->save_settings_text();
    std::filesystem::path file = utf8_path(impl_->memory_file);
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::filesystem::path tmp = file;
    tmp += ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out << text;
        if (!out.flush()) return;
    }
    std::filesystem::rename(tmp, file, ec);
    if (ec) std::filesystem::remove(tmp, ec);
}

void WindowHost::publish_rest(bool at_rest, bool presented) {
    const uint64_t events = impl_->native->input_events();
    if (impl_->published_rest == at_rest && !presented && impl_->published_events == events) return;
    impl_->published_rest = at_rest;
    impl_->published_events = events;
    impl_->native->publish_frame_state(impl_->presented, at_rest, events);
}

void WindowHost::wait(double max_wait) {
    // Events left, or a drag's change to take in, wait for no new ones.
    if (impl_->settling || !impl_->events.empty() || impl_->native->drag_pending()) {
        glfwPollEvents();
        return;
    }
    auto due = ctx_->repaint_due_in(0.0);
    // At rest: the last frame is presented and nothing will ask for another by itself (no
    // event read and still queued either: the wait below hands those to GLFW at once).
    if (!due && !impl_->input_arrived && !impl_->drag && !ctx_->work_in_flight() &&
        !impl_->native->input_queued())
        publish_rest(true);
    double t = due ? std::min(*due, max_wait) : max_wait;
    if (t <= 0.0)
        glfwPollEvents();
    else
        glfwWaitEventsTimeout(t);
}

void WindowHost::push_events(std::vector<Event> events) {
    for (Event& e : events)
        impl_->events.push_back(std::move(e));
}

void WindowHost::push_dropped_files(std::vector<DroppedFile> files) {
    for (DroppedFile& f : files)
        impl_->dropped.push_back(std::move(f));
}

void WindowHost::push_hovered_files(std::vector<DroppedFile> files) {
    for (DroppedFile& f : files)
        impl_->hovered.push_back(std::move(f));
}

FrameOutput WindowHost::step(const std::function<void(Ui&)>& run_ui,
                             const std::array<float, 4>& clear) {
    glfwPollEvents();
    glfwMakeContextCurrent(window_);
    auto& m = *impl_;
    publish_rest(false);  // a frame is being made
    m.native->pump();
    // Manual move or resize in progress (no window manager).
    if (m.drag) {
        double x = 0, y = 0;
        int wx = 0, wy = 0;
        glfwGetCursorPos(window_, &x, &y);
        glfwGetWindowPos(window_, &wx, &wy);
        double sx = wx + x, sy = wy + y;
        int dx = static_cast<int>(sx - m.drag->cx), dy = static_cast<int>(sy - m.drag->cy);
        if (m.drag->move) {
            glfwSetWindowPos(window_, m.drag->wx + dx, m.drag->wy + dy);
        } else {
            int nx = m.drag->wx, ny = m.drag->wy, nw = m.drag->ww, nh = m.drag->wh;
            ResizeDirection d = m.drag->dir;
            bool west = d == ResizeDirection::West || d == ResizeDirection::NorthWest ||
                        d == ResizeDirection::SouthWest;
            bool east = d == ResizeDirection::East || d == ResizeDirection::NorthEast ||
                        d == ResizeDirection::SouthEast;
            bool north = d == ResizeDirection::North || d == ResizeDirection::NorthWest ||
                         d == ResizeDirection::NorthEast;
            bool south = d == ResizeDirection::South || d == ResizeDirection::SouthWest ||
                         d == ResizeDirection::SouthEast;
            if (east) nw += dx;
            if (south) nh += dy;
            if (west) nw -= dx;
            if (north) nh -= dy;
            nw = std::max(nw, static_cast<int>(options_.min_inner_size.x));
            nh = std::max(nh, static_cast<int>(options_.min_inner_size.y));
            // The edge opposite the one dragged stays where it was, also at the minimum size.
            if (west) nx = m.drag->wx + m.drag->ww - nw;
            if (north) ny = m.drag->wy + m.drag->wh - nh;
            glfwSetWindowPos(window_, nx, ny);
            glfwSetWindowSize(window_, nw, nh);
        }
    }
    int w = 0, h = 0, fw = 0, fh = 0;
    glfwGetWindowSize(window_, &w, &h);
    glfwGetFramebufferSize(window_, &fw, &fh);
    RawInput in;
    in.screen_rect = Rect({0, 0}, {static_cast<float>(w), static_cast<float>(h)});
    in.pixels_per_point = w > 0 ? static_cast<float>(fw) / static_cast<float>(w) : 1.0f;
    in.time = m.now();
    // Typed text and a Ctrl shortcut that came within one frame go into frames of their own.
    const std::size_t taken = detail::events_for_one_frame(m.events);
    if (taken < m.events.size()) {
        in.modifiers = detail::modifiers_after(m.events, taken);
        const auto end = m.events.begin() + static_cast<std::ptrdiff_t>(taken);
        in.events.assign(std::make_move_iterator(m.events.begin()), std::make_move_iterator(end));
        m.events.erase(m.events.begin(), end);
    } else {
        in.modifiers = m.mods;
        in.events = std::move(m.events);
        m.events.clear();
    }
    in.dropped_files = std::move(m.dropped);
    m.dropped.clear();
    for (DroppedFile& f : m.native->take_dropped())
        in.dropped_files.push_back(std::move(f));
    in.close_requested = std::exchange(m.close_requested, false);
    in.hovered_files = m.native->hovered();
    for (DroppedFile& f : m.hovered)
        in.hovered_files.push_back(std::move(f));
    m.hovered.clear();
    m.input_arrived = !m.events.empty();  // events left for the next frame
    in.viewport.focused = m.focused;
    in.viewport.maximized = glfwGetWindowAttrib(window_, GLFW_MAXIMIZED) != 0;
    in.viewport.minimized = glfwGetWindowAttrib(window_, GLFW_ICONIFIED) != 0;
    in.viewport.fullscreen = glfwGetWindowMonitor(window_) != nullptr;
    in.viewport.inner_rect = in.screen_rect;
    in.system_theme = options_.theme_provider ? options_.theme_provider() : read_system_theme();

    ImGui::SetCurrentContext(ctx_->imgui());
    ImGui_ImplOpenGL3_NewFrame();
    FrameOutput out = ctx_->run(in, run_ui);
    m.settling = out.settling || out.fonts_changed;
    if (out.fonts_changed) {
        // The pass drew with the old texture's name; the new texture may get another one, and
        // a deleted name samples as opaque black: the commands are pointed at the new one.
        const ImTextureID old_texture = ImGui::GetIO().Fonts->TexID;
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
        const ImTextureID new_texture = ImGui::GetIO().Fonts->TexID;
        if (ImDrawData* data = ctx_->draw_data(); data && new_texture != old_texture) {
            for (int i = 0; i < data->CmdListsCount; ++i)
                for (ImDrawCmd& cmd : data->CmdLists[i]->CmdBuffer)
                    if (cmd.TextureId == old_texture) cmd.TextureId = new_texture;
        }
    } else if (!out.font_rows_added.empty()) {
        upload_font_rows(out.font_rows_added);
    }
    glViewport(0, 0, fw, fh);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ctx_->draw_data());
    if (options_.read_back_pixels) {
        m.pixels.resize(static_cast<size_t>(fw) * fh * 4);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, fw, fh, GL_RGBA, GL_UNSIGNED_BYTE, m.pixels.data());
        m.pixels_w = fw;
        m.pixels_h = fh;
    }
    glfwSwapBuffers(window_);
    ++m.presented;
    publish_rest(false, true);
    execute(out);
    double interval = 30.0;
    if (in.time - m.last_save >= interval) {
        m.last_save = in.time;
        if (ctx_->memory().persisted_dirty()) save_ui_memory();
    }
    return out;
}

WindowHost::Geometry WindowHost::geometry() const {
    Geometry g;
    glfwGetWindowPos(window_, &g.x, &g.y);
    glfwGetWindowSize(window_, &g.width, &g.height);
    return g;
}

std::vector<uint8_t> WindowHost::read_pixels(int* width, int* height) const {
    *width = impl_->pixels_w;
    *height = impl_->pixels_h;
    return impl_->pixels;
}

void WindowHost::execute(const FrameOutput& out) {
    if (out.copied_text) glfwSetClipboardString(window_, out.copied_text->c_str());
    GLFWcursor** cursors = impl_->cursors;
    int shape = GLFW_ARROW_CURSOR;
    switch (out.cursor_icon) {
        case CursorIcon::PointingHand:
            shape = GLFW_HAND_CURSOR;
            break;
        case CursorIcon::Text:
            shape = GLFW_IBEAM_CURSOR;
            break;
        case CursorIcon::ResizeHorizontal:
            shape = GLFW_HRESIZE_CURSOR;
            break;
        case CursorIcon::ResizeVertical:
            shape = GLFW_VRESIZE_CURSOR;
            break;
        case CursorIcon::ResizeNwSe:
        case CursorIcon::ResizeNeSw:
            shape = 0;
            break;
        case CursorIcon::Crosshair:
        case CursorIcon::Move:
            shape = GLFW_CROSSHAIR_CURSOR;
            break;
        default:
            break;
    }
    if (shape == 0) {
        // The corner of the diagonal nearest to the pointer.
        double x = 0, y = 0;
        int w = 0, h = 0;
        glfwGetCursorPos(window_, &x, &y);
        glfwGetWindowSize(window_, &w, &h);
        impl_->native->show_diagonal_cursor(out.cursor_icon, y < h * 0.5);
    }
    int slot = shape - GLFW_ARROW_CURSOR;
    if (shape != 0 && slot >= 0 && slot < 6) {
        if (!cursors[slot]) cursors[slot] = glfwCreateStandardCursor(shape);
        glfwSetCursor(window_, cursors[slot]);
    }
    for (const auto& c : out.commands) {
        switch (c.kind) {
            case ViewportCommand::Kind::Close:
                glfwSetWindowShouldClose(window_, GLFW_TRUE);
                break;
            case ViewportCommand::Kind::Minimized:
                if (c.flag)
                    glfwIconifyWindow(window_);
                else
                    glfwRestoreWindow(window_);
                break;
            case ViewportCommand::Kind::Maximized:
                if (c.flag)
                    glfwMaximizeWindow(window_);
                else
                    glfwRestoreWindow(window_);
                break;
            case ViewportCommand::Kind::Focus:
                glfwFocusWindow(window_);
                break;
            case ViewportCommand::Kind::Title:
                glfwSetWindowTitle(window_, c.text.c_str());
                break;
            case ViewportCommand::Kind::StartDrag:
            case ViewportCommand::Kind::BeginResize: {
                const bool move = c.kind == ViewportCommand::Kind::StartDrag;
                double x = 0, y = 0;
                int wx = 0, wy = 0;
                glfwGetCursorPos(window_, &x, &y);
                glfwGetWindowPos(window_, &wx, &wy);
                const std::pair<int, int> from = impl_->press_root.value_or(
                    std::make_pair(wx + static_cast<int>(x), wy + static_cast<int>(y)));
                if (impl_->native->begin_move_resize(move, c.direction, from.first, from.second)) {
                    // The window manager holds the pointer now and gets the release: the
                    // widgets see it at once, so nothing stays pressed.
                    impl_->press_root.reset();
                    impl_->events.push_back(
                        PointerButtonEvent{{static_cast<float>(x), static_cast<float>(y)},
                                           PointerButton::Primary,
                                           false,
                                           impl_->mods});
                    break;
                }
                // No window manager: the host moves or resizes the window itself while the
                // button is held (step).
                Impl::Drag d;
                d.move = move;
                d.dir = c.direction;
                d.wx = wx;
                d.wy = wy;
                glfwGetWindowSize(window_, &d.ww, &d.wh);
                d.cx = from.first;
                d.cy = from.second;
                impl_->drag = d;
                break;
            }
        }
    }
}

korvane::Result<bool, std::string> run_window(const WindowOptions& options,
                                              const AppCreator& creator) {
    auto opened = WindowHost::open(options);
    if (!opened) return korvane::make_error(opened.error());
    std::unique_ptr<WindowHost> host = std::move(opened.value());
    CreationContext cc{host->ctx(), host->frame()};
    auto app = creator(cc);
    if (!app) return korvane::make_error(app.error());
    std::unique_ptr<ShellApplication> a = std::move(app.value());
    double last_save = 0.0;
    double start = glfwGetTime();
    while (!host->should_close()) {
        // Idle, the window presents nothing: a frame needs input or a repaint that is due.
        if (host->frame_due()) {
            WindowFrame f = host->frame();
            host->step([&](Ui& ui) { a->update(ui, f); }, a->clear_color());
        }
        double now = glfwGetTime() - start;
        if (now - last_save >= a->auto_save_interval()) {
            last_save = now;
            a->save();
            if (a->persist_ui_memory()) host->save_ui_memory();
        }
        if (host->should_close()) break;
        host->wait(a->auto_save_interval());
    }
    a->save();
    a->on_exit();
    a.reset();
    return true;  // the host saves the UI memory as it closes
}

}  // namespace quarn
