// The session views end to end: the real application in a real window under an X server, a
// real capture opened through the file dialog (the fake zenity), input queued into the host's
// frames and widgets found by accessible label. The trace table with its filter bar and
// sidebar, the inspector's tabs with its copies and notes, the activity scope's bars, the
// descriptors workspace, and a note that survives a save to a session file and its reopening
// (read back by the sqlite3 shell too). Every step leaves a screenshot in the build folder.
// Skipped without the shared captures folder or without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/core/trace_palette.hpp"
#include "app_window.hpp"
#include "domain/inspector.hpp"
#include "domain/workspace.hpp"
#include "testsupport/paths.hpp"
#include "testsupport/programs.hpp"
#include "ui/inspector/scope.hpp"
#include "usb/helpers.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::AppWindow;

constexpr const char* kDualCdc = "stm32f103_hal_dual_cdc__usb.pcapng";
constexpr const char* kBootloader = "usb_cdc-bootloader__usb-windows.pcapng";
constexpr const char* kSearchField = "Search summary, ASCII, endpoint (0x02), URB…";

std::optional<fs::path> shared_capture(const char* name) {
    const auto dir = testing::captures_dir();
    if (!dir || !fs::exists(*dir / name)) return std::nullopt;
    return *dir / name;
}

class ViewsEndToEnd : public testing::AppWindowTest {
  protected:
    SessionWorkspace& ws() { return w().app().session_workspace; }

    // The startup screen, then the capture chosen from its Open tile.
    void open_from_startup(const fs::path& capture) {
        ASSERT_TRUE(w().step_until([&] { return w().find("Open Capture File") != nullptr; }))
            << "the startup screen never showed";
        w().run_for(std::chrono::milliseconds(600));
        w().answer_file_dialog(capture);
        ASSERT_TRUE(w().click_label("Open Capture File"));
        wait_for_session(capture);
    }
    // A file chosen with the toolbar's Open button (the startup screen is gone).
    void open_from_toolbar(const fs::path& file) {
        w().answer_file_dialog(file);
        ASSERT_TRUE(w().click_label("Open Capture (.kvane / .pcap / .pcapng)…"));
        wait_for_session(file);
    }
    void wait_for_session(const fs::path& file) {
        ASSERT_TRUE(w().step_until([&] {
            return ws().session_path && ws().session_path->path == file.string() &&
                   !ws().busy_message && !ws().transactions.empty();
        })) << "the file was never opened: "
            << file;
        // New characters are baked into the font atlas on the next frames; the startup screen
        // fades out.
        w().run_for(std::chrono::milliseconds(400));
    }
    // A few frames: an action is applied after its pass, and shows on the next.
    void settle() { w().step(3); }
    // The filter bar's count badge: "visible / total" while filtered, else the total.
    std::string expected_badge() {
        const bool raw = ws().settings.trace_view_mode == TraceViewMode::RawUrbs;
        const std::size_t total = raw ? ws().transfers.size() : ws().transactions.size();
        const std::size_t shown = raw ? ws().visible_raw.size() : ws().visible_paired.size();
        if (shown == total) return std::to_string(total);
        return std::to_string(shown) + " / " + std::to_string(total);
    }
    // How many "Row n" nodes the table shows.
    int shown_rows() {
        int n = 0;
        for (const std::string& label : w().labels())
            n += label.starts_with("Row ");
        return n;
    }
    std::size_t errors() {
        return static_cast<std::size_t>(
            std::count_if(ws().transactions.begin(), ws().transactions.end(),
                          [](const UsbTransaction& t) { return t.is_error(); }));
    }
    // The descriptor tree's rows (the detail's field table has rows of its own: "Row n").
    std::vector<const quarn::AccessNode*> tree_rows() {
        std::vector<const quarn::AccessNode*> out;
        for (const quarn::AccessNode& n : w().nodes())
            if (n.info.kind == quarn::WidgetKind::SelectableLabel && n.info.label &&
                !n.info.label->starts_with("Row "))
                out.push_back(&n);
        return out;
    }
    void shot(const char* name) { EXPECT_FALSE(w().save_png(name).empty()) << name; }
    // The trace table scrolled to its first row (a new selection is scrolled into view).
    void wheel_trace_to_top() {
        for (int i = 0; i < 3; ++i) {
            w().wheel({800.0f, 400.0f}, {0.0f, 1.0e6f});
            w().step();
        }
        settle();
    }
};

TEST_F(ViewsEndToEnd, TraceTableFilterBarAndSidebar) {
    const auto capture = shared_capture(kDualCdc);
    if (!capture) GTEST_SKIP() << "no shared captures";
    open_from_startup(*capture);
    shot("korvane-e2e-trace.png");
    const std::size_t total = ws().transactions.size();
    // The transaction the open selected is in view; the first rows are a wheel away.
    ASSERT_TRUE(ws().selected_transaction_seq);
    EXPECT_TRUE(w().find("Row " + std::to_string(*ws().selected_transaction_seq)));
    wheel_trace_to_top();
    EXPECT_TRUE(w().find("Row 1"));
    EXPECT_GT(shown_rows(), 5);
    EXPECT_TRUE(w().find(std::to_string(total))) << "the count badge";
    // Both devices and the quick filters with their counts.
    for (const char* device :
         {"All USB Devices", "USB Device Bus 3 Addr 1", "USB Device Bus 3 Addr 16"})
        EXPECT_TRUE(w().find(device)) << device;
    const quarn::AccessNode* all = w().find("All Transactions");
    const quarn::AccessNode* errors_preset = w().find("Errors & Stalls");
    const quarn::AccessNode* cdc = w().find("CDC Serial / AT");
    ASSERT_TRUE(all && errors_preset && cdc);
    EXPECT_EQ(all->info.value, static_cast<double>(total));
    EXPECT_EQ(errors_preset->info.value, static_cast<double>(errors()));
    const double cdc_count = cdc->info.value.value_or(0.0);
    EXPECT_GT(cdc_count, 0.0);

    // A search narrows the rows and the badge reads "n / N".
    ASSERT_TRUE(w().click_label(kSearchField));
    w().type_text("GET_DESCRIPTOR");
    settle();
    EXPECT_EQ(ws().filter.text, "GET_DESCRIPTOR");
    EXPECT_GT(ws().visible_paired.size(), 0u);
    EXPECT_LT(ws().visible_paired.size(), total);
    EXPECT_TRUE(w().find(expected_badge())) << expected_badge();
    EXPECT_EQ(shown_rows(), static_cast<int>(ws().visible_paired.size()));
    shot("korvane-e2e-trace-search.png");
    ASSERT_TRUE(w().click_label("Reset"));
    settle();
    EXPECT_EQ(ws().visible_paired.size(), total);

    // Errors only, then off again.
    ASSERT_TRUE(w().click_label("Errors"));
    settle();
    EXPECT_EQ(ws().visible_paired.size(), errors());
    EXPECT_TRUE(w().find(expected_badge())) << expected_badge();
    ASSERT_TRUE(w().click_label("Errors"));
    settle();
    EXPECT_EQ(ws().visible_paired.size(), total);

    // The raw view: every URB event. A view switch keeps the selected row in view; the first
    // rows are a wheel away.
    ASSERT_TRUE(w().click_label("Raw URBs"));
    settle();
    EXPECT_EQ(ws().settings.trace_view_mode, TraceViewMode::RawUrbs);
    EXPECT_TRUE(w().find(std::to_string(ws().transfers.size())));
    shot("korvane-e2e-trace-raw.png");
    wheel_trace_to_top();
    EXPECT_TRUE(w().find("Row 1"));
    ASSERT_TRUE(w().click_label("Paired"));
    settle();
    wheel_trace_to_top();

    // The wheel down to the end shows the last row whole above the inspector.
    const auto first = w().rect_of("Row 1");
    ASSERT_TRUE(first);
    const std::string last = "Row " + std::to_string(total);
    for (int i = 0; i < 40 && !w().find(last); ++i) {
        w().wheel(first->center(), {0.0f, -600.0f});
        w().step();
    }
    settle();
    const auto last_rect = w().rect_of(last);
    ASSERT_TRUE(last_rect) << "the wheel never reached the last row";
    const auto tabs = w().rect_of("Decoded Fields");
    ASSERT_TRUE(tabs);
    EXPECT_LT(last_rect->max.y, tabs->min.y);
    shot("korvane-e2e-trace-end.png");

    // A quick filter, then a device row, narrow the table.
    ASSERT_TRUE(w().click_label("CDC Serial / AT"));
    settle();
    EXPECT_EQ(static_cast<double>(ws().visible_paired.size()), cdc_count);
    EXPECT_TRUE(w().find("CDC Serial / AT")->info.selected.value_or(false));
    ASSERT_TRUE(w().click_label("All Transactions"));
    settle();
    EXPECT_EQ(ws().visible_paired.size(), total);
    ASSERT_TRUE(w().click_label("USB Device Bus 3 Addr 1"));
    settle();
    EXPECT_GT(ws().visible_paired.size(), 0u);
    EXPECT_LT(ws().visible_paired.size(), total);
    for (std::size_t index : ws().visible_paired)
        EXPECT_EQ(ws().transaction(index).device_key(), "linux:3:1");
    EXPECT_TRUE(w().find(expected_badge())) << expected_badge();
    shot("korvane-e2e-trace-device.png");
}

TEST_F(ViewsEndToEnd, InspectorTabsCopiesScopeAndANoteThroughASessionFile) {
    const auto capture = shared_capture(kDualCdc);
    if (!capture) GTEST_SKIP() << "no shared captures";
    const auto sqlite3 = testing::find_program("sqlite3");
    open_from_startup(*capture);
    wheel_trace_to_top();

    // A row clicked: the inspector shows that transaction.
    ASSERT_TRUE(w().click_label("Row 3"));
    settle();
    ASSERT_EQ(ws().selected_transaction_seq, std::optional<std::uint64_t>(3));
    const std::string packet_id = ws().transaction(2).primary_packet_id();
    const std::string badge = "#3 · " + ws().transaction(2).endpoint_label();
    EXPECT_TRUE(w().find(badge)) << badge;
    EXPECT_TRUE(w().find("TRANSACTION METADATA"));
    shot("korvane-e2e-inspector.png");

    // Hex: the count and Copy Hex with the whole payload.
    const auto payload = selected_payload_bytes(ws());
    ASSERT_FALSE(payload.empty());
    ASSERT_TRUE(w().click_label("Hex / ASCII"));
    settle();
    EXPECT_TRUE(w().find(std::to_string(payload.size()) + " bytes captured"));
    shot("korvane-e2e-inspector-hex.png");
    ASSERT_TRUE(w().click_label("Copy Hex"));
    settle();
    EXPECT_EQ(w().clipboard(), std::optional<std::string>(format_hex_bytes(payload)));

    // Code: the language switch and the snippet.
    ASSERT_TRUE(w().click_label("Codegen"));
    settle();
    for (const char* language : {"pyusb", "Rust nusb", "C libusb", "Wireshark"})
        EXPECT_TRUE(w().find(language)) << language;
    shot("korvane-e2e-inspector-codegen.png");

    // The scope: bars in the palette's transfer colours inside the plot; a bar click selects
    // the first transaction of its bin.
    const auto title = w().rect_of("BUS ACTIVITY OSCILLOSCOPE");
    const auto span = w().find_prefix("Span: ");
    ASSERT_TRUE(title && span);
    const BusActivity& activity = ws().bus_activity;
    const float x0 = title->min.x;
    const float x1 = x0 + inspector::scope_plot_width(span->rect.max.x - x0, activity);
    const float plot_top = title->max.y + 4.0f;
    {
        const quarn::testing::Image image = w().screenshot();
        const TracePalette& palette = make_trace_palette(true);
        int coloured = 0;
        for (int y = static_cast<int>(plot_top); y < static_cast<int>(plot_top) + 70; ++y)
            for (int x = static_cast<int>(x0); x < static_cast<int>(x1); ++x) {
                const std::uint8_t* px = image.pixel(x, y);
                for (quarn::Color32 c :
                     {palette.control, palette.bulk, palette.interrupt, palette.error}) {
                    const quarn::Color32 s = c.gamma_multiply(0.88f);
                    coloured += std::abs(px[0] - s.r) <= 6 && std::abs(px[1] - s.g) <= 6 &&
                                std::abs(px[2] - s.b) <= 6;
                }
            }
        EXPECT_GT(coloured, 100) << "the scope shows bars";
    }
    std::optional<std::size_t> bin;
    for (std::size_t i = activity.bins.size(); i-- > 0;)
        if (activity.bins[i].first_seq && *activity.bins[i].first_seq != 3) {
            bin = i;
            break;
        }
    ASSERT_TRUE(bin);
    const float slot = (x1 - x0) / static_cast<float>(activity.bins.size());
    w().click({x0 + slot * (static_cast<float>(*bin) + 0.5f), plot_top + 40.0f});
    settle();
    EXPECT_EQ(ws().selected_transaction_seq, activity.bins[*bin].first_seq);

    // A note typed and saved on row 3.
    wheel_trace_to_top();
    ASSERT_TRUE(w().click_label("Row 3"));
    settle();
    ASSERT_TRUE(w().click_label("Notes"));
    settle();
    const quarn::AccessNode* area =
        w().find("Annotate this USB transfer for team handoff or reports…");
    ASSERT_TRUE(area);
    w().click(area->rect.center());
    const std::string note = "Host polls before the device is configured";
    w().type_text(note);
    settle();
    EXPECT_EQ(w().app().shell.note_draft, note);
    ASSERT_TRUE(w().click_label("Save Note"));
    settle();
    ASSERT_EQ(ws().document.annotations.size(), 1u);
    EXPECT_EQ(ws().document.annotations[0].target_id, packet_id);
    EXPECT_EQ(ws().document.annotations[0].text, note);
    EXPECT_TRUE(w().find("Bookmarked"));
    shot("korvane-e2e-inspector-notes.png");

    // Saved to a session file through the save dialog, then reopened.
    const fs::path session = w().home().root / "noted.kvane";
    w().answer_file_dialog(session);
    ASSERT_TRUE(w().click_label("Save Session (.kvane)…"));
    ASSERT_TRUE(w().step_until([&] { return fs::exists(session) && !ws().busy_message; }))
        << "the session was never saved";
    settle();
    if (sqlite3) {
        const auto rows = testing::run_program(
            *sqlite3, {session.string(), "SELECT target_id, json FROM annotations;"});
        EXPECT_EQ(rows.status, 0) << rows.error_output;
        EXPECT_NE(rows.output.find(packet_id), std::string::npos) << rows.output;
        EXPECT_NE(rows.output.find(note), std::string::npos) << rows.output;
    }
    open_from_toolbar(session);
    ASSERT_EQ(ws().document.annotations.size(), 1u);
    EXPECT_EQ(ws().document.annotations[0].text, note);
    wheel_trace_to_top();
    ASSERT_TRUE(w().click_label("Row 3"));
    settle();
    ASSERT_TRUE(w().click_label("Notes"));
    settle();
    EXPECT_EQ(w().app().shell.note_draft, note);
    EXPECT_TRUE(w().find("Bookmarked"));
    shot("korvane-e2e-inspector-reopened.png");
}

TEST_F(ViewsEndToEnd, DescriptorsOfTwoDevicesAndAJumpToTheTransfer) {
    const auto dual = shared_capture(kDualCdc);
    const auto bootloader = shared_capture(kBootloader);
    if (!dual || !bootloader) GTEST_SKIP() << "no shared captures";
    open_from_startup(*dual);
    ASSERT_TRUE(w().click_label("Descriptors"));
    settle();
    EXPECT_EQ(ws().workspace_tab, WorkspaceTab::Descriptors);
    // Each device with its own tree: a device row, then its descriptor.
    ASSERT_EQ(ws().document.devices.size(), 2u);
    std::vector<std::string> tree;
    for (const quarn::AccessNode* n : tree_rows())
        tree.push_back(*n->info.label);
    const std::vector<std::string> expected{"USB Device Bus 3 Addr 1", "Device Descriptor",
                                            "USB Device Bus 3 Addr 16", "Device Descriptor"};
    EXPECT_EQ(tree, expected);
    shot("korvane-e2e-descriptors.png");

    // A configuration descriptor with its interfaces: "CFG" and a tile for every child.
    open_from_toolbar(*bootloader);
    settle();
    EXPECT_EQ(ws().workspace_tab, WorkspaceTab::Descriptors);
    int position = -1;  // among the tree rows titled "Configuration Descriptor"
    const UsbDescriptorNode* config = nullptr;
    for (const UsbDescriptorNode& root : ws().document.descriptors) {
        if (root.kind != "configuration-descriptor") continue;
        ++position;
        if (!root.children.empty()) {
            config = &root;
            break;
        }
    }
    ASSERT_TRUE(config && config->packet_id);
    std::vector<const quarn::AccessNode*> configs;
    for (const quarn::AccessNode& n : w().nodes())
        if (n.info.kind == quarn::WidgetKind::SelectableLabel &&
            n.info.label == std::optional<std::string>("Configuration Descriptor"))
            configs.push_back(&n);
    ASSERT_GT(configs.size(), static_cast<std::size_t>(position));
    w().click(configs[static_cast<std::size_t>(position)]->rect.center());
    settle();
    EXPECT_TRUE(w().find("CFG"));
    EXPECT_TRUE(w().find("Child Descriptors & Endpoints"));
    for (const UsbDescriptorNode& child : config->children) {
        int tiles = 0;
        for (const quarn::AccessNode& n : w().nodes())
            tiles += n.info.kind == quarn::WidgetKind::Button && n.info.label == child.title;
        EXPECT_GE(tiles, 1) << "a tile for " << child.title;
    }
    shot("korvane-e2e-descriptors-configuration.png");

    // Jump to Transfer: the trace tab with the descriptor's transfer selected and inspected.
    const std::string packet = *config->packet_id;
    ASSERT_TRUE(w().click_label("Jump to Transfer"));
    settle();
    EXPECT_EQ(ws().workspace_tab, WorkspaceTab::Trace);
    std::optional<TransactionView> found;
    for (const TransactionView t : ws().transaction_views()) {
        if (t.primary_packet_id() == packet || t.submit_packet_id() == packet ||
            t.complete_packet_id() == packet) {
            found = t;
            break;
        }
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(ws().selected_transaction_seq, std::optional<std::uint64_t>(found->seq()));
    const std::string badge = "#" + std::to_string(found->seq()) + " · " + found->endpoint_label();
    EXPECT_TRUE(w().find(badge)) << badge;
    EXPECT_TRUE(w().find("TRANSACTION METADATA"));
    shot("korvane-e2e-descriptors-jump.png");
}

class ChineseLightViews : public ViewsEndToEnd {
  protected:
    testing::AppWindowOptions options() override {
        testing::AppWindowOptions o;
        o.settings_json = R"({"schemaVersion": 1, "theme": "light", "language": "zh-CN"})";
        return o;
    }
};

TEST_F(ChineseLightViews, DescriptorsAndTheTraceInChinese) {
    const auto capture = shared_capture(kDualCdc);
    if (!capture) GTEST_SKIP() << "no shared captures";
    ASSERT_TRUE(w().step_until([&] { return w().find("打开抓包文件") != nullptr; }));
    w().run_for(std::chrono::milliseconds(600));
    w().answer_file_dialog(*capture);
    ASSERT_TRUE(w().click_label("打开抓包文件"));
    wait_for_session(*capture);
    shot("korvane-e2e-trace-zh-light.png");
    ASSERT_TRUE(w().click_label("描述符树"));
    settle();
    EXPECT_EQ(ws().workspace_tab, WorkspaceTab::Descriptors);
    // The first tree row's descriptor (row 1 under the first device) in the detail pane.
    const std::vector<const quarn::AccessNode*> tree = tree_rows();
    ASSERT_EQ(tree.size(), 4u);
    w().click(tree[3]->rect.center());
    settle();
    EXPECT_TRUE(w().find("复制字段"));
    shot("korvane-e2e-descriptors-zh-light.png");
}

}  // namespace
}  // namespace korvane
