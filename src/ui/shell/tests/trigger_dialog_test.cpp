// The capture trigger dialog: the filter card's columns, the footer's flags, and closing by
// Escape, which keeps the drafts as typed.
#include <gtest/gtest.h>

#include "app/core/app.hpp"
#include "app/core/product_catalog.hpp"
#include "domain/workspace.hpp"
#include "quarn/components/modal.hpp"
#include "quarn/testing/harness.hpp"
#include "ui/shell/dialogs.hpp"

namespace korvane {
namespace {

TEST(TriggerDialog, ColumnsSplitTheWidthLeftRoundedDown) {
    EXPECT_FLOAT_EQ(trigger_columns(600.0f).left, 295.0f);
    EXPECT_FLOAT_EQ(trigger_columns(600.0f).right, 295.0f);
    EXPECT_FLOAT_EQ(trigger_columns(601.0f).left, 295.0f);
    EXPECT_FLOAT_EQ(trigger_columns(601.0f).right, 296.0f);
    EXPECT_FLOAT_EQ(trigger_columns(100.0f).left, 155.0f);  // at least 320 wide
}

TEST(TriggerDialog, FooterSetsTheFlagOfTheClickedButton) {
    quarn::testing::Harness h;
    TriggerOutcome outcome;
    auto draw = [&](quarn::Ui& ui) {
        draw_trigger_dialog_footer(ui, product_catalog(ui.ctx()), outcome);
    };
    h.run(draw);
    h.click_at({790.0f, 12.0f}, draw);  // Apply sits at the far right
    EXPECT_TRUE(outcome.apply);
    EXPECT_FALSE(outcome.reset || outcome.cancel);
    outcome = {};
    h.click_at({20.0f, 12.0f}, draw);  // Reset at the left
    EXPECT_TRUE(outcome.reset);
    EXPECT_FALSE(outcome.apply || outcome.cancel);
}

TEST(TriggerDialog, EscapeClosesAndKeepsTheDrafts) {
    quarn::testing::Harness h(quarn::testing::HarnessOptions{{1380.0f, 860.0f}});
    AnalyzerApp app;
    app.session_workspace = new_live_workspace();
    ShellState draft;
    draft.startup_visible = false;
    draft.dialog = ShellDialog::CaptureTrigger;
    draft.trigger_limit = " 5000 ";
    draft.trigger_text = "AT+RST";
    draft.trigger_enabled = true;
    std::vector<UiAction> actions;
    auto draw = [&](quarn::Ui& ui) {
        ShellFrameContext frame{app.session_workspace, "", "", "", std::nullopt};
        actions = draw_shell_frame(ui, frame, draft);
    };
    h.run_frames(3, draw);
    EXPECT_EQ(draft.dialog, ShellDialog::CaptureTrigger);
    h.tap_key(quarn::Key::Escape);
    h.run(draw);
    EXPECT_EQ(draft.dialog, ShellDialog::None);
    EXPECT_TRUE(actions.empty());
    EXPECT_EQ(draft.trigger_limit, " 5000 ");
    EXPECT_EQ(draft.trigger_text, "AT+RST");
    EXPECT_TRUE(draft.trigger_enabled);
}

TEST(TriggerDialog, ApplyPushesOneActionWithTheTextsAsTyped) {
    quarn::testing::Harness h(quarn::testing::HarnessOptions{{1380.0f, 860.0f}});
    AnalyzerApp app;
    app.session_workspace = new_live_workspace();
    ShellState draft;
    draft.startup_visible = false;
    draft.dialog = ShellDialog::CaptureTrigger;
    draft.trigger_limit = " 5000 ";
    draft.trigger_hex = "a5 5a";
    draft.trigger_enabled = true;
    std::size_t applied = 0;
    std::optional<action::ApplyTrigger> seen;
    auto draw = [&](quarn::Ui& ui) {
        ShellFrameContext frame{app.session_workspace, "", "", "", std::nullopt};
        for (const UiAction& a : draw_shell_frame(ui, frame, draft)) {
            if (const auto* t = std::get_if<action::ApplyTrigger>(&a)) {
                ++applied;
                seen = *t;
            }
        }
    };
    h.run_frames(3, draw);
    h.click_at({880.0f, 610.0f}, draw);  // Apply Trigger, at the footer's right end
    EXPECT_EQ(applied, 1u);
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, (action::ApplyTrigger{"", "", "a5 5a", " 5000 ", true, true}));
    EXPECT_EQ(draft.dialog, ShellDialog::None);
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST(StartupScreen, NarrowWindowsGiveTilesOf125) {
    EXPECT_FLOAT_EQ(startup_tile_width(200.0f), 125.0f);
    EXPECT_FLOAT_EQ(startup_tile_width(590.0f), 290.0f);
}

TEST(StartupScreen, IsMeasuredFirstAndEscapeHidesIt) {
    quarn::testing::Harness h(quarn::testing::HarnessOptions{{1380.0f, 860.0f}});
    AnalyzerApp app;
    app.session_workspace = new_live_workspace();
    ShellState draft;
    auto draw = [&](quarn::Ui& ui) {
        ShellFrameContext frame{app.session_workspace, "", "", "", std::nullopt};
        draw_shell_frame(ui, frame, draft);
    };
    const quarn::FrameOutput& first = h.run(draw);
    ASSERT_FALSE(first.discard_reasons.empty());
    EXPECT_EQ(first.discard_reasons.front(), quarn::kMeasureDialogReason);
    h.run_frames(2, draw);
    EXPECT_TRUE(draft.startup_visible);
    h.tap_key(quarn::Key::Escape);
    h.run(draw);
    EXPECT_FALSE(draft.startup_visible);
}

}  // namespace
}  // namespace korvane
