/*
 * Runs the application in a window inside the test process. Opening goes in a fixed order: a
 * temporary home, its variables put into the environment, the settings file, the window host, then
 * the application built on the host's context. The input helpers only queue events on the host; a
 * step runs the frame that hands them to the application and keeps the output. The label lookups
 * and pixel helpers read what the last frame left, so a test steps first and looks afterwards.
 * Teardown runs the other way round and ends with the environment restored and the home removed.
 */
#include "app_window.hpp"

#include <cstdlib>
#include <thread>

#include "app/core/window_app.hpp"
#include "app/window_mode.hpp"
#include "testsupport/paths.hpp"
#include "ui/shell/shell.hpp"

namespace korvane::testing {

namespace fs = std::filesystem;

TempHome::TempHome() : root(make_temp_dir("korvane-window")) {
    fs::create_directories(tools());
    // The copy takes the name zenity because the tools folder comes first on PATH, so a lookup of
    // that name finds it before /usr/bin.
    fs::copy_file(KORVANE_FAKE_DIALOG_TOOL, tools() / "zenity");
    // This replaces the copied mode with read, write and execute for the owner; without the
    // execute bit the tool could not be run.
    fs::permissions(tools() / "zenity", fs::perms::owner_all);
}

TempHome::~TempHome() {
    std::error_code ignored;
    // The overload with an error code does not throw, which matters in a destructor: an exception
    // leaving it would end the test process.
    fs::remove_all(root, ignored);
}

// The display and sanitizer variables are read at the time of the call and left out when unset, so
// a test that changes DISPLAY must do it before calling this.
std::vector<std::string> TempHome::environment() const {
    std::vector<std::string> env = {"HOME=" + root.string(), "XDG_DATA_HOME=" + data().string(),
                                    "XDG_CONFIG_HOME=" + config().string()};
    std::string path = "PATH=";
    path += tools().string();
    path += ":/usr/bin:/bin";
    env.push_back(path);
    // The display, and the sanitizer settings of the run (the window's GL driver keeps
    // allocations to the end that a leak check would report as the program's).
    for (const char* name : {"DISPLAY", "XAUTHORITY", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) {
            std::string entry = name;
            entry += '=';
            entry += value;
            env.push_back(entry);
        }
    return env;
}

// Each early return destroys w, and its destructor puts back the variables saved so far, so a
// failed open leaves the environment as it was.
Result<std::unique_ptr<AppWindow>, std::string> AppWindow::open(AppWindowOptions options) {
    std::unique_ptr<AppWindow> w(new AppWindow());
    w->home_ = std::make_unique<TempHome>();
    for (const std::string& entry : w->home_->environment()) {
        // Only the first equals sign splits, so a value may hold more of them:
        // "ASAN_OPTIONS=detect_leaks=0" gives the name ASAN_OPTIONS and the value detect_leaks=0.
        const auto eq = entry.find('=');
        const std::string name = entry.substr(0, eq);
        const char* value = std::getenv(name.c_str());
        // The old value is copied before setenv, which may invalidate the pointer from getenv. An
        // empty optional records that the variable was unset, which differs from set to an empty
        // text.
        w->saved_env_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        setenv(name.c_str(), entry.substr(eq + 1).c_str(), 1);
    }
    if (options.settings_json) {
        // A fresh home holds only the tools folder, so the folders above the settings file have to
        // be made first.
        fs::create_directories(w->home_->settings_file().parent_path());
        write_text(w->home_->settings_file(), *options.settings_json);
    }

    quarn::WindowOptions window = build_window_options(kAppIdSuffix, kWindowTitle);
    window.read_back_pixels = true;
    window.persistence_dir = std::string();
    const std::optional<quarn::ThemePreference> theme = options.system_theme;
    // The lambda holds its own copy of the theme, so the provider does not depend on options,
    // which ends with this call.
    window.theme_provider = [theme] { return theme; };
    auto opened = quarn::WindowHost::open(window);
    if (!opened) return make_error(opened.error());
    w->host_ = std::move(opened.value());
    // Switched on before the first step, since the lookups by label and click_label depend on the
    // accessibility nodes.
    w->ctx().accessibility().set_active(true);

    AppServices services = std::move(options.services);
    // A shell view given by the test wins over the real one; with shell off and none given, the
    // field stays empty.
    if (options.shell && !services.shell_view) services.shell_view = shell::make_shell_view();
    quarn::CreationContext creation{w->host_->ctx(), w->host_->frame()};
    auto app = create_analyzer_app(creation, options.capture, std::move(services));
    if (!app) return make_error(app.error());
    w->owned_ = std::move(app).value();
    // app_ is a typed view of the object that owned_ owns. The static_cast checks nothing at run
    // time, so create_analyzer_app has to return an AnalyzerApp.
    w->app_ = static_cast<AnalyzerApp*>(w->owned_.get());
    return w;
}

AppWindow::~AppWindow() {
    // The application and window go while the temporary environment is still in place. The home
    // folder outlasts this body: home_ is the first member declared, so it is destroyed last.
    close();
    for (const auto& [name, value] : saved_env_) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

void AppWindow::close() {
    // The application was built on the host's context and so must go before the host. A second
    // call finds empty pointers and does nothing, but frames, input and lookups need host_ and
    // must not follow.
    owned_.reset();
    app_ = nullptr;
    host_.reset();
}

// ---- frames -----------------------------------------------------------------------------------

const quarn::FrameOutput& AppWindow::step() {
    quarn::WindowFrame frame = host_->frame();
    // The returned reference is to last_, which the next step overwrites; copy what has to be
    // kept.
    last_ = host_->step([&](quarn::Ui& ui) { app_->update(ui, frame); }, app_->clear_color());
    // A frame that copies nothing leaves the earlier text in place, so it can still be read some
    // frames later.
    if (last_.copied_text) clipboard_ = last_.copied_text;
    return last_;
}

void AppWindow::step(int frames) {
    for (int i = 0; i < frames; ++i)
        step();
}

bool AppWindow::step_until(const std::function<bool()>& done, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // The condition is tested before the first frame, so one that already holds runs none. It is
    // also tested before the deadline, so a slow last frame that fulfils it still counts as
    // success.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        host_->wait(0.1);  // a waker or a due repaint ends it early
        step();
    }
    return true;
}

void AppWindow::run_for(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    // Both limits must be met: a duration of 0 ms still gives three frames, and if the first frame
    // alone outlasts the duration, two more follow.
    for (int frames = 0; frames < 3 || std::chrono::steady_clock::now() < end; ++frames) {
        host_->wait(0.02);
        step();
    }
}

// ---- input ------------------------------------------------------------------------------------

void AppWindow::push(std::vector<quarn::Event> events) {
    host_->push_events(std::move(events));
}

void AppWindow::move_to(quarn::Vec2 pos) {
    push({quarn::PointerMovedEvent{pos}});
}

void AppWindow::press(quarn::Vec2 pos, quarn::PointerButton button, quarn::Modifiers modifiers) {
    // The motion goes first in the same batch, so the pointer is at pos when the button goes down.
    push({quarn::PointerMovedEvent{pos}, quarn::PointerButtonEvent{pos, button, true, modifiers}});
}

void AppWindow::release(quarn::Vec2 pos, quarn::PointerButton button, quarn::Modifiers modifiers) {
    push({quarn::PointerButtonEvent{pos, button, false, modifiers}});
}

void AppWindow::tap_key(quarn::Key key, quarn::Modifiers modifiers) {
    push({quarn::KeyEvent{key, true, false, modifiers},
          quarn::KeyEvent{key, false, false, modifiers}});
}

void AppWindow::type_text(std::string text) {
    push({quarn::TextEvent{std::move(text)}});
}

void AppWindow::wheel(quarn::Vec2 pos, quarn::Vec2 delta, quarn::Modifiers modifiers) {
    // A wheel event carries no position; the motion before it decides which place is scrolled.
    push({quarn::PointerMovedEvent{pos}, quarn::WheelEvent{delta, modifiers}});
}

void AppWindow::drop_files(const std::vector<fs::path>& paths) {
    std::vector<quarn::DroppedFile> files;
    for (const fs::path& p : paths)
        files.push_back(quarn::DroppedFile{p.string()});
    host_->push_dropped_files(std::move(files));
}

void AppWindow::hover_files(const std::vector<fs::path>& paths) {
    std::vector<quarn::DroppedFile> files;
    for (const fs::path& p : paths)
        files.push_back(quarn::DroppedFile{p.string()});
    host_->push_hovered_files(std::move(files));
}

void AppWindow::click(quarn::Vec2 pos, quarn::PointerButton button, quarn::Modifiers modifiers) {
    // Hover, press and release each get a frame of their own, so the application sees them one
    // after another. Effects that take longer need further steps from the caller.
    move_to(pos);
    step();
    press(pos, button, modifiers);
    step();
    release(pos, button, modifiers);
    step();
}

void AppWindow::double_click(quarn::Vec2 pos) {
    // The second click skips the separate move frame, which makes five frames in all.
    click(pos);
    press(pos);
    step();
    release(pos);
    step();
}

bool AppWindow::click_label(std::string_view label, quarn::PointerButton button) {
    const quarn::AccessNode* node = find_last(label);
    if (!node) return false;
    // The centre is worked out before click runs its frames, and node is not used afterwards,
    // since those frames renew the nodes.
    click(node->rect.center(), button);
    return true;
}

// ---- widgets ----------------------------------------------------------------------------------

const std::vector<quarn::AccessNode>& AppWindow::nodes() const {
    // This is the context's own list, and the find functions return pointers into it, so use them
    // before the next step.
    return host_->ctx().accessibility().nodes();
}

std::vector<std::string> AppWindow::labels() const {
    std::vector<std::string> out;
    // Nodes without a label are skipped, so an index here need not match one in nodes(); repeated
    // labels stay.
    for (const quarn::AccessNode& n : nodes())
        if (n.info.label) out.push_back(*n.info.label);
    return out;
}

const quarn::AccessNode* AppWindow::find(std::string_view label) const {
    for (const quarn::AccessNode& n : nodes())
        if (n.info.label && *n.info.label == label) return &n;
    return nullptr;
}

const quarn::AccessNode* AppWindow::find_last(std::string_view label) const {
    const auto& all = nodes();
    // The walk goes backwards because later nodes are drawn on top.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->info.label && *it->info.label == label) return &*it;
    return nullptr;
}

const quarn::AccessNode* AppWindow::find_prefix(std::string_view prefix) const {
    for (const quarn::AccessNode& n : nodes())
        if (n.info.label && n.info.label->starts_with(prefix)) return &n;
    return nullptr;
}

std::optional<quarn::Rect> AppWindow::rect_of(std::string_view label) const {
    // This takes the first match, while click_label takes the last: with a repeated label the two
    // can mean different widgets.
    const quarn::AccessNode* n = find(label);
    if (!n) return std::nullopt;
    return n->rect;
}

// ---- the fake file dialog ---------------------------------------------------------------------

void AppWindow::answer_dialog(std::string_view answer) {
    write_text(home_->tools() / "answer.txt", answer);
}

void AppWindow::answer_file_dialog(const fs::path& path) {
    // For /tmp/a.pcap the answer is "exit 0", a line break, the path and a line break, which is
    // how zenity reports a chosen file.
    std::string answer = "exit 0\n";
    answer += path.string();
    answer += '\n';
    answer_dialog(answer);
}

void AppWindow::cancel_dialog() {
    answer_dialog("exit 1\n");
}

std::string AppWindow::dialog_arguments() const {
    const fs::path file = home_->tools() / "argv.txt";
    return fs::exists(file) ? read_text(file) : std::string();
}

// ---- pixels -----------------------------------------------------------------------------------

quarn::testing::Image AppWindow::screenshot() const {
    int width = 0, height = 0;
    const auto rows = host_->read_pixels(&width, &height);
    // OpenGL delivers the bottom row first; the image has the top row first, so y counts downwards
    // as in window coordinates.
    quarn::testing::Image shot = quarn::testing::image_from_gl_rows(rows, width, height);
    // The screen shows the colour without its alpha (a 24-bit visual): so does the image.
    for (std::size_t i = 3; i < shot.rgba.size(); i += 4)
        shot.rgba[i] = 255;
    return shot;
}

fs::path AppWindow::save_png(std::string_view file_name) const {
    const fs::path png = fs::current_path() / fs::path(file_name);
    // The empty path is the only sign of a failed write, so callers have to test for it.
    return quarn::testing::write_png(png.string(), screenshot()).ok() ? png : fs::path();
}

std::array<std::uint8_t, 3> AppWindow::pixel(int x, int y) const {
    const quarn::testing::Image shot = screenshot();
    // Outside the image the answer is black, so black alone does not prove that the point was
    // inside: in a window 1380 wide, x = 1380 is already out.
    if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) return {0, 0, 0};
    const std::uint8_t* p = shot.pixel(x, y);
    return {p[0], p[1], p[2]};
}

// ---- the GoogleTest fixture -------------------------------------------------------------------

void AppWindowTest::SetUp() {
    auto opened = AppWindow::open(options());
    // The skip returns from SetUp with window still null; GoogleTest then leaves out the test
    // body, so w() is not reached, and TearDown resets an empty pointer.
    if (!opened) GTEST_SKIP() << "no window: " << opened.error();
    window = std::move(opened).value();
}

}  // namespace korvane::testing
