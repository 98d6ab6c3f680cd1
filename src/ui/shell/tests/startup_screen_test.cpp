// The startup screen and the dialog host through the shell frame, as the controller runs it:
// the draft and the actions of a frame carry over from a discarded pass to the next. The
// startup screen's choices (recents, examples, the Open tile, Clear), its first measured
// pass, and the trigger dialog's Reset and close label.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "app/core/app.hpp"
#include "app/core/product_catalog.hpp"
#include "domain/workspace.hpp"
#include "quarn/components/modal.hpp"
#include "quarn/fonts/fonts.hpp"
#include "quarn/i18n/language.hpp"
#include "quarn/testing/harness.hpp"
#include "quarn/theme/theme.hpp"
#include "ui/shell/dialogs.hpp"

namespace korvane {
namespace {

using namespace korvane::shell;

struct ShellRig {
    ShellRig() : harness_(quarn::testing::HarnessOptions{{1380.0f, 860.0f}}) {
        app_.session_workspace = new_live_workspace();
        harness_.ctx().accessibility().set_active(true);
    }

    // One frame; the actions of all its passes (a discarded pass keeps its actions and its
    // draft for the next pass, as the controller does).
    std::vector<UiAction> frame() {
        std::vector<UiAction> actions;
        harness_.run([&](quarn::Ui& ui) {
            ShellFrameContext context{app_.session_workspace, "", "", "", std::nullopt};
            for (UiAction& a : draw_shell_frame(ui, context, draft_))
                actions.push_back(std::move(a));
        });
        return actions;
    }
    // The frames until the startup screen stands still (its opening animation done).
    void settle() {
        for (int i = 0; i < 30; ++i)
            frame();
    }
    const quarn::AccessNode* node(std::string_view label) {
        const auto& nodes = harness_.ctx().accessibility().nodes();
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            if (it->info.label == label) return &*it;
        return nullptr;
    }
    std::vector<std::string> labels_starting(std::string_view prefix) {
        std::vector<std::string> out;
        for (const auto& n : harness_.ctx().accessibility().nodes())
            if (n.info.label && n.info.label->starts_with(prefix)) out.push_back(*n.info.label);
        return out;
    }
    // Clicks the widget labelled `label` (moved there, pressed, released: three frames).
    std::vector<UiAction> click(std::string_view label) {
        const quarn::AccessNode* n = node(label);
        EXPECT_TRUE(n) << label;
        if (!n) return {};
        const quarn::Vec2 at = n->rect.center();
        harness_.move_to(at);
        std::vector<UiAction> actions = frame();
        harness_.press();
        for (UiAction& a : frame())
            actions.push_back(std::move(a));
        harness_.release();
        for (UiAction& a : frame())
            actions.push_back(std::move(a));
        return actions;
    }

    quarn::testing::Harness harness_;
    AnalyzerApp app_;
    ShellState draft_;
};

class StartupScreenTest : public ::testing::Test, public ShellRig {};

TEST(StartupScreenHint, NamesTheDetectedDevicesWhenThereAreAny) {
    const quarn::Catalog en = product_catalog(quarn::kEnglish);
    EXPECT_EQ(startup_live_hint(en, 0), "usbmon · USBPcap · macOS XHC");
    EXPECT_EQ(startup_live_hint(en, 3), "usbmon · USBPcap · macOS XHC · 3 detected");
    EXPECT_EQ(startup_live_hint(product_catalog(quarn::kSimplifiedChinese), 3),
              "usbmon · USBPcap · macOS XHC · 已检测 3 台");
}

// A tile too narrow for its title shows the longest prefix of whole characters with "…":
// each case's tile is as wide as its expected text needs, so one character more would not
// fit. An ASCII character after a multi-byte one is where a byte-wise cut went wrong.
TEST(StartupTile, ShortensItsTitleBetweenWholeCharacters) {
    struct Case {
        std::string_view title;
        std::string_view shown;
    };
    const Case cases[] = {
        {"Open", "Open"},
        {"a·bcdefgh", "a·…"},            // two-byte, then ASCII
        {"汉字ab€cd tail", "汉字ab€…"},  // three-byte, then ASCII
        {"x😀yz and more", "x😀…"},        // four-byte, then ASCII
        {"äöüß-Gerät", "äö…"},           // two-byte, then two-byte
        {"Live 𝄞 capture", "Live 𝄞…"},   // four-byte, then a space
    };
    for (const Case& c : cases) {
        quarn::testing::Harness h;
        quarn::RecordingSink sink;
        const quarn::Theme theme = quarn::dark_theme_defaults();
        const SessionWorkspace ws;
        const ShellFrameContext frame{ws, "", "", "", std::nullopt};
        ShellState draft;
        UiActions actions;
        std::string expected;  // as laid out: a character without a glyph shows as U+FFFD
        h.run([&](quarn::Ui& ui) {
            sink.clear();
            quarn::apply_theme(theme, ui);
            const quarn::GalleyPtr shown = ui.ctx().layout_no_wrap(
                std::string(c.shown), quarn::heading_font(12.5f, ui), theme.text);
            expected = shown->text;
            const float text_width = shown->size.x;
            ui.painter() = quarn::Painter(&sink, ui.clip_rect());
            // The text area is the tile less the icon box (12 + 32 + 10) and 10 on the right.
            draw_start_tile(ui, make_view_pass(ui, frame, draft, actions), text_width + 64.25f,
                            quarn::IconKind::FolderOpen, c.title, "hint", false);
        });
        std::vector<std::string> texts;
        for (const auto& shape : sink.shapes_of<quarn::TextShape>())
            texts.push_back(shape.galley->text);
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end())
            << c.title << " shown as " << (texts.empty() ? "nothing" : texts.front());
    }
}

TEST_F(StartupScreenTest, ShowsTheFirstFourRecentsAndAChosenOneOpensAndHidesIt) {
    for (int i = 0; i < 10; ++i) {
        RecentSession recent;
        recent.title = "Capture " + std::to_string(i);
        recent.path = "/captures/c" + std::to_string(i) + ".pcapng";
        app_.session_workspace.settings.recent_sessions.push_back(recent);
    }
    settle();
    EXPECT_EQ(labels_starting("Capture "),
              (std::vector<std::string>{
                  "Capture 0 — /captures/c0.pcapng", "Capture 1 — /captures/c1.pcapng",
                  "Capture 2 — /captures/c2.pcapng", "Capture 3 — /captures/c3.pcapng"}));
    EXPECT_FALSE(node("Saved .kvane sessions and opened .pcap/.pcapng files appear here."));
    const std::vector<UiAction> actions = click("Capture 2 — /captures/c2.pcapng");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], UiAction(action::OpenRecent{"/captures/c2.pcapng"}));
    EXPECT_FALSE(draft_.startup_visible);
}

// A recent entry too long for its button ends with "…" in it and still opens its whole path.
TEST_F(StartupScreenTest, ALongRecentEndsInAnEllipsisAndOpensItsPath) {
    RecentSession recent;
    recent.title = "keyboard capture of the second bench with the long cable";
    recent.path = "/home/lab/captures/2026/bench-two/keyboard-with-the-long-cable-and-hub.pcapng";
    app_.session_workspace.settings.recent_sessions = {recent};
    settle();
    const std::vector<std::string> shown = labels_starting("keyboard capture");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].ends_with("\u2026")) << shown[0];
    EXPECT_LT(shown[0].size(), recent.title.size() + 3 + recent.path.size());
    const std::vector<UiAction> actions = click(shown[0]);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], UiAction(action::OpenRecent{recent.path}));
}

TEST_F(StartupScreenTest, WithoutRecentsItSaysSoAndClearAsksToClear) {
    settle();
    EXPECT_TRUE(node("Saved .kvane sessions and opened .pcap/.pcapng files appear here."));
    const std::vector<UiAction> actions = click("Clear");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<action::ClearRecents>(actions[0]));
    EXPECT_TRUE(draft_.startup_visible);
}

TEST_F(StartupScreenTest, ExamplesOpenTheirCaptureAndTheOpenTileKeepsTheScreen) {
    const std::pair<const char*, LabCapture> examples[] = {
        {"STM32 STALL", LabCapture::Stm32EnumStall},
        {"HID Keyboard", LabCapture::HidKeyboardJitter},
        {"CDC Serial", LabCapture::CdcAtModem},
        {"MSC SCSI", LabCapture::MscScsiSense},
    };
    EXPECT_EQ(static_cast<int>(LabCapture::Stm32EnumStall), 0);
    EXPECT_EQ(static_cast<int>(LabCapture::HidKeyboardJitter), 2);
    EXPECT_EQ(static_cast<int>(LabCapture::CdcAtModem), 3);
    EXPECT_EQ(static_cast<int>(LabCapture::MscScsiSense), 4);
    for (const auto& [label, capture] : examples) {
        draft_.startup_visible = true;
        settle();
        const std::vector<UiAction> actions = click(label);
        ASSERT_EQ(actions.size(), 1u) << label;
        EXPECT_EQ(actions[0], UiAction(action::OpenExample{capture})) << label;
        EXPECT_FALSE(draft_.startup_visible) << label;
    }
    draft_.startup_visible = true;
    settle();
    const std::vector<UiAction> actions = click("Open Capture File");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<action::ShowOpenDialog>(actions[0]));
    EXPECT_TRUE(draft_.startup_visible);
}

// The screen's first frame is measured in a pass that is discarded; a click in that frame, at
// the place the button takes in it, acts once.
TEST_F(StartupScreenTest, AClickInTheMeasuredFirstFrameActsOnce) {
    quarn::Vec2 at;
    {
        ShellRig probe;  // the same first frame, to learn where the button is
        probe.frame();
        const quarn::AccessNode* n = probe.node("HID Keyboard");
        ASSERT_TRUE(n);
        at = n->rect.center();
    }
    harness_.move_to(at);
    harness_.press();
    harness_.release();
    const std::vector<UiAction> actions = frame();
    const quarn::FrameOutput& out = harness_.last_output();
    ASSERT_FALSE(out.discard_reasons.empty());
    EXPECT_EQ(out.discard_reasons.front(), quarn::kMeasureDialogReason);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], UiAction(action::OpenExample{LabCapture::HidKeyboardJitter}));
    EXPECT_FALSE(draft_.startup_visible);
}

TEST_F(StartupScreenTest, NoDialogAndNoStartupScreenDrawsNoModal) {
    draft_.startup_visible = false;
    harness_.tap_key(quarn::Key::Escape);
    EXPECT_TRUE(frame().empty());
    EXPECT_FALSE(node("Open Workbench"));
    EXPECT_EQ(draft_.dialog, ShellDialog::None);
}

TEST_F(StartupScreenTest, TriggerResetKeepsTheDialogOpenWithEmptyDrafts) {
    draft_.startup_visible = false;
    draft_.dialog = ShellDialog::CaptureTrigger;
    draft_.trigger_enabled = true;
    draft_.trigger_status_error = false;
    draft_.trigger_endpoint = "0x81";
    draft_.trigger_text = "AT";
    draft_.trigger_hex = "01";
    draft_.trigger_limit = "250";
    settle();
    EXPECT_TRUE(click("Reset").empty());
    EXPECT_EQ(draft_.dialog, ShellDialog::CaptureTrigger);
    EXPECT_FALSE(draft_.trigger_enabled);
    EXPECT_TRUE(draft_.trigger_status_error);
    EXPECT_EQ(
        draft_.trigger_endpoint + draft_.trigger_text + draft_.trigger_hex + draft_.trigger_limit,
        "");
}

// The header's close button says "Close" in every language.
TEST_F(StartupScreenTest, TriggerDialogCloseButtonSaysCloseInChinese) {
    quarn::set_language(harness_.ctx(), quarn::kSimplifiedChinese);
    draft_.startup_visible = false;
    draft_.dialog = ShellDialog::CaptureTrigger;
    settle();
    EXPECT_TRUE(node("抓包停止触发器"));  // the title follows the language
    EXPECT_TRUE(node("Close"));
    EXPECT_TRUE(click("Close").empty());
    EXPECT_EQ(draft_.dialog, ShellDialog::None);
}

}  // namespace
}  // namespace korvane
