/*
 * Checks the state of the app right after its start and after its first replies: settings, theme,
 * language, notices and the requests sent to the worker. A start sends a refresh as request 1, and
 * a given capture path adds an open as request 2. Tests with a RecordingDispatch look at the
 * requests themselves; others let the worker answer and apply its replies through
 * apply_next_replies() before they check the session.
 */
#include <gtest/gtest.h>

#include "app/core/app.hpp"
#include "app/core/notices.hpp"
#include "app/core/replies.hpp"
#include "app/core/settings_file.hpp"
#include "app_fixture.hpp"
#include "domain/import.hpp"
#include "domain/settings_json.hpp"
#include "json/json.hpp"
#include "quarn/i18n/language.hpp"
#include "quarn/theme/theme.hpp"

namespace korvane::apptest {
namespace {

class StartupTest : public AppTest {};

// Gives nullopt when the context holds no theme, so a comparison with product_theme() then ends as
// an ordinary test failure.
std::optional<quarn::Theme> installed_theme(const quarn::Context& ctx) {
    const auto installed = quarn::load_theme(ctx);
    if (!installed) return std::nullopt;
    return installed->theme;
}

TEST_F(StartupTest, WithoutASettingsFileTheDefaultsApplyAndNothingIsWritten) {
    // Declared before the app so that it is destroyed after it: the worker's dispatch comes from
    // this object.
    RecordingDispatch recorder;
    auto app = start_ok({}, WorkerSetup{recorder.dispatch(), {}});
    ASSERT_TRUE(app);
    EXPECT_EQ(harness.ctx().font_definitions().font_data.count("quarn-cjk"), 1u);  // fonts in
    EXPECT_EQ(quarn::active_language(harness.ctx()), quarn::kEnglish);
    EXPECT_EQ(installed_theme(harness.ctx()), product_theme(true));
    EXPECT_EQ(app->session_workspace.settings, AppSettings{});
    EXPECT_FALSE(app->session_workspace.last_notice);
    EXPECT_FALSE(app->session_workspace.busy_message);
    EXPECT_EQ(app->shell, ShellState{});
    EXPECT_TRUE(app->shell.startup_visible);
    EXPECT_EQ(app->shell.dialog, ShellDialog::None);
    EXPECT_EQ(app->shell.panel_sizes, (std::array<float, 3>{244.0f, 236.0f, 340.0f}));
    EXPECT_FALSE(app->frame_draft);
    EXPECT_FALSE(app->hovered_file_name);
    // The counter holds the next free number, as the refresh took 1.
    EXPECT_EQ(app->request_counter, 2u);
    EXPECT_EQ(app->settings_paths.file, settings_file());
    EXPECT_EQ(app->ui_context.context, &harness.ctx());

    // The worker takes requests on a thread of its own; without the wait, seen() could still be
    // empty.
    recorder.wait_entered(1);
    EXPECT_EQ(
        recorder.seen(),
        (std::vector<SeenRequest>{{kRefresh, 1, app->session_workspace.session_epoch, "", false}}));
    // The app goes first, so a write during shutdown would be caught as well.
    app.reset();
    EXPECT_FALSE(fs::exists(first_made_folder));
}

TEST_F(StartupTest, AMalformedFileGivesTheWarningAndStaysUntouched) {
    const std::string text = "{\"theme\": \"light\",, }";
    write_settings(text);
    auto app = start_ok();
    ASSERT_TRUE(app);
    // Running the same reader gives the expected cause, so the test spells out only the words
    // around it.
    const auto reader = read_app_settings_json(text);
    ASSERT_FALSE(reader.ok());
    ASSERT_TRUE(app->session_workspace.last_notice);
    EXPECT_EQ(*app->session_workspace.last_notice,
              warning_notice_owned(
                  "Settings could not be loaded",
                  "Settings file is malformed: " + json::format_json_error(reader.error()) +
                      ". Using defaults in memory; existing file was preserved."));
    EXPECT_EQ(app->session_workspace.settings, AppSettings{});
    EXPECT_EQ(installed_theme(harness.ctx()), product_theme(true));
    app.reset();
    EXPECT_EQ(testing::read_text(settings_file()), text);
}

TEST_F(StartupTest, ThemeAndLanguageComeFromTheSettings) {
    struct Case {
        const char* file;
        std::optional<quarn::ThemePreference> system;
        bool dark;
        quarn::LanguageCode language;
    };
    // The "system" theme follows the system's report and is dark when there is none; an explicit
    // light wins over a dark system, and a file without a theme gives dark. Language 0 is English
    // and 1 is zh-CN; "EN-us" gives English, so letter case and region do not matter there.
    const Case cases[] = {
        {R"({"theme": "system"})", std::nullopt, true, 0},
        {R"({"theme": "system"})", quarn::ThemePreference::Light, false, 0},
        {R"({"theme": "system"})", quarn::ThemePreference::Dark, true, 0},
        {R"({"theme": "light", "language": "zh-CN"})", quarn::ThemePreference::Dark, false, 1},
        {R"({"language": "EN-us"})", std::nullopt, true, 0},
    };
    for (const Case& c : cases) {
        write_settings(c.file);
        // A fresh window for each row keeps the theme and language of the row before from deciding
        // this one.
        quarn::testing::Harness window(quarn::testing::HarnessOptions{.load_fonts = false});
        window.set_system_theme(c.system);
        window.run([](quarn::Ui&) {});  // the system's report arrives with a frame
        quarn::store_language_selection(window.ctx(), quarn::kGerman);  // the kit's saved choice
        auto app = start_ok({}, {}, &window.ctx());
        ASSERT_TRUE(app);
        EXPECT_EQ(installed_theme(window.ctx()), product_theme(c.dark)) << c.file;
        EXPECT_EQ(window.ctx().theme(),
                  c.dark ? quarn::ThemePreference::Dark : quarn::ThemePreference::Light);
        // The settings' language replaces the one the kit restored.
        EXPECT_EQ(quarn::active_language(window.ctx()), c.language) << c.file;
    }
}

TEST_F(StartupTest, ACapturePathIsOpenedAsRequestTwoOfTheNextEpoch) {
    RecordingDispatch recorder;
    auto app = start_ok(fs::path("/captures/probe.pcapng"), WorkerSetup{recorder.dispatch(), {}});
    ASSERT_TRUE(app);
    EXPECT_FALSE(app->shell.startup_visible);
    EXPECT_EQ(app->session_workspace.busy_message, "Loading USB capture…");
    EXPECT_EQ(app->request_counter, 3u);
    // Read after the start, this is the epoch the open has already raised. The refresh went out
    // before that, so it carries epoch - 1.
    const std::uint64_t epoch = app->session_workspace.session_epoch;

    recorder.wait_entered(2);
    EXPECT_EQ(recorder.seen(),
              (std::vector<SeenRequest>{{kRefresh, 1, epoch - 1, "", false},
                                        {kOpen, 2, epoch, "/captures/probe.pcapng", false}}));
}

TEST_F(StartupTest, HeadlessWithACaptureThePathIsInstalledRememberedAndSaved) {
    const fs::path capture = home / "Probe Board.pcap";
    write_usbmon_capture(capture, 5, true);
    auto app = start_ok(capture);
    ASSERT_TRUE(app);
    // No recorder is set here, so the worker imports the file itself. Two replies are due, one for
    // each request, and the session checks below hold only once the second is applied.
    apply_next_replies(*app, 2);  // EnvironmentReady, then SessionLoaded

    const SessionWorkspace& ws = app->session_workspace;
    EXPECT_EQ(ws.title, "Probe Board.pcap");
    EXPECT_EQ(ws.transactions.size(), 5u);
    EXPECT_EQ(ws.session_path, (SessionPath{capture.string(), 0}));
    EXPECT_FALSE(ws.busy_message);
    EXPECT_EQ(*ws.last_notice,
              success_notice("Capture loaded", "Probe Board.pcap (5 transactions)"));
    ASSERT_EQ(ws.settings.recent_sessions.size(), 1u);
    EXPECT_EQ(ws.settings.recent_sessions[0].path, capture.string());
    EXPECT_EQ(ws.adapters.size(), 1u);  // the environment: usbmon not loaded, no USBPcap
    EXPECT_EQ(ws.selected_adapter_id, detail::kFallbackAdapterId);

    // Reading the file back shows that applying the loaded session also saved the settings; the
    // list in memory alone would not prove it.
    auto on_disk = load_settings_file(settings_file());
    ASSERT_TRUE(on_disk.ok() && on_disk->has_value());
    EXPECT_EQ((*on_disk)->recent_sessions, ws.settings.recent_sessions);
}

TEST_F(StartupTest, AnEmptyCapturePathReportsTheImportsError) {
    // An empty path still counts as a given path: unlike the {} in the first test it leads to an
    // open request, hence two replies below.
    auto app = start_ok(fs::path());
    ASSERT_TRUE(app);
    apply_next_replies(*app, 2);
    ASSERT_TRUE(app->session_workspace.last_notice);
    // The import is called directly with the same empty path, so the notice must carry the
    // import's own error, whatever its wording.
    EXPECT_EQ(*app->session_workspace.last_notice,
              error_notice_owned("Could not open capture",
                                 format_backend_error(import_capture_file(fs::path()).error())));
    EXPECT_FALSE(app->session_workspace.busy_message);
}

TEST_F(StartupTest, AWorkerThreadThatCannotStartFailsTheStartAndWritesNothing) {
    // Takes the place of the real thread start and returns an error without running the worker
    // function; the start must pass that text on unchanged.
    ThreadStarter refuse = [](std::string,
                              std::function<void()>) -> Result<std::thread, std::string> {
        return make_error(std::string("Resource temporarily unavailable"));
    };
    auto app = start(fs::path("/captures/probe.pcapng"), WorkerSetup{{}, refuse});
    ASSERT_FALSE(app.ok());
    EXPECT_EQ(app.error(), "Resource temporarily unavailable");
    EXPECT_FALSE(fs::exists(first_made_folder));
}

}  // namespace
}  // namespace korvane::apptest
