/*
 * Feeds UI actions through frames of a started application and checks what they do to the session,
 * the settings file, the worker's queue, the clipboard, the notices and the window commands.
 * Actions are queued in the test shell and the next frame applies them; a tap at the worker's end
 * collects the requests, and where a reply matters the test hands it in itself. One table covers
 * the effects of single actions and also that effects a row doesn't name stay away. The tests
 * after it follow sequences such as repeated sorting, wrapping through errors and the question
 * about unsaved changes. Home folder, shell and harness are shared within a test, so the table
 * loop clears old requests and the old settings file before its frame.
 */
#include "app/core/reducer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <limits>

#include "app/core/notices.hpp"
#include "app/core/replies.hpp"
#include "app/core/settings_file.hpp"
#include "domain/inspector.hpp"
#include "domain/repro.hpp"
#include "domain/workspace_ops.hpp"
#include "frame_fixture.hpp"
#include "quarn/i18n/language.hpp"
#include "quarn/theme/theme.hpp"

namespace korvane::apptest {
namespace {

class ReducerTest : public FrameTest {
  public:
    // A started application with the test at the worker's end.
    struct Started {
        // Declared before tap, so the tap is destroyed first, while the application it came from
        // still exists.
        std::unique_ptr<AnalyzerApp> app;
        WorkerTap tap;
    };
    // Moving the unique_ptr into the result leaves the application object where it is, so the tap
    // made from it just before stays valid.
    Started start_tapped() {
        auto app = start_frames();
        WorkerTap tap = tap_worker(*app);
        return {std::move(app), std::move(tap)};
    }

    // An imported session of 10 bulk IN transactions on one device, the last one stalled,
    // installed as a file session.
    void install_fixture(AnalyzerApp& app) {
        // The capture is written and imported once per test and then reused, as the table test
        // installs it for many rows. A failed assertion in here leaves this helper, not the
        // calling test.
        if (!fixture_) {
            const fs::path path = home / "fixture.pcap";
            write_usbmon_capture(path, 10, true);
            auto imported = open_capture_file(path);
            ASSERT_TRUE(imported.ok());
            fixture_ = std::move(imported).value();
        }
        // The stored session is passed without a move, so a later row can install it again.
        install_session(app.session_workspace, *fixture_, FileSource{"/caps/fixture.pcap", 0});
    }

    // One frame whose first pass returns `actions`.
    const quarn::FrameOutput& apply(AnalyzerApp& app, std::vector<UiAction> actions) {
        // Actions of one call are applied in their order within the same frame, so a later one
        // sees the effects of an earlier one.
        shell->push_actions(std::move(actions));
        return frame(app);
    }

    std::optional<CaptureSession> fixture_;
};

// Reading can fail in two layers: the load itself, or a load that succeeds without finding a file.
// Both record a failure and return default settings, so the caller's comparison still runs. The
// double dereference at the end unwraps the same two layers.
AppSettings settings_on_disk(const fs::path& file) {
    auto loaded = load_settings_file(file);
    if (!loaded.ok() || !loaded->has_value()) {
        ADD_FAILURE() << "no settings file";
        return {};
    }
    return **loaded;
}

// ---- one table: every action's effects -------------------------------------------------------

TEST_F(ReducerTest, EveryActionHasItsEffects) {
    using WS = SessionWorkspace;
    using Check = std::function<void(const AnalyzerApp&, const WS&)>;
    // The defaults mean "this doesn't happen", and the loop checks them too. ToggleSidebar sets
    // just saves and check, so it also proves that no request, busy text, notice or clipboard text
    // appears and that the epoch stays.
    struct Row {
        const char* name;
        std::vector<UiAction> actions;
        // Runs before the loop reads its counters and empties the tap, so what a setup does isn't
        // blamed on the action.
        std::function<void(ReducerTest&, AnalyzerApp&)> setup = {};
        bool saves = false;
        // A variant index, compared with index() of the single request the action may send. Empty
        // means that no request may be sent at all.
        std::optional<std::size_t> request = {};  // the one WorkerRequest alternative
        std::optional<std::string> busy = {};
        std::optional<Notice> notice = {};
        std::optional<std::string> clipboard = {};
        Check check = {};
        // When set, the session epoch has to rise by exactly one; otherwise it has to stay the
        // same.
        bool epoch_moves = false;
        // Makes the loop skip its own comparison of the notice, so check has to make it.
        bool notice_in_check = false;  // the notice names something of the fixture
    };
    auto with_fixture = [](ReducerTest& t, AnalyzerApp& app) { t.install_fixture(app); };
    const std::string hub_golden = "lab-stm32-enum-golden";

    // Rows are filled by position, so a new field of Row belongs at the end or the values after it
    // shift. Rows with a number in their name show clamping: snap length 0 becomes 64, 2,000,000
    // becomes 1,048,576 and 4096 stays, while a brief window of 0 becomes 1 and 25 becomes 20.
    const Row rows[] = {
        {"SelectWorkspaceTab",
         {action::SelectWorkspaceTab{WorkspaceTab::Descriptors}},
         {},
         false,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) { EXPECT_EQ(ws.workspace_tab, WorkspaceTab::Descriptors); }},
        {"SelectInspectorTab",
         {action::SelectInspectorTab{InspectorTab::Notes}},
         {},
         false,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) { EXPECT_EQ(ws.inspector_tab, InspectorTab::Notes); }},
        {"ToggleSidebar",
         {action::ToggleSidebar{}},
         {},
         true,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) { EXPECT_FALSE(ws.settings.left_sidebar_open); }},
        {"ToggleScope",
         {action::ToggleScope{}},
         {},
         true,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) { EXPECT_FALSE(ws.settings.show_oscilloscope); }},
        {"ToggleFollowTail",
         {action::ToggleFollowTail{}},
         {},
         true,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) { EXPECT_FALSE(ws.settings.follow_tail); }},
        {"SetTraceViewMode",
         {action::SetTraceViewMode{TraceViewMode::RawUrbs}},
         {},
         true,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) {
             EXPECT_EQ(ws.settings.trace_view_mode, TraceViewMode::RawUrbs);
         }},
        {"SetSnapLength 0",
         {action::SetSnapLength{0}},
         {},
         true,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) { EXPECT_EQ(ws.settings.snaplen, 64u); }},
        {"SetSnapLength 2,000,000",
         {action::SetSnapLength{2'000'000}},
         {},
         true,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) { EXPECT_EQ(ws.settings.snaplen, 1'048'576u); }},
        {"SetSnapLength 4096",
         {action::SetSnapLength{4096}},
         {},
         true,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) { EXPECT_EQ(ws.settings.snaplen, 4096u); }},
        {"DismissNotice",
         {action::DismissNotice{}},
         [](auto&, AnalyzerApp& app) {
             // The row names no notice, so the loop's comparison with an empty value is what
             // proves that this one is gone.
             app.session_workspace.last_notice = warning_notice("Old", "notice");
         }},
        {"RefreshAdapters", {action::RefreshAdapters{}}, {}, false, kRefresh},
        {"SelectAdapter",
         {action::SelectAdapter{"usbpcap2"}},
         {},
         false,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) { EXPECT_EQ(ws.selected_adapter_id, "usbpcap2"); }},
        {"SetDeviceScope",
         {action::SetDeviceScope{CaptureScope::Device}},
         {},
         false,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) { EXPECT_EQ(ws.device_scope, CaptureScope::Device); }},
        {"SelectDevice of the session",
         {},
         [](ReducerTest& t, AnalyzerApp& app) {
             t.install_fixture(app);
             // The device key is known only once the session is installed, so the setup queues the
             // action itself. The row's own list stays empty, which keeps the loop from queuing
             // anything more.
             t.shell->push_actions({action::SelectDevice{
                 std::string(app.session_workspace.transaction(0).device_key())}});
         },
         false,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) {
             // Selecting a device moves three things together: the scope, the selected key and the
             // key in the filter. All ten transactions belong to this device, so none is hidden.
             EXPECT_EQ(ws.device_scope, CaptureScope::Device);
             EXPECT_EQ(ws.selected_device_key, ws.transaction(0).device_key());
             EXPECT_EQ(ws.filter.device_key, ws.transaction(0).device_key());
             EXPECT_EQ(ws.visible_paired.size(), 10u);
         }},
        {"SelectDevice unknown",
         {action::SelectDevice{"usb:9-9"}},
         with_fixture,
         false,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) {
             // An unknown key isn't refused. It becomes the filter as given, and no transaction
             // matches it.
             EXPECT_EQ(ws.filter.device_key, "usb:9-9");
             EXPECT_TRUE(ws.visible_paired.empty());
         }},
        {"SelectDevice none",
         {action::SelectDevice{"usb:9-9"}, action::SelectDevice{std::nullopt}},
         with_fixture,
         false,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) {
             // The first action of the frame hides all rows and the second, without a key, undoes
             // it: scope, selection and filter are reset and the ten rows return.
             EXPECT_EQ(ws.device_scope, CaptureScope::All);
             EXPECT_FALSE(ws.selected_device_key);
             EXPECT_FALSE(ws.filter.device_key);
             EXPECT_EQ(ws.visible_paired.size(), 10u);
         }},
        {"StopCapture",
         {action::StopCapture{}},
         [](auto&, AnalyzerApp& app) {
             // The running state is set by hand and no capture is behind it. The row names no
             // request, so stopping has to do without the worker here.
             app.session_workspace.document.state.status = CaptureStatus::Running;
         },
         false,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) { EXPECT_EQ(ws.document.state.status, CaptureStatus::Stopped); }},
        {"ClearSession",
         {action::ClearSession{}},
         [](ReducerTest& t, AnalyzerApp& app) {
             t.install_fixture(app);
             // Starts from Stopped, so the Idle expected below has to come from the action.
             // Clearing also moves the epoch by one.
             app.session_workspace.document.state.status = CaptureStatus::Stopped;
         },
         false,
         {},
         {},
         info_notice("Cleared", "Trace buffer cleared."),
         {},
         [](auto&, const WS& ws) {
             EXPECT_EQ(ws.document.state.status, CaptureStatus::Idle);
             EXPECT_TRUE(ws.transactions.empty());
             EXPECT_TRUE(ws.transfers.empty());
         },
         true},
        {"EnableUsbmon",
         {action::EnableUsbmon{}},
         {},
         false,
         kRepairUsbmon,
         "Enabling Linux usbmon capture…"},
        {"RepairUsbpcapSetup",
         {action::RepairUsbpcapSetup{}},
         {},
         false,
         kRepairUsbpcap,
         "Repairing USBPcap setup…"},
        {"RequestRestart", {action::RequestRestart{}}, {}, false, kRestart},
        {"ApplyTrigger armed",
         {action::ApplyTrigger{"  ", " ABC ", " 0a 0b ", " +250 ", true, false}},
         {},
         false,
         {},
         {},
         info_notice("Capture trigger updated", "Stop trigger armed."),
         {},
         [](auto&, const WS& ws) {
             // The four texts are trimmed. The endpoint was blanks alone and stays unset, and "
             // +250 " is read as 250. Comparing the whole trigger also checks that the fields not
             // set here keep their defaults.
             CaptureTrigger expected;
             expected.enabled = true;
             expected.text = "ABC";
             expected.hex = "0a 0b";
             expected.packet_limit = 250;
             EXPECT_EQ(ws.trigger, expected);
         }},
        {"ApplyTrigger disabled",
         {action::ApplyTrigger{" 0x81 ", "", "", "0", false, true}},
         {},
         false,
         {},
         {},
         info_notice("Capture trigger updated", "Stop trigger disabled."),
         {},
         [](auto&, const WS& ws) {
             // A limit of "0" means no limit, so packet_limit stays unset. The endpoint and the
             // error condition are stored although the trigger is disabled.
             CaptureTrigger expected;
             expected.endpoint = "0x81";
             expected.status_error = true;
             EXPECT_EQ(ws.trigger, expected);
         }},
        {"OpenExample 0",
         {action::OpenExample{LabCapture::Stm32EnumStall}},
         {},
         false,
         {},
         {},
         {},
         {},
         [&](const AnalyzerApp& app, const WS& ws) {
             // This example brings its reference along: opening it fills the reference and the
             // comparison as well as the session. It also hides the startup screen, and it isn't
             // added to the recent sessions.
             EXPECT_EQ(ws.document.session_id, "lab-stm32-enum-stall");
             ASSERT_TRUE(ws.reference);
             EXPECT_EQ(ws.reference->document.session_id, hub_golden);
             EXPECT_EQ(ws.reference->title, "STM32H7 — Reference Capture");
             EXPECT_TRUE(ws.comparison);
             EXPECT_EQ(ws.source, SessionSource(ExampleSource{LabCapture::Stm32EnumStall}));
             EXPECT_FALSE(app.shell.startup_visible);
             EXPECT_TRUE(ws.settings.recent_sessions.empty());
         },
         true},
        {"OpenExample takes away what was said of earlier work",
         {action::ApplyTrigger{"", "", "", "", true, true},
          action::OpenExample{LabCapture::HidKeyboardJitter}},
         {},
         false,
         {},
         {},
         {},
         {},
         [&](const AnalyzerApp&, const WS& ws) { EXPECT_FALSE(ws.last_notice); },
         true},
        {"OpenExample 2 keeps the reference",
         {action::LoadReferenceExample{}, action::DismissNotice{},
          action::OpenExample{LabCapture::HidKeyboardJitter}},
         {},
         false,
         {},
         {},
         {},
         {},
         [&](const AnalyzerApp& app, const WS& ws) {
             // The reference was loaded by the first action of the row. Opening a different
             // example replaces the session and leaves that reference in place.
             EXPECT_EQ(ws.document.session_id, lab_capture_entry(LabCapture::HidKeyboardJitter).id);
             ASSERT_TRUE(ws.reference);
             EXPECT_EQ(ws.reference->document.session_id, hub_golden);
             EXPECT_FALSE(app.shell.startup_visible);
         },
         true},
        {"LoadReferenceExample",
         {action::LoadReferenceExample{}},
         with_fixture,
         false,
         {},
         {},
         success_notice("Reference capture loaded",
                        "Comparing active capture against reference enumeration capture."),
         {},
         [&](const AnalyzerApp& app, const WS& ws) {
             ASSERT_TRUE(ws.reference);
             EXPECT_EQ(ws.reference->document.session_id, hub_golden);
             EXPECT_TRUE(ws.comparison);
             EXPECT_EQ(ws.transactions.size(), 10u);  // the active session stays
             // Loading a reference doesn't leave the startup screen, whereas opening an example
             // does.
             EXPECT_TRUE(app.shell.startup_visible);
         }},
        {"OpenRecent",
         {action::OpenRecent{"/caps/recent.pcapng"}},
         {},
         false,
         kOpen,
         "Loading USB capture…",
         {},
         {},
         {},
         true},
        {"ClearRecents",
         {action::ClearRecents{}},
         [](auto&, AnalyzerApp& app) {
             // The entry is put in memory alone. The loop deletes the settings file before its
             // frame, so the file found afterwards was written by the action.
             app.session_workspace.settings.recent_sessions.push_back({"a", "/a.pcap", 7});
         },
         true,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) { EXPECT_TRUE(ws.settings.recent_sessions.empty()); }},
        {"ApplyPreset 2 keeps errors-only",
         {action::ApplyPreset{QuickFilterPreset::Control}},
         [](ReducerTest& t, AnalyzerApp& app) {
             t.install_fixture(app);
             app.session_workspace.errors_only = true;
         },
         false,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) {
             // The preset changes and the errors-only switch stays on. The fixture holds bulk
             // transactions alone, so a control filter leaves nothing visible.
             EXPECT_EQ(ws.quick_filter, QuickFilterPreset::Control);
             EXPECT_TRUE(ws.errors_only);
             EXPECT_TRUE(ws.visible_paired.empty());  // no control transfers
         }},
        {"ApplyPreset 0 clears errors-only",
         {action::ApplyPreset{QuickFilterPreset::All}},
         [](ReducerTest& t, AnalyzerApp& app) {
             // Starts with both a preset and errors-only in force, as the preset All has to undo
             // the two of them before the ten rows are back.
             t.install_fixture(app);
             app.session_workspace.errors_only = true;
             app.session_workspace.quick_filter = QuickFilterPreset::Hid;
         },
         false,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) {
             EXPECT_EQ(ws.quick_filter, QuickFilterPreset::All);
             EXPECT_FALSE(ws.errors_only);
             EXPECT_EQ(ws.visible_paired.size(), 10u);
         }},
        {"ApplyPreset 1 sets errors-only",
         {action::ApplyPreset{QuickFilterPreset::Errors}},
         with_fixture,
         false,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) {
             // The Errors preset also turns the errors-only switch on. The one row left is the
             // tenth transaction, the stalled one.
             EXPECT_TRUE(ws.errors_only);
             EXPECT_EQ(ws.visible_paired.size(), 1u);
         }},
        {"ToggleErrorsOnly",
         {action::ToggleErrorsOnly{}},
         with_fixture,
         false,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) {
             EXPECT_TRUE(ws.errors_only);
             EXPECT_EQ(ws.visible_paired.size(), 1u);
         }},
        {"SetFilterFields trims",
         {action::SetFilterFields{" 0x81 ", "  ", " 01 02 ", TransferDirection::In, std::nullopt}},
         with_fixture,
         false,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) {
             // Outer blanks are cut, so " 0x81 " filters as "0x81", and a text of blanks alone
             // counts as no text filter. The ten IN transactions all match what remains.
             EXPECT_EQ(ws.filter.endpoint, "0x81");
             EXPECT_FALSE(ws.filter.text);
             EXPECT_EQ(ws.filter.hex, "01 02");
             EXPECT_EQ(ws.filter.direction, TransferDirection::In);
             EXPECT_FALSE(ws.filter.transfer_type);
             EXPECT_EQ(ws.visible_paired.size(), 10u);
         }},
        {"SetFilterFields any",
         {action::SetFilterFields{"", "", "", std::nullopt, TransferType::Bulk}},
         with_fixture,
         false,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) {
             // Empty texts and an absent direction leave their fields unset, so the transfer type
             // is the one condition in force.
             EXPECT_FALSE(ws.filter.endpoint);
             EXPECT_FALSE(ws.filter.direction);
             EXPECT_EQ(ws.filter.transfer_type, TransferType::Bulk);
         }},
        {"ClearFilters",
         {action::ClearFilters{}},
         [](ReducerTest& t, AnalyzerApp& app) {
             t.install_fixture(app);
             SessionWorkspace& ws = app.session_workspace;
             // Fills the filter in the workspace and, below, the matching inputs of the shell.
             // ClearFilters has to reset both sides, or the inputs would show conditions that are
             // no longer applied.
             ws.filter = PacketFilter{"dev", "0x02", TransferDirection::Out, TransferType::Control,
                                      "abc", "ff"};
             ws.quick_filter = QuickFilterPreset::Cdc;
             ws.errors_only = true;
             ws.selected_device_key = "dev";
             ws.device_scope = CaptureScope::Device;
             // Brings the visible rows in line with the filter before the action, so the ten rows
             // expected afterwards have to come from the action's own refresh.
             refresh_visible_rows(ws);
             app.shell.filter_text = "abc";
             app.shell.filter_hex = "ff";
             app.shell.filter_endpoint = "0x02";
             app.shell.filter_direction = TransferDirection::Out;
             app.shell.filter_transfer_type = TransferType::Control;
             app.shell.trigger_text = "kept";
         },
         false,
         {},
         {},
         {},
         {},
         [](const AnalyzerApp& app, const WS& ws) {
             EXPECT_EQ(ws.filter, PacketFilter{});
             EXPECT_EQ(ws.quick_filter, QuickFilterPreset::All);
             EXPECT_FALSE(ws.errors_only);
             EXPECT_FALSE(ws.selected_device_key);
             EXPECT_EQ(ws.device_scope, CaptureScope::All);
             EXPECT_EQ(ws.visible_paired.size(), 10u);
             // A default shell state with two exceptions: the trigger text, which isn't a filter
             // and has to survive, and the startup flag, taken as it is. Comparing the whole state
             // also catches a filter input left behind.
             ShellState expected;
             expected.trigger_text = "kept";
             expected.startup_visible = app.shell.startup_visible;
             EXPECT_EQ(app.shell, expected);
         }},
        {"FilterEndpoint",
         {action::FilterEndpoint{"0x81 IN"}},
         with_fixture,
         false,
         {},
         {},
         info_notice("Filtered endpoint", "Showing 0x81 IN"),
         {},
         [](const AnalyzerApp& app, const WS& ws) {
             // The endpoint goes to the filter and to the shell's input alike. The form with the
             // direction, "0x81 IN", matches all ten transactions.
             EXPECT_EQ(ws.filter.endpoint, "0x81 IN");
             EXPECT_EQ(app.shell.filter_endpoint, "0x81 IN");
             EXPECT_EQ(ws.visible_paired.size(), 10u);
         }},
        {"FilterEndpoint keeps blanks",
         {action::FilterEndpoint{" 0x02 "}},
         with_fixture,
         false,
         {},
         {},
         info_notice("Filtered endpoint", "Showing  0x02 "),
         {},
         [](const AnalyzerApp& app, const WS& ws) {
             // Unlike SetFilterFields, this action doesn't trim, which is why the notice has two
             // blanks before 0x02. No transaction of the fixture matches that endpoint.
             EXPECT_EQ(app.shell.filter_endpoint, " 0x02 ");
             EXPECT_TRUE(ws.visible_paired.empty());
         }},
        {"SelectTransaction",
         {action::SelectTransaction{4}},
         with_fixture,
         false,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) {
             // Seqs count from 1 and indexes from 0, so seq 4 is transaction(3). Its primary
             // packet becomes the selected packet too.
             EXPECT_EQ(ws.selected_transaction_seq, 4u);
             EXPECT_EQ(ws.selected_packet_id, ws.transaction(3).primary_packet_id());
         }},
        {"SelectPacket",
         {},
         [](ReducerTest& t, AnalyzerApp& app) {
             t.install_fixture(app);
             t.shell->push_actions({action::SelectPacket{app.session_workspace.transfers.id(5)}});
         },
         false,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) {
             EXPECT_EQ(ws.selected_packet_id, ws.transfers.id(5));
             ASSERT_TRUE(ws.inspector);
         }},
        {"SaveNote",
         {},
         [](ReducerTest& t, AnalyzerApp& app) {
             t.install_fixture(app);
             t.shell->push_actions({action::SaveNote{
                 app.session_workspace.transaction(2).primary_packet_id(), "look here"}});
         },
         false,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) {
             // A note marks the session as unsaved and is stored as one annotation. The notice
             // contains the packet's id, known only after the import, so it is compared here and
             // not by the loop.
             EXPECT_TRUE(ws.dirty);
             ASSERT_EQ(ws.document.annotations.size(), 1u);
             EXPECT_EQ(ws.document.annotations[0].text, "look here");
             EXPECT_EQ(ws.last_notice,
                       success_notice("Bookmark updated", ws.transaction(2).primary_packet_id()));
         },
         false,
         true},
        {"ToggleBriefOption",
         {action::ToggleBriefOption{BriefOption::Desc},
          action::ToggleBriefOption{static_cast<BriefOption>(9)}},
         with_fixture,
         false,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) {
             // desc starts switched on, so one toggle turns it off. The second action carries a
             // value outside the enum and has to change none of the options.
             BriefOptions expected;
             expected.desc = false;
             EXPECT_EQ(ws.brief_options, expected);
         }},
        {"SetBriefWindow 0",
         {action::SetBriefWindow{0}},
         {},
         false,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) { EXPECT_EQ(ws.brief_options.context_window, 1u); }},
        {"SetBriefWindow 25",
         {action::SetBriefWindow{25}},
         {},
         false,
         {},
         {},
         {},
         {},
         [](auto&, const WS& ws) { EXPECT_EQ(ws.brief_options.context_window, 20u); }},
        {"SetReproLanguage",
         {action::SetReproLanguage{ReproLanguage::C}},
         with_fixture,
         false,
         {},
         {},
         {},
         {},
         [](const AnalyzerApp& app, const WS& ws) {
             // The language is kept in the shell and in the brief's options, and the markdown is
             // already rebuilt within the same frame, as its C code fence shows.
             EXPECT_EQ(app.shell.repro_language, ReproLanguage::C);
             EXPECT_EQ(ws.brief_options.language, ReproLanguage::C);
             EXPECT_NE(ws.brief.markdown.find("```c\n"), std::string::npos);
         }},
        {"CopyText",
         {action::CopyText{"Hex", "01 02 03"}},
         {},
         false,
         {},
         {},
         success_notice("Copied", "Hex copied to clipboard."),
         "01 02 03"},
        {"CopySnippet without a selection",
         {action::CopySnippet{ReproLanguage::Python}},
         [](ReducerTest& t, AnalyzerApp& app) {
             t.install_fixture(app);
             // Without a selected transaction there is nothing to build a snippet from. The row
             // names neither clipboard text nor notice, so the action has to pass without a trace.
             app.session_workspace.selected_transaction_seq.reset();
         }},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh application for each row, so no session, notice or busy task carries over from
        // the row before.
        auto [app, tap] = start_tapped();
        ASSERT_TRUE(app);
        if (row.setup) row.setup(*this, *app);
        if (!row.actions.empty()) shell->push_actions(row.actions);
        // Throws away requests sent at the start or by the setup, so those counted after the frame
        // belong to the action.
        tap.take_requests();
        std::error_code ignored;
        // The home folder is shared by the rows, so a file left from an earlier one would look
        // like a save. The error code swallows the case where there is none.
        fs::remove(settings_file(), ignored);
        // Read before the frame: the request the action sends has to carry exactly this id. The
        // epoch is read after the setup, since a setup may install a session.
        const std::uint64_t next_id = app->request_counter;
        const std::uint64_t epoch = app->session_workspace.session_epoch;

        const quarn::FrameOutput& out = frame(*app);
        const SessionWorkspace& ws = app->session_workspace;

        EXPECT_EQ(fs::exists(settings_file()), row.saves);
        if (row.saves) {
            EXPECT_EQ(settings_on_disk(settings_file()), ws.settings);
        }
        EXPECT_EQ(ws.session_epoch, row.epoch_moves ? epoch + 1 : epoch);
        const auto requests = tap.take_requests();
        if (row.request) {
            // Fatal, because the lines below index the first request.
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].index(), *row.request);
            EXPECT_EQ(request_id_of(requests[0]), next_id);
            // Compared with the epoch after the frame. OpenRecent moves the epoch and sends a
            // request, and that request has to carry the new number.
            EXPECT_EQ(epoch_of(requests[0]), ws.session_epoch);
        } else {
            EXPECT_TRUE(requests.empty());
        }
        EXPECT_EQ(ws.busy_message, row.busy);
        if (!row.notice_in_check) {
            EXPECT_EQ(ws.last_notice, row.notice);
        }
        EXPECT_EQ(out.copied_text, row.clipboard);
        // Holds for all rows, as none of them closes the window; CloseWindow has a test of its
        // own.
        EXPECT_TRUE(out.commands.empty());
        if (row.check) row.check(*app, ws);
    }
}

TEST_F(ReducerTest, OpenRecentGivesTheOpenRequestOfTheNextEpoch) {
    auto [app, tap] = start_tapped();
    ASSERT_TRUE(app);
    apply(*app, {action::OpenRecent{"/caps/recent.pcapng"}});
    const auto requests = tap.take_requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& open = std::get<request::OpenCapture>(requests[0]);
    EXPECT_EQ(open.path, fs::path("/caps/recent.pcapng"));
    EXPECT_FALSE(open.as_reference);
    // The epoch moves when the file is asked for, not when it arrives, and the request already
    // carries the moved value.
    EXPECT_EQ(open.epoch, app->session_workspace.session_epoch);
    EXPECT_TRUE(app->shell.startup_visible);  // until the session is installed
}

TEST_F(ReducerTest, CloseWindowAsksTheWindowToClose) {
    auto [app, tap] = start_tapped();
    ASSERT_TRUE(app);
    // Closing is asked for with a viewport command in the frame's output; the reducer doesn't
    // write the settings on the way.
    const quarn::FrameOutput& out = apply(*app, {action::CloseWindow{}});
    ASSERT_EQ(out.commands.size(), 1u);
    EXPECT_EQ(out.commands[0].kind, quarn::ViewportCommand::Kind::Close);
    EXPECT_FALSE(fs::exists(settings_file()));
}

// ---- theme and language ----------------------------------------------------------------------

TEST_F(ReducerTest, SetThemeInstallsTheProductThemeAndSavesTheChoice) {
    struct Case {
        ThemeMode theme;
        std::optional<quarn::ThemePreference> system;
        bool dark;
        ThemeMode on_disk;
    };
    // Light and Dark ignore the system's preference, shown by pairing them with the opposite one.
    // System follows it and becomes dark when there is none. The value 7 lies outside the enum: it
    // acts like System, is kept as 7 in memory and is written to disk as System.
    const Case cases[] = {
        {ThemeMode::Light, quarn::ThemePreference::Dark, false, ThemeMode::Light},
        {ThemeMode::Dark, quarn::ThemePreference::Light, true, ThemeMode::Dark},
        {ThemeMode::System, quarn::ThemePreference::Light, false, ThemeMode::System},
        {ThemeMode::System, quarn::ThemePreference::Dark, true, ThemeMode::System},
        {ThemeMode::System, std::nullopt, true, ThemeMode::System},
        {static_cast<ThemeMode>(7), quarn::ThemePreference::Light, false, ThemeMode::System},
        {static_cast<ThemeMode>(7), quarn::ThemePreference::Dark, true, ThemeMode::System},
    };
    auto [app, tap] = start_tapped();
    ASSERT_TRUE(app);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.theme));
        // Set before the action, because the theme is resolved against the system's preference in
        // that frame.
        harness.set_system_theme(c.system);
        apply(*app, {action::SetTheme{c.theme}});
        const auto installed = quarn::load_theme(harness.ctx());
        ASSERT_TRUE(installed);
        EXPECT_EQ(installed->theme, product_theme(c.dark));
        EXPECT_EQ(app->session_workspace.settings.theme, c.theme);  // kept as it came
        EXPECT_EQ(settings_on_disk(settings_file()).theme, c.on_disk);
    }
}

TEST_F(ReducerTest, SetLanguageSetsTheKitLanguageAndSavesTheText) {
    // The code is found without regard to case or an English region, so "EN-gb" gives 0 like "en",
    // while the text is stored exactly as it came. The region does matter for Chinese: CN gives 1
    // and TW gives 2.
    const std::pair<std::string, quarn::LanguageCode> cases[] = {
        {"zh-CN", 1}, {"zh-TW", 2}, {"ja", 3}, {"en", 0}, {"EN-gb", 0}};
    auto [app, tap] = start_tapped();
    ASSERT_TRUE(app);
    for (const auto& [text, code] : cases) {
        SCOPED_TRACE(text);
        apply(*app, {action::SetLanguage{text}});
        EXPECT_EQ(quarn::active_language(harness.ctx()), code);
        EXPECT_EQ(settings_on_disk(settings_file()).language, text);
    }
}

TEST_F(ReducerTest, NoticesAreWrittenInTheActiveLanguage) {
    auto [app, tap] = start_tapped();
    ASSERT_TRUE(app);
    install_fixture(*app);
    const SessionWorkspace& ws = app->session_workspace;
    // Both actions share a frame and the notice is already Chinese, so a language change holds for
    // the actions right after it. The label "Hex" comes from the action and isn't translated.
    apply(*app, {action::SetLanguage{"zh-CN"}, action::CopyText{"Hex", "ab"}});
    EXPECT_EQ(ws.last_notice, success_notice("已复制", "已将 Hex 复制到剪贴板。"));
    apply(*app, {action::ClearSession{}});
    EXPECT_EQ(ws.last_notice, info_notice("已清空", "已清空记录缓冲区。"));
    // A language without a table of the product's texts shows them in English.
    apply(*app, {action::SetLanguage{"ja"}, action::ClearSession{}});
    EXPECT_EQ(ws.last_notice, info_notice("Cleared", "Trace buffer cleared."));
}

// ---- the trigger dialog's limit ---------------------------------------------------------------

TEST(TriggerLimit, OnlyAPositiveDecimalWithinSixtyFourBitsIsALimit) {
    // Outer blanks, tabs and line breaks are cut, one plus sign is allowed and leading zeros are
    // fine, so "0012" between them is 12. The largest 64-bit value passes, and one more gives no
    // limit instead of wrapping to 0. Zero, a minus sign, a second plus sign, inner blanks and
    // non-ASCII digits give no limit either.
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {" +250 ", 250},
        {"7", 7},
        {"\t0012\n", 12},
        {"18446744073709551615", 18'446'744'073'709'551'615u},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"0", std::nullopt},
        {"+0", std::nullopt},
        {"-5", std::nullopt},
        {"+", std::nullopt},
        {"++5", std::nullopt},
        {"12a", std::nullopt},
        {"1 2", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\xd9\xa3", std::nullopt},  // an Arabic-Indic digit
    };
    for (const auto& [text, limit] : cases)
        EXPECT_EQ(parse_trigger_limit(text), limit) << '"' << text << '"';
}

// ---- sort, selection and errors ----------------------------------------------------------------

TEST_F(ReducerTest, SortingTheSameColumnFlipsTheDirection) {
    auto [app, tap] = start_tapped();
    ASSERT_TRUE(app);
    install_fixture(*app);
    SessionWorkspace& ws = app->session_workspace;
    // The state after one, two and three uses of the same action: ascending, descending, ascending
    // again.
    const std::pair<TraceSortKey, SortDirection> expected[] = {
        {TraceSortKey::Time, SortDirection::Ascending},
        {TraceSortKey::Time, SortDirection::Descending},
        {TraceSortKey::Time, SortDirection::Ascending},
    };
    for (const auto& [key, direction] : expected) {
        apply(*app, {action::SortBy{TraceSortKey::Time}});
        EXPECT_EQ(ws.sort_column, key);
        EXPECT_EQ(ws.sort_direction, direction);
    }
    // Time was ascending, so the first action turns it to descending. Seq then starts ascending,
    // which shows that a new column doesn't take over the direction of the old one.
    apply(*app, {action::SortBy{TraceSortKey::Time}, action::SortBy{TraceSortKey::Seq}});
    EXPECT_EQ(ws.sort_column, TraceSortKey::Seq);
    EXPECT_EQ(ws.sort_direction, SortDirection::Ascending);
    apply(*app, {action::SortBy{TraceSortKey::Seq}});
    ASSERT_EQ(ws.visible_paired.size(), 10u);
    // A second sort by Seq flips it to descending, so the first visible row is the last of the ten
    // transactions.
    EXPECT_EQ(ws.transaction(ws.visible_paired.front()).seq(), 10u);  // descending
}

TEST_F(ReducerTest, MoveSelectionClampsToTheVisibleRowsInBothViews) {
    struct Case {
        TraceViewMode mode;
        std::optional<std::size_t> selected;  // visible position, none: no selection
        std::int32_t delta;
        std::size_t expected;  // visible position
    };
    // Ten paired rows give positions 0 to 9 and twenty raw ones 0 to 19, and a move past an end
    // stops there. Within the range the delta is simply added, as in 7 + 2 = 9. No selection
    // counts as position 0, so a delta of 1 leads to 1. The largest delta added to 4 doesn't fit
    // in 32 bits, so the sum mustn't wrap before it is clamped.
    const Case cases[] = {
        {TraceViewMode::Paired, 4, -1'000'000, 0},
        {TraceViewMode::Paired, 4, 1'000'000, 9},
        {TraceViewMode::Paired, {}, 1, 1},
        {TraceViewMode::Paired, 4, -1, 3},
        {TraceViewMode::RawUrbs, 7, -1'000'000, 0},
        {TraceViewMode::RawUrbs, 7, 1'000'000, 19},
        {TraceViewMode::RawUrbs, {}, 1, 1},
        {TraceViewMode::RawUrbs, 7, 2, 9},
        // Home and End: the farthest moves there are.
        {TraceViewMode::Paired, 4, std::numeric_limits<std::int32_t>::min(), 0},
        {TraceViewMode::Paired, 4, std::numeric_limits<std::int32_t>::max(), 9},
        {TraceViewMode::RawUrbs, 7, std::numeric_limits<std::int32_t>::max(), 19},
    };
    auto [app, tap] = start_tapped();
    ASSERT_TRUE(app);
    install_fixture(*app);
    SessionWorkspace& ws = app->session_workspace;
    // A descending order, so that positions and seqs differ.
    apply(*app, {action::SortBy{TraceSortKey::Seq}});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + " " + std::to_string(c.delta));
        // The mode is set directly and not by an action, so the visible rows have to be refreshed
        // by hand before positions in them are used.
        ws.settings.trace_view_mode = c.mode;
        bring_visible_rows_current(ws);  // what the next frame does
        const bool raw = c.mode == TraceViewMode::RawUrbs;
        // Both selections are cleared, as one left by the previous case would give a case without
        // a selection a starting point.
        ws.selected_transaction_seq.reset();
        ws.selected_packet_id.reset();
        if (c.selected && raw) select_packet(ws, ws.transfers.id(ws.visible_raw[*c.selected]));
        if (c.selected && !raw)
            select_transaction(ws, ws.transaction(ws.visible_paired[*c.selected]).seq());
        apply(*app, {action::MoveSelection{c.delta}});
        if (raw) {
            EXPECT_EQ(ws.selected_packet_id, ws.transfers.id(ws.visible_raw[c.expected]));
        } else {
            // Positions are turned into seqs through the visible list. In descending order
            // position 4 holds seq 6, so a move by -1 goes to position 3, which is seq 7.
            EXPECT_EQ(ws.selected_transaction_seq,
                      ws.transaction(ws.visible_paired[c.expected]).seq());
        }
    }
    // Nothing visible: nothing happens.
    ws.settings.trace_view_mode = TraceViewMode::Paired;
    // The fixture has no transaction on this endpoint, so the visible list becomes empty. The
    // selection is read after that, so it is compared across the move alone.
    apply(*app, {action::SetFilterFields{"0x05", "", "", std::nullopt, std::nullopt}});
    ASSERT_TRUE(ws.visible_paired.empty());
    const auto before = ws.selected_transaction_seq;
    apply(*app, {action::MoveSelection{1}});
    EXPECT_EQ(ws.selected_transaction_seq, before);
}

// The transactions of these seqs become errors, every other one not.
void mark_errors(TransactionList& transactions, std::initializer_list<std::uint64_t> seqs) {
    // Relies on the fixture's numbering, in which index i holds seq i + 1. The error bit is also
    // cleared where a seq isn't listed, so the stalled tenth transaction stops being an error
    // unless it is named; the other flag bits are kept. The cast brings the promoted result back
    // to the width of flags.
    for (std::size_t i = 0; i < transactions.size(); ++i) {
        UsbTransaction& t = transactions.at(i);
        const bool error = std::find(seqs.begin(), seqs.end(), i + 1) != seqs.end();
        t.flags = static_cast<std::uint8_t>(error ? t.flags | UsbTransaction::kIsError
                                                  : t.flags & ~UsbTransaction::kIsError);
    }
}

TEST_F(ReducerTest, NextErrorWrapsAndSelectsTheTraceTab) {
    auto [app, tap] = start_tapped();
    ASSERT_TRUE(app);
    install_fixture(*app);
    SessionWorkspace& ws = app->session_workspace;
    mark_errors(ws.transactions, {3, 9});
    // Pairs of the selected seq and the seq expected next, with errors at 3 and 9. The search
    // starts after the selection, so 3 leads to 9 and not to itself. From 9 or 10 it wraps to 3,
    // and without a selection it finds the first error.
    const std::pair<std::optional<std::uint64_t>, std::uint64_t> cases[] = {
        {9, 3}, {5, 9}, {3, 9}, {10, 3}, {std::nullopt, 3}};
    for (const auto& [selected, expected] : cases) {
        SCOPED_TRACE(selected ? std::to_string(*selected) : "none");
        ws.selected_transaction_seq = selected;
        // Set away from Trace for each case, or the switch to that tab couldn't be seen.
        ws.workspace_tab = WorkspaceTab::Descriptors;
        apply(*app, {action::NextError{}});
        EXPECT_EQ(ws.selected_transaction_seq, expected);
        EXPECT_EQ(ws.workspace_tab, WorkspaceTab::Trace);
        EXPECT_FALSE(ws.last_notice);
    }
    // No error is left. The notice appears, and both the tab and the selection, still 3 from the
    // last case, stay as they were.
    mark_errors(ws.transactions, {});
    ws.workspace_tab = WorkspaceTab::Descriptors;
    apply(*app, {action::NextError{}});
    EXPECT_EQ(ws.last_notice, info_notice("Clean capture", "No USB error transfers found."));
    EXPECT_EQ(ws.selected_transaction_seq, 3u);
    EXPECT_EQ(ws.workspace_tab, WorkspaceTab::Descriptors);
}

// ---- clipboard ---------------------------------------------------------------------------------

TEST_F(ReducerTest, CopySnippetAndCopySummaryPutTheirTextsOnTheClipboard) {
    auto [app, tap] = start_tapped();
    ASSERT_TRUE(app);
    install_fixture(*app);
    SessionWorkspace& ws = app->session_workspace;
    // Seq 10 is the stalled transaction, at index 9 in the list.
    select_transaction(ws, 10);
    const TransactionView selected = ws.transaction(9);
    // The expected text is built from the same session before the action runs: the selected
    // transaction, its payload bytes and its device.
    const std::string snippet =
        generate_reproducer(repro_transaction(selected), selected_payload_bytes(ws),
                            find_device_by_key(ws, selected.device_key()), ReproLanguage::Python);
    // rfind from position 0 returns 0 only when the text starts with these words. It shows that
    // the expected snippet is real Python, so the comparison below can't pass on two empty texts.
    ASSERT_EQ(snippet.rfind("import usb.core", 0), 0u);
    const quarn::FrameOutput& copied = apply(*app, {action::CopySnippet{ReproLanguage::Python}});
    EXPECT_EQ(copied.copied_text, snippet);
    EXPECT_EQ(ws.last_notice,
              success_notice("Snippet copied", "Python (pyusb) reproducer copied to clipboard."));

    // A language outside the enum is named like the Wireshark filter, as the value 9 shows.
    const std::pair<ReproLanguage, const char*> names[] = {
        {ReproLanguage::Rust, "Rust (nusb)"},
        {ReproLanguage::C, "C (libusb)"},
        {ReproLanguage::Wireshark, "Wireshark Filter"},
        {static_cast<ReproLanguage>(9), "Wireshark Filter"},
    };
    for (const auto& [language, name] : names) {
        apply(*app, {action::CopySnippet{language}});
        EXPECT_EQ(ws.last_notice->message, std::string(name) + " reproducer copied to clipboard.");
    }

    // An unknown selected seq: nothing at all.
    ws.last_notice.reset();
    // The session ends at seq 10, so 99 names no transaction. The old notice was reset first, so
    // an empty one afterwards means that the action gave none.
    ws.selected_transaction_seq = 99;
    EXPECT_FALSE(apply(*app, {action::CopySnippet{ReproLanguage::Rust}}).copied_text);
    EXPECT_FALSE(ws.last_notice);

    // The summary describes the session and not the selection, so it is copied although the
    // selected seq is still unknown.
    const quarn::FrameOutput& summary = apply(*app, {action::CopySummary{}});
    ASSERT_TRUE(summary.copied_text);
    EXPECT_EQ(*summary.copied_text, ws.brief.markdown);
    EXPECT_FALSE(ws.brief.markdown.empty());
    EXPECT_EQ(ws.last_notice,
              success_notice("Trace summary copied",
                             "Formatted Markdown trace summary copied to clipboard."));
}

// ---- the save and export steps -----------------------------------------------------------------

TEST_F(ReducerTest, SaveAndExportSendCopiesOfTheSessionWithTheirLabels) {
    auto [app, tap] = start_tapped();
    ASSERT_TRUE(app);
    install_fixture(*app);
    SessionWorkspace& ws = app->session_workspace;
    const std::uint64_t epoch = ws.session_epoch;
    // Sent first, so it is the oldest task, and its label stays in the status while the exports
    // queue up behind it. No frame runs here: the save and export steps are called directly.
    save_session_to(*app, "/out/s.kvane");
    EXPECT_EQ(ws.busy_message, "Saving .kvane session…");
    const std::pair<ExportKind, const char*> kinds[] = {
        {ExportKind::Pcapng, "Exporting .pcapng…"}, {ExportKind::Csv, "Exporting .csv…"},
        {ExportKind::Html, "Exporting .html…"},     {ExportKind::Pdf, "Exporting .pdf…"},
        {ExportKind::Json, "Exporting .json…"},     {ExportKind::PlainText, "Exporting .txt…"},
        {ExportKind::Markdown, "Exporting .md…"},
    };
    // Each request is a busy task with its label; the status shows the oldest, which the
    // worker runs first.
    for (const auto& [kind, label] : kinds) {
        export_session_to(*app, "/out/e", kind);
        ASSERT_FALSE(app->busy.tasks.empty());
        EXPECT_EQ(app->busy.tasks.back().label, label);
        EXPECT_EQ(app->busy.tasks.back().kind, BusyKind::Export);
        EXPECT_EQ(ws.busy_message, "Saving .kvane session…");
    }
    const auto requests = tap.take_requests();
    // One save and seven exports, in the order they were sent.
    ASSERT_EQ(requests.size(), 8u);
    const auto& save = std::get<request::SaveSession>(requests[0]);
    EXPECT_EQ(save.path, fs::path("/out/s.kvane"));
    EXPECT_EQ(save.session.transactions, ws.transactions);
    EXPECT_EQ(save.epoch, epoch);
    // Starts at 1 to pass over the save, so request i belongs to kinds[i - 1]. Ids run on without
    // gaps: the CSV export is request 2 and has the save's id plus 2.
    for (std::size_t i = 1; i < requests.size(); ++i) {
        const ExportRequest& exp = std::get<request::ExportSession>(requests[i]).request;
        EXPECT_EQ(exp.kind, kinds[i - 1].first);
        EXPECT_EQ(exp.markdown, ws.brief.markdown);
        EXPECT_EQ(exp.session.transfers.size(), ws.transfers.size());
        EXPECT_EQ(exp.request_id, request_id_of(requests[0]) + i);
        EXPECT_EQ(exp.epoch, epoch);
    }
    EXPECT_EQ(ws.session_epoch, epoch);  // neither moves it
    EXPECT_FALSE(fs::exists(settings_file()));
}

// ---- unsaved changes ---------------------------------------------------------------------------

// Every step that would drop unsaved changes waits for the answer; Cancel drops it, Don't Save
// applies it; with no unsaved changes nothing waits.
TEST_F(ReducerTest, StepsThatDropUnsavedChangesWaitForTheAnswer) {
    // Steps that replace the session, close the window or lead to either of these. A new action
    // that drops the session belongs in this list as well.
    const UiAction steps[] = {action::CloseWindow{},
                              action::ClearSession{},
                              action::OpenExample{LabCapture::Stm32EnumStall},
                              action::ShowOpenDialog{},
                              action::OpenRecent{"/caps/other.pcap"},
                              action::StartCapture{}};
    for (const UiAction& step : steps) {
        SCOPED_TRACE(static_cast<int>(ui_action_tag(step)));
        auto [app, tap] = start_tapped();
        ASSERT_TRUE(app);
        install_fixture(*app);
        SessionWorkspace& ws = app->session_workspace;
        // The bookmark is the unsaved change. Without it the session counts as saved and the step
        // would go through at once, hence the assertion after it.
        upsert_bookmark(ws, ws.transfers.id(0), "keep me");
        ASSERT_TRUE(ws.dirty);
        (void)tap.take_requests();
        const std::uint64_t epoch = ws.session_epoch;
        const std::size_t transactions = ws.transactions.size();

        // The step is held back whole: the question is shown, and there is no window command, no
        // moved epoch, no file dialog and no request.
        const quarn::FrameOutput& asked = apply(*app, {step});
        EXPECT_TRUE(asked.commands.empty());
        EXPECT_EQ(app->shell.dialog, ShellDialog::UnsavedChanges);
        EXPECT_EQ(ws.session_epoch, epoch);
        EXPECT_EQ(ws.transactions.size(), transactions);
        EXPECT_FALSE(app->pending_dialog);
        EXPECT_TRUE(tap.take_requests().empty());

        // Cancel forgets the step as well as closing the question. The session and its unsaved
        // mark stay, so the same step has to ask again below.
        apply(*app, {action::ResolveUnsavedChanges{action::UnsavedChoice::Cancel}});
        EXPECT_EQ(app->shell.dialog, ShellDialog::None);
        EXPECT_FALSE(app->unsaved_guard);
        EXPECT_EQ(ws.transactions.size(), transactions);
        EXPECT_TRUE(ws.dirty);

        apply(*app, {step});
        ASSERT_TRUE(app->unsaved_guard);
        const quarn::FrameOutput& gone =
            apply(*app, {action::ResolveUnsavedChanges{action::UnsavedChoice::Discard}});
        EXPECT_FALSE(app->unsaved_guard);
        // The steps leave different traces: closing gives a window command, clearing moves the
        // epoch, and others leave a pending file dialog or a request. Any one of them shows that
        // the held step was applied.
        const bool went_on = !gone.commands.empty() || ws.session_epoch != epoch ||
                             app->pending_dialog.has_value() || !tap.take_requests().empty();
        EXPECT_TRUE(went_on) << "Don't Save did not apply the step";
    }

    auto [app, tap] = start_tapped();
    ASSERT_TRUE(app);
    install_fixture(*app);
    // The freshly installed session has no unsaved changes, so clearing happens in the same frame
    // without a question.
    const quarn::FrameOutput& out = apply(*app, {action::ClearSession{}});
    EXPECT_TRUE(out.commands.empty());
    EXPECT_EQ(app->shell.dialog, ShellDialog::None);
    EXPECT_TRUE(app->session_workspace.transactions.empty());
}

// Save… goes on only once the session file is written for the open session; a failed save
// drops the step and keeps everything.
TEST_F(ReducerTest, SaveGoesOnOnlyAfterTheSessionIsWritten) {
    for (const bool written : {true, false}) {
        SCOPED_TRACE(written);
        auto [app, tap] = start_tapped();
        ASSERT_TRUE(app);
        install_fixture(*app);
        SessionWorkspace& ws = app->session_workspace;
        upsert_bookmark(ws, ws.transfers.id(0), "keep me");
        (void)tap.take_requests();
        // Held back because of the bookmark; the held step is what a successful save has to carry
        // out later.
        apply(*app, {action::ClearSession{}});
        ASSERT_TRUE(app->unsaved_guard);
        // Stand in for the save dialog's answer.
        app->unsaved_guard->stage = UnsavedGuard::Stage::ChoosingPath;
        fs::path chosen = "/out/kept.kvane";
        // True means that the guard took the chosen path for its own save. Exactly one request
        // follows, and it carries the bookmark.
        ASSERT_TRUE(unsaved_guard_save_chosen(*app, chosen));
        const auto requests = tap.take_requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto& save = std::get<request::SaveSession>(requests[0]);
        EXPECT_EQ(save.session.document.annotations.size(), 1u);
        EXPECT_FALSE(ws.transactions.empty());  // nothing cleared before the save is written

        if (written) {
            // The reply repeats the request's id and epoch, which tie it to this save and to the
            // open session.
            apply_worker_reply(*app, reply::FileWritten{save.path, save.request_id, save.epoch,
                                                        ExportKind::SessionFile});
            // The written file clears the unsaved mark, and after that the held clear runs and
            // empties the session. In the failed case neither happens, so the bookmark isn't lost.
            EXPECT_FALSE(ws.dirty);
            EXPECT_TRUE(ws.transactions.empty());
        } else {
            apply_worker_reply(
                *app, reply::ErrorNotice{"Save failed", "disk full", save.request_id, save.epoch});
            EXPECT_TRUE(ws.dirty);
            EXPECT_FALSE(ws.transactions.empty());
        }
        // Empty in both cases: a failed save also gives up the held step, so it can't run by
        // surprise after a later save.
        EXPECT_FALSE(app->unsaved_guard);
    }
}

// The summary export writes the summary of the session as it is, a note made since included.
TEST_F(ReducerTest, TheSummaryExportHoldsTheNotesMadeSince) {
    auto [app, tap] = start_tapped();
    ASSERT_TRUE(app);
    install_fixture(*app);
    SessionWorkspace& ws = app->session_workspace;
    (void)tap.take_requests();
    // The note is made in a frame and the export is called right after it, with no further frame
    // between them. The markdown in the request therefore has to contain the note by then.
    apply(*app, {action::SaveNote{ws.transfers.id(0), "a fresh note"}});
    export_session_to(*app, "/out/summary.md", ExportKind::Markdown);
    const auto requests = tap.take_requests();
    ASSERT_EQ(requests.size(), 1u);
    const ExportRequest& exp = std::get<request::ExportSession>(requests[0]).request;
    EXPECT_NE(exp.markdown.find("a fresh note"), std::string::npos) << exp.markdown;
}

// A transfer selected from outside the table that the filters hide is shown: they are cleared,
// and the notice says so; a shown one keeps them.
TEST_F(ReducerTest, SelectingAHiddenTransferClearsTheFilters) {
    auto [app, tap] = start_tapped();
    ASSERT_TRUE(app);
    install_fixture(*app);
    SessionWorkspace& ws = app->session_workspace;
    apply(*app, {action::ApplyPreset{QuickFilterPreset::Errors}});
    ASSERT_EQ(ws.visible_paired.size(), 1u);  // the stalled one
    // Both ids are copied before anything is selected, because the visible rows change once the
    // filters are cleared.
    const std::string shown_id = ws.transaction(ws.visible_paired[0]).primary_packet_id();
    const std::string hidden_id = ws.transaction(0).primary_packet_id();

    // This transfer passes the filter, so selecting it leaves the preset alone.
    apply(*app, {action::SelectPacket{shown_id}});
    EXPECT_EQ(ws.quick_filter, QuickFilterPreset::Errors);

    // The first transaction is no error and is hidden by the preset. Selecting its packet resets
    // the preset and errors-only, which brings all rows back, and then selects the transaction the
    // packet belongs to.
    apply(*app, {action::SelectPacket{hidden_id}});
    EXPECT_EQ(ws.quick_filter, QuickFilterPreset::All);
    EXPECT_FALSE(ws.errors_only);
    EXPECT_EQ(ws.visible_paired.size(), ws.transactions.size());
    ASSERT_TRUE(ws.last_notice);
    EXPECT_EQ(ws.last_notice->title, "Filters cleared");
    EXPECT_EQ(ws.selected_transaction_seq, ws.transaction(0).seq());
}

}  // namespace
}  // namespace korvane::apptest
