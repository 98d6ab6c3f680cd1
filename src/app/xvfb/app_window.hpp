// The real application in a real window, in the test's own process, for end-to-end tests
// under an X server (run.sh starts Xvfb):
//
//     AppWindowOptions options;                    // fresh HOME, XDG folders and PATH
//     options.settings_json = R"({...})";          // the settings file before the start
//     auto opened = AppWindow::open(options);      // error text: no display
//     AppWindow& w = **opened;
//     w.step(3);                                   // three frames of the real shell
//     w.click_label("Open");                       // found through the accessibility nodes
//     w.answer_file_dialog(capture);               // what the fake zenity answers next
//     w.step_until([&] { return w.app().session_workspace.session_path.has_value(); });
//     w.save_png("korvane-e2e-loaded.png");        // into the current (build) folder
//
// The window is created with the options of the program (1380 x 860, no system frame) and
// reads back its pixels after each frame. The application object is the program's, with the
// window's shell; file dialogs run `zenity` from a private folder that comes first on PATH:
// a stand-in that answers with what answer_dialog wrote last. The system theme is what the
// options say (no answer: the host's provider answers nothing). Input is queued into the
// host's next frame; widgets are found by their accessible label in the last pass.
//
// One AppWindow at a time: it changes the process environment (HOME, XDG_DATA_HOME,
// XDG_CONFIG_HOME, PATH) while it lives and puts it back when it goes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/app.hpp"
#include "base/result.hpp"
#include "quarn/context.hpp"
#include "quarn/host.hpp"
#include "quarn/testing/png.hpp"

namespace korvane::testing {

// A folder that stands in for the user's home, data and config folders, with a private
// folder of tools (the fake `zenity`) for PATH.
struct TempHome {
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    std::filesystem::path root;
    std::filesystem::path data() const { return root / "data"; }
    std::filesystem::path config() const { return root / "config"; }
    std::filesystem::path tools() const { return root / "tools"; }
    std::filesystem::path settings_file() const {
        return data() / "ostrel-software" / "korvane" / "settings.json";
    }
    // HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and PATH (the tools first, then /usr/bin:/bin),
    // with the display and sanitizer settings of the run passed on.
    std::vector<std::string> environment() const;
};

struct AppWindowOptions {
    // The command line's capture (loaded in the background once the window runs).
    std::optional<std::filesystem::path> capture;
    // Written as the settings file before the application starts.
    std::optional<std::string> settings_json;
    // What the host's theme provider answers (none: no answer).
    std::optional<quarn::ThemePreference> system_theme;
    // The application's services; without a shell view the window's real shell draws, and
    // without a dialog facility the system's runs (the fake zenity on PATH).
    AppServices services;
    // Off: no shell at all (the application draws nothing; only the clear colour shows).
    bool shell = true;
};

class AppWindow {
  public:
    // The window with the application; the error text when there is no display or the
    // application cannot be built.
    static Result<std::unique_ptr<AppWindow>, std::string> open(AppWindowOptions options = {});
    // The application goes first, then the window; the environment is put back.
    ~AppWindow();
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    AnalyzerApp& app() { return *app_; }
    quarn::WindowHost& host() { return *host_; }
    quarn::Context& ctx() { return host_->ctx(); }
    const TempHome& home() const { return *home_; }
    // Closes the application and the window early (a save under way outlives them).
    void close();

    // ---- frames ---------------------------------------------------------------------------
    // Runs one frame of the application with the queued input and presents it.
    const quarn::FrameOutput& step();
    void step(int frames);
    // Runs frames, waiting for the window's events between them (a worker's reply, a
    // dialog's end), until `done` holds; false when `patience` ran out first.
    bool step_until(const std::function<bool()>& done,
                    std::chrono::milliseconds patience = std::chrono::seconds(60));
    // Runs frames for `duration` of wall time (animations, such as a dialog's opening, run on
    // the host's clock) and at least three frames (a slow first frame, such as one that bakes
    // new glyphs, can take longer than `duration`), waiting for the window's events between
    // them.
    void run_for(std::chrono::milliseconds duration);
    const quarn::FrameOutput& last_output() const { return last_; }
    // The text the application last put on the clipboard (the host sets it from the frame's
    // output).
    const std::optional<std::string>& clipboard() const { return clipboard_; }

    // ---- input, queued into the next frame ----------------------------------------------------
    void push(std::vector<quarn::Event> events);
    void move_to(quarn::Vec2 pos);
    void press(quarn::Vec2 pos, quarn::PointerButton button = quarn::PointerButton::Primary,
               quarn::Modifiers modifiers = {});
    void release(quarn::Vec2 pos, quarn::PointerButton button = quarn::PointerButton::Primary,
                 quarn::Modifiers modifiers = {});
    // A press and release of `key` in the next frame.
    void tap_key(quarn::Key key, quarn::Modifiers modifiers = {});
    void type_text(std::string text);
    void wheel(quarn::Vec2 pos, quarn::Vec2 delta, quarn::Modifiers modifiers = {});
    void drop_files(const std::vector<std::filesystem::path>& paths);
    // Files dragged over the window in the next frame only (as a drag in progress reports).
    void hover_files(const std::vector<std::filesystem::path>& paths);

    // ---- input with its frames ----------------------------------------------------------------
    // Moves there (one frame), presses (one frame) and releases (one frame).
    void click(quarn::Vec2 pos, quarn::PointerButton button = quarn::PointerButton::Primary,
               quarn::Modifiers modifiers = {});
    void double_click(quarn::Vec2 pos);
    // Clicks the centre of the last widget labelled `label` in the last pass (the one drawn
    // last, on top: a dialog's button before the same button behind it); false (and no
    // frame) when there is none.
    bool click_label(std::string_view label,
                     quarn::PointerButton button = quarn::PointerButton::Primary);

    // ---- widgets of the last pass -------------------------------------------------------------
    // The accessibility nodes of the last pass (each with its label, state and rectangle).
    const std::vector<quarn::AccessNode>& nodes() const;
    std::vector<std::string> labels() const;
    const quarn::AccessNode* find(std::string_view label) const;
    // The last node labelled `label` (drawn last, on top).
    const quarn::AccessNode* find_last(std::string_view label) const;
    // The first node whose label starts with `prefix`.
    const quarn::AccessNode* find_prefix(std::string_view prefix) const;
    std::optional<quarn::Rect> rect_of(std::string_view label) const;

    // ---- the fake file dialog ---------------------------------------------------------------
    // What the next dialog run answers: the first line "exit <status>", "signal" or "wait",
    // the rest printed as it stands.
    void answer_dialog(std::string_view answer);
    void answer_file_dialog(const std::filesystem::path& path);  // picks `path`
    void cancel_dialog();                                        // exit 1
    // The last dialog run's arguments, each followed by a NUL byte ("" when none ran).
    std::string dialog_arguments() const;

    // ---- pixels of the last frame -------------------------------------------------------------
    // The last frame as the screen shows it (top row first, alpha opaque).
    quarn::testing::Image screenshot() const;
    // Writes the last frame as a PNG into the current folder (the build folder under ctest)
    // and gives its path; empty when it could not be written.
    std::filesystem::path save_png(std::string_view file_name) const;
    std::array<std::uint8_t, 3> pixel(int x, int y) const;

  private:
    AppWindow() = default;
    std::unique_ptr<TempHome> home_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
    std::unique_ptr<quarn::WindowHost> host_;
    std::unique_ptr<quarn::ShellApplication> owned_;
    AnalyzerApp* app_ = nullptr;
    quarn::FrameOutput last_;
    std::optional<std::string> clipboard_;
};

// A GoogleTest fixture with a window opened in SetUp from options() (skipped without a
// display).
class AppWindowTest : public ::testing::Test {
  protected:
    virtual AppWindowOptions options() { return {}; }
    void SetUp() override;
    void TearDown() override { window.reset(); }
    AppWindow& w() { return *window; }
    std::unique_ptr<AppWindow> window;
};

// 0xRRGGBB of a pixel, for comparisons that print readably.
inline unsigned rgb(const std::array<std::uint8_t, 3>& p) {
    return (unsigned{p[0]} << 16) | (unsigned{p[1]} << 8) | p[2];
}

}  // namespace korvane::testing
