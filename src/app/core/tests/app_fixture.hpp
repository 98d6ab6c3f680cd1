// Shared fixtures of the application core's tests: a recording worker dispatch that can hold the
// worker, and a test environment whose HOME, XDG_DATA_HOME and PATH are
// temporary folders (PATH holds no program at all unless a test installs a fake
// tool), so no test reads the user's settings or reaches a real Windows tool.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/core/app.hpp"
#include "app/core/product_theme.hpp"
#include "app/core/worker.hpp"
#include "domain/session.hpp"
#include "quarn/testing/harness.hpp"
#include "testsupport/fake_tool.hpp"
#include "testsupport/paths.hpp"

namespace korvane::apptest {

namespace fs = std::filesystem;

// The WorkerRequest alternatives the tests name, by index.
constexpr std::size_t kRefresh = 0;
constexpr std::size_t kRepairUsbmon = 1;
constexpr std::size_t kRepairUsbpcap = 2;
constexpr std::size_t kRestart = 3;
constexpr std::size_t kOpen = 4;

// The settings file that the first save writes with the default settings.
constexpr std::string_view kDefaultFile =
    "{\n"
    "  \"schemaVersion\": 1,\n"
    "  \"theme\": \"dark\",\n"
    "  \"language\": \"en\",\n"
    "  \"traceViewMode\": \"paired\",\n"
    "  \"showOscilloscope\": true,\n"
    "  \"followTail\": true,\n"
    "  \"leftSidebarOpen\": true,\n"
    "  \"snaplen\": 65535,\n"
    "  \"autoFixUsbmon\": false,\n"
    "  \"recentSessions\": []\n"
    "}";

// What a request looked like when the worker took it.
struct SeenRequest {
    std::size_t kind = 0;  // the WorkerRequest alternative
    std::uint64_t request_id = 0;
    std::uint64_t epoch = 0;
    std::string path;
    bool as_reference = false;

    friend bool operator==(const SeenRequest&, const SeenRequest&) = default;
};

// A dispatch that records every request, answers InfoNotice "done" (or what
// `answer` gives), and waits while held. Its state is shared with the worker
// thread, so it outlives the test's objects.
class RecordingDispatch {
  public:
    RecordingDispatch() : state_(std::make_shared<State>()) {}

    WorkerDispatch dispatch() const;
    std::vector<SeenRequest> seen() const;
    // Requests that have entered the dispatch (held ones included).
    std::size_t entered() const;
    // Waits until `n` requests have entered the dispatch.
    void wait_entered(std::size_t n) const;
    void hold();
    void release();
    void set_answer(std::function<WorkerReply(WorkerRequest)> answer);

  private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::vector<SeenRequest> seen;
        bool held = false;
        std::function<WorkerReply(WorkerRequest)> answer;
    };
    std::shared_ptr<State> state_;
};

SeenRequest describe(const WorkerRequest& request);

namespace detail {
// The test's local application-data folder (AppTest::data_root) and the first folder a
// save makes in it; leave_test_data_root puts back what was there before.
std::pair<fs::path, fs::path> enter_test_data_root(const fs::path& home);
void leave_test_data_root(const fs::path& data_root);
// The adapter a machine without capture access selects: the all-buses usbmon adapter on
// Linux, the USBPcap placeholder on Windows.
extern const char* const kFallbackAdapterId;
// The worker and the capture read the test's own usbmon trees, never the machine's.
void use_test_usbmon(WorkerSetup& setup, AppServices& services, const fs::path& home);
}  // namespace detail

// The environment of one test: temporary HOME and XDG_DATA_HOME, PATH an empty
// folder of fake tools, no program-files folders and no UI language variables,
// and a headless UI context whose waker counts repaints.
class AppTest : public ::testing::Test {
  protected:
    AppTest();
    ~AppTest() override;

    fs::path settings_dir() const { return data_root / "ostrel-software" / "korvane"; }
    fs::path settings_file() const { return settings_dir() / "settings.json"; }
    void write_settings(std::string_view text);

    // new_analyzer_app with `setup`, on the harness's
    // context or on `ctx`.
    Result<std::unique_ptr<AnalyzerApp>, std::string> start(
        std::optional<fs::path> capture_path = {}, WorkerSetup setup = {},
        quarn::Context* ctx = nullptr);
    // start() that must succeed.
    std::unique_ptr<AnalyzerApp> start_ok(std::optional<fs::path> capture_path = {},
                                          WorkerSetup setup = {}, quarn::Context* ctx = nullptr);

    testing::FakeToolBin bin;
    testing::ScopedEnv path_env{"PATH", bin.dir().string()};
    testing::ScopedEnv program_files{"ProgramFiles", std::nullopt};
    testing::ScopedEnv program_files_x86{"ProgramFiles(x86)", std::nullopt};
    fs::path home;
    // The local application-data folder of the test (the home's "data" on Linux, the
    // user's own on Windows, whose settings are put aside meanwhile), and the first folder
    // a save of the settings makes in it.
    fs::path data_root;
    fs::path first_made_folder;
    std::optional<testing::ScopedEnv> home_env;
    std::optional<testing::ScopedEnv> xdg_env;
    testing::ScopedEnv language{"LANGUAGE", std::nullopt};
    testing::ScopedEnv lc_all{"LC_ALL", std::nullopt};
    testing::ScopedEnv lc_messages{"LC_MESSAGES", std::nullopt};
    testing::ScopedEnv lang{"LANG", std::nullopt};
    quarn::testing::Harness harness;
    std::shared_ptr<std::atomic<int>> repaints = std::make_shared<std::atomic<int>>(0);
};

// The next reply of the app's worker, waiting for it (none after 30 s, or when
// the channel closed).
std::optional<WorkerReply> next_reply(AnalyzerApp& app);
// Takes and applies `n` replies in arrival order (progress updates on the way are applied and
// not counted).
void apply_next_replies(AnalyzerApp& app, int n);
// Waits until the worker thread of the handle has ended.
void wait_worker_ended(const WorkerHandle& handle);
// Waits until the counter reaches at least `n`.
void wait_count(const std::atomic<int>& counter, int n);

// A classic pcap (usbmon, link type 220) of `transactions` bulk IN transfers,
// each a submission and a completion with 4 payload bytes; the last one stalls
// when `stall_last`.
void write_usbmon_capture(const fs::path& path, int transactions, bool stall_last = false);
// An imported session of `transactions` transactions titled `title`.
CaptureSession imported_session(const fs::path& dir, int transactions, std::string title);

}  // namespace korvane::apptest
