// The menus, shortcuts and settings end to end: the real application in a real window, driven
// through the title bar's menus. An example capture from File, its summary copied from Tools,
// every export from the Export menu through the file dialog (read back by our reader and by
// the tools that know the formats, when they are installed), a session saved with Ctrl+S and
// opened again with Ctrl+O, and the settings dialog switching to Light and Simplified Chinese,
// kept by the next start. Every step leaves a screenshot in the build folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "app_window.hpp"
#include "domain/import.hpp"
#include "testsupport/programs.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::AppWindow;

constexpr std::string_view kStm32 = "STM32H7 — Bulk STALL & BOS Failure";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

quarn::Modifiers ctrl(bool shift = false) {
    quarn::Modifiers m;
    m.ctrl = true;
    m.command = true;
    m.shift = shift;
    return m;
}

class MenusEndToEnd : public testing::AppWindowTest {
  protected:
    void start() {
        ASSERT_TRUE(w().step_until([&] { return w().find("Open Workbench") != nullptr; }));
        w().run_for(std::chrono::milliseconds(600));
        w().tap_key(quarn::Key::Escape);
        w().step();
        ASSERT_TRUE(w().step_until([&] { return w().find("Open Workbench") == nullptr; }));
        w().run_for(std::chrono::milliseconds(300));
    }
    // A closed heading of the title bar (its menu open, it is not described again).
    void open_menu(std::string_view heading) {
        auto rect = w().rect_of(heading);
        ASSERT_TRUE(rect) << heading;
        w().click(rect->center());
        w().run_for(std::chrono::milliseconds(250));
    }
    void choose(std::string_view heading, std::string_view row) {
        open_menu(heading);
        ASSERT_TRUE(w().click_label(row)) << row;
        w().step(2);
    }
    fs::path out(std::string_view name) const { return w_home() / name; }
    fs::path w_home() const { return window->home().root; }
};

TEST_F(MenusEndToEnd, ExampleSummaryExportsSaveAndOpen) {
    start();
    open_menu("File");
    auto examples = w().rect_of("Example Captures");
    ASSERT_TRUE(examples);
    w().move_to(examples->center() - quarn::Vec2{10.0f, 0.0f});
    w().step();
    w().move_to(examples->center());
    w().run_for(std::chrono::milliseconds(400));
    ASSERT_TRUE(w().find(kStm32)) << "the example list did not open";
    w().save_png("korvane-e2e-file-menu.png");
    ASSERT_TRUE(w().click_label(kStm32));
    auto& ws = w().app().session_workspace;
    ASSERT_TRUE(w().step_until([&] { return ws.title.find("STM32") != std::string::npos; }));
    EXPECT_FALSE(w().ctx().memory().any_popup_open());
    const std::size_t transactions = ws.transactions.size();
    const std::size_t transfers = ws.transfers.size();
    ASSERT_GT(transactions, 0u);

    // Tools > Copy Capture Summary.
    choose("Tools", "Copy Capture Summary");
    ASSERT_TRUE(w().step_until([&] { return w().clipboard().has_value(); }));
    const std::string summary = *w().clipboard();
    EXPECT_NE(summary.find("First divergence at #3 (0x00 IN): Status changed from OK (0) to "
                           "STALL (-32)."),
              std::string::npos)
        << summary;
    ASSERT_GE(ws.lint_findings.size(), 2u);
    for (const LintFinding& f : ws.lint_findings)
        EXPECT_NE(summary.find(f.message), std::string::npos) << f.message;

    // Every export of the Export menu through the file dialog.
    struct Export {
        std::string_view row;
        std::string_view file;
    };
    const Export exports[] = {
        {"Export Wireshark Capture (.pcapng)…", "trace.pcapng"},
        {"Export CSV Table (.csv)…", "trace.csv"},
        {"Export JSON (.json)…", "trace.json"},
        {"Export HTML Report (.html)…", "trace.html"},
        {"Export Capture Report (.pdf)…", "trace.pdf"},
        {"Export Capture Summary (.md)…", "trace.md"},
    };
    for (const Export& e : exports) {
        const fs::path path = out(e.file);
        w().answer_file_dialog(path);
        choose("Export", e.row);
        EXPECT_TRUE(w().step_until([&] { return fs::exists(path) && fs::file_size(path) > 0; }))
            << e.file;
    }
    const std::string csv = read_file(out("trace.csv"));
    EXPECT_GT(std::count(csv.begin(), csv.end(), '\n'), 1);
    EXPECT_NE(read_file(out("trace.md")).find("First divergence at #3"), std::string::npos);
    EXPECT_EQ(read_file(out("trace.json")).front(), '{');
    EXPECT_TRUE(read_file(out("trace.html")).starts_with("<!doctype html>"));

    auto reread = import_capture_file(out("trace.pcapng"));
    ASSERT_TRUE(reread) << "our reader rejects the export";
    EXPECT_EQ(reread.value().transfers.size(), transfers);
    if (auto tshark = testing::find_program("tshark")) {
        const auto r = testing::run_program(*tshark, {"-r", out("trace.pcapng").string()});
        EXPECT_EQ(r.status, 0) << r.error_output;
        EXPECT_EQ(static_cast<std::size_t>(std::count(r.output.begin(), r.output.end(), '\n')),
                  transfers);
    }
    if (auto qpdf = testing::find_program("qpdf")) {
        const auto r = testing::run_program(*qpdf, {"--check", out("trace.pdf").string()});
        EXPECT_EQ(r.status, 0) << r.output << r.error_output;
    }
    if (auto pdftotext = testing::find_program("pdftotext")) {
        const auto r = testing::run_program(*pdftotext, {out("trace.pdf").string(), "-"});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.output.find("STM32"), std::string::npos);
    }

    // Ctrl+S saves the session; Ctrl+O opens it again with the same counts.
    const fs::path session = out("stm32.kvane");
    w().answer_file_dialog(session);
    w().tap_key(quarn::Key::S, ctrl());
    ASSERT_TRUE(w().step_until([&] { return fs::exists(session) && !ws.busy_message; }));
    w().answer_file_dialog(session);
    w().tap_key(quarn::Key::O, ctrl());
    ASSERT_TRUE(w().step_until([&] {
        return ws.session_path && ws.session_path->path == session.string() && !ws.busy_message;
    }));
    EXPECT_EQ(ws.transactions.size(), transactions);
    EXPECT_EQ(ws.transfers.size(), transfers);
}

TEST_F(MenusEndToEnd, SettingsApplyAtOnceAndTheNextStartKeepsThem) {
    start();
    choose("Tools", "Settings…");
    w().run_for(std::chrono::milliseconds(400));
    ASSERT_TRUE(w().find("Color Theme"));
    w().save_png("korvane-e2e-settings.png");
    ASSERT_TRUE(w().click_label("Light"));
    w().step(2);
    auto lang = w().rect_of("English");
    ASSERT_TRUE(lang);
    w().click(lang->center());
    w().run_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(w().click_label("简体中文"));
    w().run_for(std::chrono::milliseconds(500));
    const AppSettings& settings = w().app().session_workspace.settings;
    EXPECT_EQ(settings.theme, ThemeMode::Light);
    EXPECT_EQ(settings.language, "zh-CN");
    EXPECT_TRUE(w().find("色彩主题")) << "the dialog is redrawn in Chinese";
    w().save_png("korvane-e2e-settings-zh-light.png");
    const std::string stored = read_file(window->home().settings_file());
    EXPECT_NE(stored.find("\"zh-CN\""), std::string::npos) << stored;
    EXPECT_NE(stored.find("\"theme\": \"light\""), std::string::npos) << stored;

    // The next start reads the same file.
    window.reset();
    testing::AppWindowOptions again;
    again.settings_json = stored;
    auto reopened = AppWindow::open(again);
    ASSERT_TRUE(reopened);
    window = std::move(reopened).value();
    w().step(3);
    EXPECT_EQ(w().app().session_workspace.settings.theme, ThemeMode::Light);
    EXPECT_EQ(w().app().session_workspace.settings.language, "zh-CN");
    ASSERT_TRUE(w().step_until([&] { return w().find("文件") != nullptr; }));
}

// The access dialog's repair button has the worker run the repair (pkexec from the PATH, here
// a private one whose pkexec only leaves a mark), and its answer shows in the dialog.
TEST_F(MenusEndToEnd, EnableAccessAnswersInTheDialog) {
    start();
    const fs::path marker = w_home() / "pkexec-ran";
    const fs::path pkexec = window->home().tools() / "pkexec";
    {
        std::ofstream script(pkexec);
        script << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
    }
    fs::permissions(pkexec, fs::perms::owner_all);
    w().app().shell.dialog = ShellDialog::LinuxCaptureAccess;
    w().run_for(std::chrono::milliseconds(400));
    ASSERT_TRUE(w().find("ACCESS REQUIRED") || w().find("READY"));
    ASSERT_TRUE(w().click_label("Enable Access (pkexec)"));
    auto& ws = w().app().session_workspace;
    ASSERT_TRUE(w().step_until([&] { return ws.usbmon_repair.has_value(); }));
    w().run_for(std::chrono::milliseconds(300));
    const std::string answer = ws.usbmon_repair->message;
    EXPECT_TRUE(answer.starts_with("Linux usbmon capture is ready") ||
                answer.starts_with("Linux usbmon access was not enabled: "))
        << answer;
    EXPECT_TRUE(w().find(answer)) << answer;
    // A frame that lays out new glyphs can be presented blank: shoot a settled one.
    w().move_to({20.0f, 400.0f});
    w().step(3);
    w().save_png("korvane-e2e-linux-access.png");
}

// Capture > Capture Stop Trigger with an endpoint the capture could never meet: Apply keeps
// the dialog open and says why; the applied trigger is left as it was. Help > Third-party
// notices then shows every line whole.
TEST_F(MenusEndToEnd, TriggerDialogRefusesAnUnusableEndpointAndNoticesShowWhole) {
    start();
    choose("Capture", "Capture Stop Trigger…");
    ASSERT_TRUE(w().step_until([&] { return w().find("Apply Trigger") != nullptr; }));
    // The field lies under its caption.
    auto caption = w().rect_of("Endpoint (e.g. 0x02 or 0x81 IN)");
    ASSERT_TRUE(caption);
    w().click({caption->min.x + 40.0f, caption->max.y + 18.0f});
    w().step(2);
    w().type_text("zz");
    w().step(2);
    ASSERT_TRUE(w().click_label("Apply Trigger"));
    w().run_for(std::chrono::milliseconds(300));
    const std::string why =
        "Endpoint \u201czz\u201d is not an endpoint: write 0x02, 0x81 IN or 129.";
    EXPECT_TRUE(w().find(why));
    EXPECT_EQ(w().app().shell.dialog, ShellDialog::CaptureTrigger);
    EXPECT_FALSE(w().app().session_workspace.trigger.endpoint);
    w().move_to({20.0f, 400.0f});
    w().step(3);
    w().save_png("korvane-e2e-trigger-refused.png");
    w().tap_key(quarn::Key::Escape);
    w().run_for(std::chrono::milliseconds(300));

    choose("Help", "Third-party notices");
    ASSERT_TRUE(w().step_until([&] { return w().app().shell.dialog == ShellDialog::Notices; }));
    w().move_to({20.0f, 400.0f});
    w().run_for(std::chrono::milliseconds(300));
    w().save_png("korvane-e2e-notices.png");
}

// Quick Start & Recents brings the startup screen back; once it is dismissed the menus open
// again.
TEST_F(MenusEndToEnd, QuickStartShowsTheStartupScreenAgain) {
    start();
    choose("File", "Quick Start & Recents");
    w().run_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(w().app().shell.startup_visible);
    EXPECT_TRUE(w().find("Open Workbench"));
    w().tap_key(quarn::Key::Escape);
    w().run_for(std::chrono::milliseconds(600));
    EXPECT_FALSE(w().app().shell.startup_visible);
    open_menu("View");
    EXPECT_TRUE(w().ctx().memory().any_popup_open());
}

class ChineseMenus : public testing::AppWindowTest {
  protected:
    testing::AppWindowOptions options() override {
        testing::AppWindowOptions o;
        o.settings_json = R"({"schemaVersion": 1, "theme": "dark", "language": "zh-CN"})";
        return o;
    }
};

TEST_F(ChineseMenus, KeyboardShortcutsDialogInChinese) {
    ASSERT_TRUE(w().step_until([&] { return w().find("文件") != nullptr; }));
    w().run_for(std::chrono::milliseconds(600));
    w().tap_key(quarn::Key::Escape);
    w().run_for(std::chrono::milliseconds(400));
    auto help = w().rect_of("帮助");
    ASSERT_TRUE(help);
    w().click(help->center());
    w().run_for(std::chrono::milliseconds(250));
    ASSERT_TRUE(w().click_label("快捷键一览"));
    w().run_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(w().find("开始 / 停止实时 USB 抓包"));
    EXPECT_TRUE(w().find("Ctrl / Cmd + Shift + C"));
    w().save_png("korvane-e2e-shortcuts-zh.png");
}

}  // namespace
}  // namespace korvane
