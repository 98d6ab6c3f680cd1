// A capture of 10,000,000 records in the window, headless: opened the window's way (the
// worker imports it while the window goes on drawing), then gone through from end to end with
// the keys a user presses, in the paired and the raw view. The drawn table must show the last
// and the first rows. Skipped under the sanitizers, whose memory and time a session this size
// would take several times over.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/core/app.hpp"
#include "app/core/controller.hpp"
#include "app/core/reducer.hpp"
#include "generated_usbmon.hpp"
#include "quarn/painter.hpp"
#include "quarn/testing/harness.hpp"
#include "testsupport/fake_tool.hpp"
#include "testsupport/paths.hpp"
#include "testsupport/sanitizers.hpp"
#include "ui/shell/shell.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRecords = 10'000'000;
constexpr std::size_t kTransactions = kRecords / 2;

constexpr bool kSanitized = KORVANE_ADDRESS_SANITIZER;

// The product's window over a real application object with its worker, headless; the texts
// the last pass of each frame painted.
struct Window {
    quarn::testing::Harness h{quarn::testing::HarnessOptions{.screen_size = {1380.0f, 860.0f}}};
    std::unique_ptr<AnalyzerApp> app;
    quarn::RecordingSink sink;
    std::vector<std::string> texts;

    Window() {
        AppServices services;
        services.shell_view = shell::make_shell_view();
        auto made = new_analyzer_app(h.ctx(), std::nullopt, std::move(services));
        if (made) app = std::move(made).value();
    }
    void frame() {
        h.run([&](quarn::Ui& ui) {
            sink.clear();
            ui.painter() = quarn::Painter(&sink, ui.clip_rect());
            run_frame(*app, ui);
        });
        texts.clear();
        for (const auto& t : sink.shapes_of<quarn::TextShape>()) {
            if (t.galley) texts.push_back(t.galley->text);
        }
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            frame();
    }
    void press(quarn::Key key) {
        h.tap_key(key);
        frames(3);
    }
    bool shows(std::string_view text) const {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

TEST(TenMillionRecords, OpenInTheWindowAndGoFromEndToEnd) {
    if (kSanitized) GTEST_SKIP() << "a session of ten million records under the sanitizers";
    const fs::path dir = testing::make_temp_dir("korvane-ten-million");
    const fs::path file = dir / "ten-million.pcap";
    bench::write_generated_usbmon(file, kRecords, {.bulk_bytes = 32, .stall_every = 0});

    // Private home and data folders: nothing of the user's is read or written.
    const testing::ScopedEnv home("HOME", (dir / "home").string());
    const testing::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
    const testing::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    Window w;
    ASSERT_TRUE(w.app);
    w.app->shell.startup_visible = false;
    w.frames(2);
    open_capture_path(*w.app, file, false);
    const SessionWorkspace& ws = w.app->session_workspace;
    const auto deadline = Clock::now() + std::chrono::minutes(5);
    while (ws.transactions.size() != kTransactions && Clock::now() < deadline) {
        w.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    fs::remove_all(dir);  // the session is in memory now
    ASSERT_EQ(ws.transfers.size(), kRecords);
    ASSERT_EQ(ws.transactions.size(), kTransactions);
    w.frames(3);
    EXPECT_EQ(ws.selected_transaction_seq, 1u);  // a clean capture selects its first
    EXPECT_TRUE(w.shows("1"));

    // Paired view: End reaches the last transaction, Up the one before, Home the first.
    w.press(quarn::Key::End);
    EXPECT_EQ(ws.selected_transaction_seq, kTransactions);
    EXPECT_TRUE(w.shows(std::to_string(kTransactions)));
    w.press(quarn::Key::ArrowUp);
    EXPECT_EQ(ws.selected_transaction_seq, kTransactions - 1);
    EXPECT_TRUE(w.shows(std::to_string(kTransactions - 1)));
    w.press(quarn::Key::Home);
    EXPECT_EQ(ws.selected_transaction_seq, 1u);
    EXPECT_TRUE(w.shows("2"));
    EXPECT_FALSE(w.shows(std::to_string(kTransactions - 1)));  // the end is out of view again

    // Raw view: every record, the last of them "packet-9999999".
    apply_ui_action(*w.app, action::SetTraceViewMode{TraceViewMode::RawUrbs});
    w.frames(3);
    w.press(quarn::Key::End);
    EXPECT_EQ(ws.selected_packet_id, "packet-" + std::to_string(kRecords - 1));
    w.press(quarn::Key::PageUp);
    EXPECT_EQ(ws.selected_packet_id, "packet-" + std::to_string(kRecords - 1 - 12));
    w.press(quarn::Key::Home);
    EXPECT_EQ(ws.selected_packet_id, "packet-0");
}

}  // namespace
}  // namespace korvane
