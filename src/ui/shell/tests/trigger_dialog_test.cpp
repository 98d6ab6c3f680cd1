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

using namespace korvane::shell;

// The two columns share the width less a gap of 10. At 600 that is 590 / 2 = 295 each. At 601 the
// halves would be 295.5, so the left one is rounded down to 295 and the right one takes the
// remaining 296. A width of 100 is first raised to 320, which gives (320 - 10) / 2 = 155.
TEST(TriggerDialog, ColumnsSplitTheWidthLeftRoundedDown) {
    EXPECT_FLOAT_EQ(trigger_columns(600.0f).left, 295.0f);
    EXPECT_FLOAT_EQ(trigger_columns(600.0f).right, 295.0f);
    EXPECT_FLOAT_EQ(trigger_columns(601.0f).left, 295.0f);
    EXPECT_FLOAT_EQ(trigger_columns(601.0f).right, 296.0f);
    EXPECT_FLOAT_EQ(trigger_columns(100.0f).left, 155.0f);  // at least 320 wide
}

// Draws the footer alone, without the shell or the dialog around it, so the click points are
// relative to the footer's own layout. Each click must raise its own flag and leave the other two
// down.
TEST(TriggerDialog, FooterSetsTheFlagOfTheClickedButton) {
    quarn::testing::Harness h;
    TriggerOutcome outcome;
    const SessionWorkspace ws;
    const ShellFrameContext frame{ws, "", "", "", std::nullopt};
    ShellState draft;
    UiActions actions;
    auto draw = [&](quarn::Ui& ui) {
        draw_trigger_dialog_footer(ui, make_view_pass(ui, frame, draft, actions), outcome);
    };
    // One pass before the first click, so that the buttons have been laid out when the pointer
    // arrives.
    h.run(draw);
    h.click_at({790.0f, 12.0f}, draw);  // Apply sits at the far right
    EXPECT_TRUE(outcome.apply);
    EXPECT_FALSE(outcome.reset || outcome.cancel);
    // `outcome` outlives the passes. Without this reset the apply flag of the first click would
    // still be up and fail the last check.
    outcome = {};
    h.click_at({20.0f, 12.0f}, draw);  // Reset at the left
    EXPECT_TRUE(outcome.reset);
    EXPECT_FALSE(outcome.apply || outcome.cancel);
}

// Escape must close the dialog without telling the application anything: the action list stays
// empty and the drafts keep even the blanks around " 5000 ", so reopening could show what was
// typed.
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
        // Assigned, not appended: after a run the list holds what the latest pass returned.
        actions = draw_shell_frame(ui, frame, draft);
    };
    h.run_frames(3, draw);
    EXPECT_EQ(draft.dialog, ShellDialog::CaptureTrigger);
    // The key is only queued here, as no draw function is passed. The run that follows is what
    // lets the shell see it, unlike `click_at`, which is handed `draw` itself.
    h.tap_key(quarn::Key::Escape);
    h.run(draw);
    EXPECT_EQ(draft.dialog, ShellDialog::None);
    EXPECT_TRUE(actions.empty());
    EXPECT_EQ(draft.trigger_limit, " 5000 ");
    EXPECT_EQ(draft.trigger_text, "AT+RST");
    EXPECT_TRUE(draft.trigger_enabled);
}

// Follows a click on Apply from the drafts to the action list. The limit must arrive as " 5000 "
// with its blanks, so trimming or parsing it is left to whoever handles the action.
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
    // Counted over all the passes, the three before the click included, so an action pushed too
    // early or pushed again by a later pass shows up as a count other than 1.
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
    // The point holds for a 1380 x 860 window and the dialog's present size. A change of the
    // dialog's layout means moving it here and in the refusal test below, which clicks the same
    // spot.
    h.click_at({880.0f, 610.0f}, draw);  // Apply Trigger, at the footer's right end
    EXPECT_EQ(applied, 1u);
    ASSERT_TRUE(seen);
    // The endpoint and text drafts were never filled and travel as empty strings. The hex text
    // keeps its space.
    EXPECT_EQ(*seen, (action::ApplyTrigger{"", "", "a5 5a", " 5000 ", true, true}));
    EXPECT_EQ(draft.dialog, ShellDialog::None);
}

// Values the capture could never use are named; blank fields and every form
// the matcher compares against pass.
TEST(TriggerDialog, RefusalNamesTheFirstValueTheCaptureCannotUse) {
    const quarn::Catalog en = product_catalog(quarn::kEnglish);
    // Each row gives three drafts as typed and the expected message, where an empty one means
    // accepted. The edges: 18446744073709551615 is the largest 64-bit count and passes, one more
    // is refused; "+12" passes but "-5" does not; 129 is the decimal form of 0x81, while 256 no
    // longer fits a byte; "0x8" and "081" are refused for their form. The last row has two bad
    // values and must name the endpoint, which is checked before the count.
    struct Case {
        const char* endpoint;
        const char* limit;
        const char* hex;
        const char* refusal;
    } cases[] = {
        {"", "", "", ""},
        {"  ", " ", " ", ""},
        {"0x81", "5000", "a5 5a", ""},
        {" 0x81 IN ", "+12", "0xA5", ""},
        {"0x02 out", "0", "", ""},
        {"129", "18446744073709551615", "", ""},
        {"0", "", "", ""},
        {"zz", "", "", "Endpoint \u201czz\u201d is not an endpoint: write 0x02, 0x81 IN or 129."},
        {"0x8", "", "", "Endpoint \u201c0x8\u201d is not an endpoint: write 0x02, 0x81 IN or 129."},
        {"256", "", "", "Endpoint \u201c256\u201d is not an endpoint: write 0x02, 0x81 IN or 129."},
        {"081", "", "", "Endpoint \u201c081\u201d is not an endpoint: write 0x02, 0x81 IN or 129."},
        {"0x81 up", "", "",
         "Endpoint \u201c0x81 up\u201d is not an endpoint: write 0x02, 0x81 IN or 129."},
        {"", "AT", "",
         "Packet count \u201cAT\u201d is not a number: write digits only, such as 5000."},
        {"", "-5", "",
         "Packet count \u201c-5\u201d is not a number: write digits only, such as 5000."},
        {"", "12ab", "",
         "Packet count \u201c12ab\u201d is not a number: write digits only, such as 5000."},
        {"", "18446744073709551616", "",
         "Packet count \u201c18446744073709551616\u201d is not a number: write digits only, such "
         "as 5000."},
        {"", "", "zz",
         "Hex pattern \u201czz\u201d holds no hex digit: write bytes such as a5 5a ff."},
        {"zz", "AT", "", "Endpoint \u201czz\u201d is not an endpoint: write 0x02, 0x81 IN or 129."},
    };
    for (const Case& c : cases) {
        // A new draft for each row, so no value carries over from the row before.
        ShellState draft;
        draft.trigger_endpoint = c.endpoint;
        draft.trigger_limit = c.limit;
        draft.trigger_hex = c.hex;
        EXPECT_EQ(trigger_draft_refusal(draft, en), c.refusal)
            << c.endpoint << " | " << c.limit << " | " << c.hex;
    }
    // The same refusal through the other catalog: the sentence changes with the language, but the
    // typed value is quoted unchanged.
    ShellState draft;
    draft.trigger_limit = "AT";
    EXPECT_EQ(trigger_draft_refusal(draft, product_catalog(quarn::kSimplifiedChinese)),
              "\u6293\u5305\u6570\u91cf\u201cAT\u201d\u4e0d\u662f\u6570\u5b57\uff1a\u8bf7\u53ea"
              "\u5199\u6570\u5b57\uff0c\u5982 5000\u3002");
}

// Unlike a valid Apply, a refused one pushes no action, leaves the dialog open with the draft
// untouched, and stores the reason in `trigger_refusal`.
TEST(TriggerDialog, ApplyWithAnUnusableValueKeepsTheDialogOpenAndSaysWhy) {
    quarn::testing::Harness h(quarn::testing::HarnessOptions{{1380.0f, 860.0f}});
    AnalyzerApp app;
    app.session_workspace = new_live_workspace();
    ShellState draft;
    draft.startup_visible = false;
    draft.dialog = ShellDialog::CaptureTrigger;
    draft.trigger_endpoint = "zz";
    draft.trigger_enabled = true;
    std::size_t applied = 0;
    auto draw = [&](quarn::Ui& ui) {
        ShellFrameContext frame{app.session_workspace, "", "", "", std::nullopt};
        for (const UiAction& a : draw_shell_frame(ui, frame, draft))
            applied += std::holds_alternative<action::ApplyTrigger>(a);
    };
    h.run_frames(3, draw);
    h.click_at({880.0f, 610.0f}, draw);  // Apply Trigger
    EXPECT_EQ(applied, 0u);
    EXPECT_EQ(draft.dialog, ShellDialog::CaptureTrigger);
    EXPECT_EQ(draft.trigger_endpoint, "zz");
    // Only the quoted value is looked for. The full wording is checked by the table of cases
    // above, so a change of text needs mending there alone.
    EXPECT_NE(draft.trigger_refusal.find("\u201czz\u201d"), std::string::npos);
    // Mending the value takes the message away on the next pass.
    draft.trigger_endpoint = "0x81";
    h.run(draw);
    EXPECT_TRUE(draft.trigger_refusal.empty());
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

using namespace korvane::shell;

// At 590 a tile gets half the width less 10: 580 / 2 = 290. The same sum at 200 would give 95, and
// the tile is held at 125 instead.
TEST(StartupScreen, NarrowWindowsGiveTilesOf125) {
    EXPECT_FLOAT_EQ(startup_tile_width(200.0f), 125.0f);
    EXPECT_FLOAT_EQ(startup_tile_width(590.0f), 290.0f);
}

// The draft is left at its defaults here, which show the startup screen; the other tests have to
// switch it off to reach the workbench.
TEST(StartupScreen, IsMeasuredFirstAndEscapeHidesIt) {
    quarn::testing::Harness h(quarn::testing::HarnessOptions{{1380.0f, 860.0f}});
    AnalyzerApp app;
    app.session_workspace = new_live_workspace();
    ShellState draft;
    auto draw = [&](quarn::Ui& ui) {
        ShellFrameContext frame{app.session_workspace, "", "", "", std::nullopt};
        draw_shell_frame(ui, frame, draft);
    };
    // `first` is a reference to the harness's output, so it is read before the next run can
    // replace it.
    const quarn::FrameOutput& first = h.run(draw);
    ASSERT_FALSE(first.discard_reasons.empty());
    // The first pass does not know the dialog's size yet. It is drawn to be measured and then
    // discarded, and this must be the first reason given.
    EXPECT_EQ(first.discard_reasons.front(), quarn::kMeasureDialogReason);
    // The screen must survive ordinary frames, so that its closing below can be put down to
    // Escape.
    h.run_frames(2, draw);
    EXPECT_TRUE(draft.startup_visible);
    h.tap_key(quarn::Key::Escape);
    h.run(draw);
    EXPECT_FALSE(draft.startup_visible);
}

}  // namespace
}  // namespace korvane
