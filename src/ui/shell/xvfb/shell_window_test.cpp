// The shell in a real window under Xvfb: the dark and the light palette and the Chinese
// labels, each left as a PNG in the build folder, with the background colour read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/core/app.hpp"
#include "app/core/product_catalog.hpp"
#include "domain/examples.hpp"
#include "domain/workspace.hpp"
#include "domain/workspace_ops.hpp"
#include "quarn/fonts/fonts.hpp"
#include "quarn/host.hpp"
#include "quarn/i18n/language.hpp"
#include "quarn/testing/png.hpp"
#include "ui/shell/help_dialogs.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/status.hpp"

namespace korvane {
namespace {

using namespace korvane::shell;

namespace fs = std::filesystem;

// Googletest builds a new fixture for each test, so every test opens its own window and starts
// from a fresh session and draft. Tests change `app` and `draft` first and then call `shoot`,
// which draws them.
class ShellWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so machines without a display
        // report a skip, not a failure, and no body meets a null `host`.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        quarn::WindowOptions options;
        options.title = "Korvane";
        options.app_id = "korvane-shell-test";
        // `shoot` depends on this, as it reads the drawn frame back from the window.
        options.read_back_pixels = true;
        options.persistence_dir = std::string();
        // Reports no preference, so the palette in the pictures does not follow the desktop the
        // test happens to run on.
        options.theme_provider = [] { return std::optional<quarn::ThemePreference>(); };
        auto opened = quarn::WindowHost::open(options);
        if (!opened) GTEST_SKIP() << opened.error();
        host = std::move(opened.value());
        install_product_fonts(host->ctx());
        // Supplies the glyphs for the Chinese labels, which would otherwise depend on what the
        // product fonts cover.
        quarn::install_cjk_fallback(host->ctx());
        app.session_workspace = new_live_workspace();
        app.session_workspace.title = "lab-hid-keyboard-jitter";
        app.session_workspace.dirty = true;
    }

    // Frames of the shell; the screenshot of the last one.
    quarn::testing::Image shoot(const std::string& name, int frames = 4) {
        // More than one frame because dialogs are measured before they are shown; the tests that
        // open one ask for 6 instead of 4.
        for (int i = 0; i < frames; ++i) {
            host->step([&](quarn::Ui& ui) {
                // Read again in each frame, so a language stored after SetUp reaches both the
                // labels and the status text.
                const quarn::LanguageCode language = quarn::active_language(ui.ctx());
                ShellFrameContext frame{
                    app.session_workspace, build_status_text(language, app.session_workspace),
                    format_status_stats(app.session_workspace), kNoticesText, std::nullopt};
                draw_shell_frame(ui, frame, draft);
            });
        }
        int width = 0, height = 0;
        const auto rows = host->read_pixels(&width, &height);
        quarn::testing::Image shot = quarn::testing::image_from_gl_rows(rows, width, height);
        // Bytes 3, 7, 11 and so on are the alpha values. They are made opaque so that the PNG
        // shows no see-through areas; the colours stay as read.
        for (std::size_t i = 3; i < shot.rgba.size(); i += 4)
            shot.rgba[i] = 255;
        // An expectation, not an assertion: a failed write marks the test as failed, but the
        // picture is still returned for the colour checks.
        EXPECT_TRUE(quarn::testing::write_png((fs::current_path() / name).string(), shot).ok());
        return shot;
    }
    // Packs a pixel as 0xRRGGBB and leaves alpha out: the bytes 244, 246, 249 give 0xF4F6F9.
    static std::uint32_t rgb_at(const quarn::testing::Image& shot, int x, int y) {
        const std::uint8_t* p = shot.pixel(x, y);
        return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }

    std::unique_ptr<quarn::WindowHost> host;
    AnalyzerApp app;
    ShellState draft;
};

// The example session is installed before the first frame. No theme is set, so this shows the
// default palette, and the width check holds the window's default size, since SetUp asks for none.
TEST_F(ShellWindow, DarkWorkbench) {
    draft.startup_visible = false;
    install_session(app.session_workspace, build_lab_session(LabCapture::HidKeyboardJitter),
                    ExampleSource{LabCapture::HidKeyboardJitter});
    const auto shot = shoot("korvane-shell-dark.png");
    ASSERT_EQ(shot.width, 1380);
}

// Theme and language travel separately: the theme is a setting of the session, the language is
// stored in the window's context. Both must be set before `shoot`.
TEST_F(ShellWindow, ChineseLightWorkbench) {
    draft.startup_visible = false;
    app.session_workspace.settings.theme = ThemeMode::Light;
    quarn::store_language_selection(host->ctx(), quarn::kSimplifiedChinese);
    const auto shot = shoot("korvane-shell-light-zh.png");
    // The point has to lie on bare background. If the layout ever puts text or a panel at (800,
    // 200), pick another point before doubting the palette.
    EXPECT_EQ(rgb_at(shot, 800, 200), 0xF4F6F9u);
}

// `startup_visible` keeps its default, and the screen must still be up after six frames with no
// input.
TEST_F(ShellWindow, StartupScreen) {
    RecentSession recent;
    recent.title = "keyboard";
    recent.path = "/home/lab/keyboard.pcapng";
    app.session_workspace.settings.recent_sessions = {recent};
    shoot("korvane-startup-dark.png", 6);
    EXPECT_TRUE(draft.startup_visible);
}

TEST_F(ShellWindow, TriggerDialog) {
    draft.startup_visible = false;
    // Must come before the two lines below: it fills the drafts from the session's trigger and
    // would overwrite the 250 and the enabled flag.
    load_trigger_drafts(app.session_workspace.trigger, draft);
    draft.trigger_limit = "250";
    draft.trigger_enabled = true;
    draft.dialog = ShellDialog::CaptureTrigger;
    shoot("korvane-trigger-dialog.png", 6);
    EXPECT_EQ(draft.dialog, ShellDialog::CaptureTrigger);
}

// Takes three pictures in one window, changing the session and the draft between them. Nothing
// about the layout is asserted; the long commands, title and path are there so that wrapping and
// cutting can be judged in the PNGs.
TEST_F(ShellWindow, LongTextsOfTheDialogs) {
    draft.startup_visible = false;
    draft.dialog = ShellDialog::Notices;
    shoot("korvane-notices-dialog.png", 6);
    app.session_workspace.environment.status = "not-loaded";
    app.session_workspace.environment.access_commands = {
        "sudo modprobe usbmon", "sudo setfacl -m u:$USER:r /dev/usbmon*",
        "echo usbmon | sudo tee /etc/modules-load.d/usbmon.conf",
        "echo 'SUBSYSTEM==\"usbmon\", TAG+=\"uaccess\"' | sudo tee "
        "/etc/udev/rules.d/70-usbmon.rules"};
    draft.dialog = ShellDialog::LinuxCaptureAccess;
    shoot("korvane-linux-access-dialog.png", 6);
    RecentSession recent;
    recent.title = "keyboard capture of the second bench with the long cable";
    recent.path = "/home/lab/captures/2026/bench-two/keyboard-with-the-long-cable-and-hub.pcapng";
    app.session_workspace.settings.recent_sessions = {recent};
    // The dialog is closed before the startup screen is shown, as `draft` still holds the one from
    // the picture before.
    draft.dialog = ShellDialog::None;
    draft.startup_visible = true;
    shoot("korvane-startup-long-recent.png", 6);
}

}  // namespace
}  // namespace korvane
