// The window's shell end to end: the real application in a real window under an X server,
// driven by input queued into the host's frames and found by accessible label. The startup
// screen and the workbench behind it in both palettes, a capture opened from the Open tile
// through the file dialog and by a drop, the status bar's notice and the trigger dialog;
// every step leaves a screenshot in the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "app/core/product_catalog.hpp"
#include "app_window.hpp"
#include "quarn/i18n/language.hpp"
#include "testsupport/paths.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::AppWindow;
using testing::rgb;

constexpr unsigned kDarkBackground = 0x0D1014;
constexpr unsigned kLightBackground = 0xF4F6F9;

// A real capture of the shared folder; none when the folder is missing.
std::optional<fs::path> real_capture() {
    const auto dir = testing::captures_dir();
    if (!dir) return std::nullopt;
    const fs::path file = *dir / "stm32f103_hal_dual_cdc__usb.pcapng";
    if (!fs::exists(file)) return std::nullopt;
    return file;
}

// How many of the sampled pixels (every 5th in both directions) have the colour.
int pixels_of(const quarn::testing::Image& shot, unsigned colour) {
    int n = 0;
    for (int y = 0; y < shot.height; y += 5)
        for (int x = 0; x < shot.width; x += 5) {
            const std::uint8_t* p = shot.pixel(x, y);
            if (rgb({p[0], p[1], p[2]}) == colour) ++n;
        }
    return n;
}

std::string status_message(const AppWindow& w, std::string_view prefix) {
    const quarn::AccessNode* node = w.find_prefix(prefix);
    return node ? node->info.label.value_or("") : std::string();
}

class ShellEndToEnd : public testing::AppWindowTest {
  protected:
    // The first frames: the startup screen is measured, then shown.
    void start() {
        ASSERT_TRUE(w().step_until([&] { return w().find("Open Workbench") != nullptr; }))
            << "the startup screen never showed";
        w().run_for(std::chrono::milliseconds(600));  // its opening animation ends
    }
    // Escape hides the startup screen; it is gone once its closing animation ends.
    void dismiss_startup() {
        w().tap_key(quarn::Key::Escape);
        w().step();
        EXPECT_FALSE(w().app().shell.startup_visible);
        EXPECT_TRUE(w().step_until([&] { return w().find("Open Workbench") == nullptr; }));
        w().run_for(std::chrono::milliseconds(300));
    }
    // Waits until the capture is the session and its notice is in the status bar.
    void expect_loaded(const fs::path& capture) {
        auto& ws = w().app().session_workspace;
        ASSERT_TRUE(w().step_until([&] {
            return ws.session_path && ws.session_path->path == capture.string() &&
                   w().find_prefix("Capture loaded — ") != nullptr;
        })) << "the capture was never loaded";
        const std::string n = std::to_string(ws.transactions.size());
        EXPECT_GT(ws.transactions.size(), 0u);
        EXPECT_EQ(status_message(w(), "Capture loaded — "),
                  "Capture loaded — " + ws.title + " (" + n + " transactions)");
        EXPECT_TRUE(w().find(ws.title)) << "the title bar shows the session's title";
        EXPECT_FALSE(w().app().shell.startup_visible);
        EXPECT_FALSE(w().find("Open Workbench"));
    }
};

TEST_F(ShellEndToEnd, DarkStartupScreenThenTheWorkbenchBehindIt) {
    start();
    EXPECT_FALSE(w().save_png("korvane-e2e-startup-dark.png").empty());
    EXPECT_EQ(rgb(w().pixel(700, 400)), 0x1A2129u) << "the dialog's surface";
    for (const char* label : {"Start Live USB Capture", "Open Capture File", "Clear", "STM32 STALL",
                              "HID Keyboard", "CDC Serial", "MSC SCSI", "Open Workbench"})
        EXPECT_TRUE(w().find(label)) << label;
    dismiss_startup();
    EXPECT_FALSE(w().save_png("korvane-e2e-workbench-dark.png").empty());
    // The workbench's empty trace area shows the background.
    EXPECT_EQ(rgb(w().pixel(700, 400)), kDarkBackground);
    EXPECT_GT(pixels_of(w().screenshot(), kDarkBackground), 1000);
}

TEST_F(ShellEndToEnd, OpenTileLoadsTheCaptureChosenInTheFileDialog) {
    const auto capture = real_capture();
    if (!capture) GTEST_SKIP() << "no shared captures";
    start();
    w().answer_file_dialog(*capture);
    ASSERT_TRUE(w().click_label("Open Capture File"));
    expect_loaded(*capture);
    EXPECT_NE(w().dialog_arguments().find(std::string("--title=Open USB Capture") + '\0'),
              std::string::npos);
    w().run_for(std::chrono::milliseconds(300));  // texts first seen are drawn once baked
    EXPECT_FALSE(w().save_png("korvane-e2e-capture-loaded.png").empty());

    // A click on the status bar takes the notice away: the status tells what is open.
    const auto& ws = w().app().session_workspace;
    const auto status = w().rect_of(status_message(w(), "Capture loaded — "));
    ASSERT_TRUE(status);
    w().click(status->center());
    w().step(2);
    const std::string opened =
        "Opened: " + ws.title + " · " + std::to_string(ws.transactions.size()) + " tx";
    EXPECT_TRUE(w().find(opened)) << opened;
    EXPECT_FALSE(ws.last_notice);
}

TEST_F(ShellEndToEnd, ADroppedCaptureOpensTheSameWay) {
    const auto capture = real_capture();
    if (!capture) GTEST_SKIP() << "no shared captures";
    start();
    w().drop_files({*capture});
    w().step();
    expect_loaded(*capture);
    w().run_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(w().save_png("korvane-e2e-capture-dropped.png").empty());
}

TEST_F(ShellEndToEnd, TriggerDialogOpensFromTheToolbar) {
    start();
    dismiss_startup();
    ASSERT_TRUE(w().click_label("Trigger"));
    ASSERT_TRUE(w().step_until([&] { return w().find("Apply Trigger") != nullptr; }));
    w().run_for(std::chrono::milliseconds(600));
    EXPECT_EQ(w().app().shell.dialog, ShellDialog::CaptureTrigger);
    EXPECT_FALSE(w().save_png("korvane-e2e-trigger-dialog.png").empty());
    w().tap_key(quarn::Key::Escape);
    w().step(3);
    EXPECT_EQ(w().app().shell.dialog, ShellDialog::None);
}

// The sampled pixels (every 3rd in both directions) that differ between two shots.
int differing_pixels(const quarn::testing::Image& a, const quarn::testing::Image& b) {
    int n = 0;
    for (int y = 0; y < a.height && y < b.height; y += 3)
        for (int x = 0; x < a.width && x < b.width; x += 3)
            if (!std::equal(a.pixel(x, y), a.pixel(x, y) + 3, b.pixel(x, y))) ++n;
    return n;
}

// A file dragged over the window shows the drop overlay, also over the startup screen; with
// the trigger dialog open it shows nothing.
TEST_F(ShellEndToEnd, DropOverlayOverTheStartupScreenButNotOverTheTriggerDialog) {
    start();
    const quarn::testing::Image still = w().screenshot();
    w().hover_files({w().home().root / "bench trace.pcapng"});
    w().step();
    EXPECT_EQ(w().app().hovered_file_name, "bench trace.pcapng");
    EXPECT_FALSE(w().save_png("korvane-e2e-drop-overlay-startup.png").empty());
    EXPECT_GT(differing_pixels(still, w().screenshot()), 10000);
    w().step();  // the drag has left
    EXPECT_FALSE(w().app().hovered_file_name);
    EXPECT_EQ(differing_pixels(still, w().screenshot()), 0);

    dismiss_startup();
    ASSERT_TRUE(w().click_label("Trigger"));
    ASSERT_TRUE(w().step_until([&] { return w().find("Apply Trigger") != nullptr; }));
    w().run_for(std::chrono::milliseconds(600));
    const quarn::testing::Image dialog = w().screenshot();
    w().hover_files({w().home().root / "bench trace.pcapng"});
    w().step();
    EXPECT_EQ(differing_pixels(dialog, w().screenshot()), 0) << "no overlay over a dialog";
}

class ChineseLightShell : public ShellEndToEnd {
  protected:
    testing::AppWindowOptions options() override {
        testing::AppWindowOptions o;
        o.settings_json = R"({"schemaVersion": 1, "theme": "light", "language": "zh-CN"})";
        return o;
    }
};

TEST_F(ChineseLightShell, StartupScreenInChineseThenTheLightWorkbench) {
    ASSERT_TRUE(w().step_until([&] { return w().find("进入工作台") != nullptr; }))
        << "the Chinese startup screen never showed";
    w().run_for(std::chrono::milliseconds(600));
    EXPECT_FALSE(w().save_png("korvane-e2e-startup-zh-light.png").empty());
    EXPECT_GT(pixels_of(w().screenshot(), 0xFFFFFFu), 1000) << "the dialog's light surface";
    EXPECT_TRUE(w().find("打开抓包文件"));
    // No text shows as its catalog key: every key has its text.
    for (const quarn::Catalog& catalog : {product_catalog(quarn::kSimplifiedChinese),
                                          quarn::kit_catalog(quarn::kSimplifiedChinese)})
        for (const quarn::CatalogRow& row : catalog.default_rows)
            EXPECT_FALSE(w().find(row.key)) << row.key;
    w().hover_files({w().home().root / "bench trace.pcapng"});
    w().step();
    EXPECT_FALSE(w().save_png("korvane-e2e-drop-overlay-zh-light.png").empty());
    w().step();
    w().tap_key(quarn::Key::Escape);
    w().step();
    EXPECT_FALSE(w().app().shell.startup_visible);
    EXPECT_TRUE(w().step_until([&] { return w().find("进入工作台") == nullptr; }));
    w().run_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(w().save_png("korvane-e2e-workbench-zh-light.png").empty());
    EXPECT_EQ(rgb(w().pixel(700, 400)), kLightBackground);
    EXPECT_GT(pixels_of(w().screenshot(), kLightBackground), 1000);
}

}  // namespace
}  // namespace korvane
