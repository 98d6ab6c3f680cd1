// The filter bar and the empty states, drawn headless against a real application object whose
// actions go through the real reducer.
#include <gtest/gtest.h>

#include "app/core/reducer.hpp"
#include "trace_rig.hpp"

namespace korvane::trace::test {
namespace {

// Sends the collected actions through the reducer in their order, so that the next frame draws the
// state they lead to.
void apply_all(AnalyzerApp& app, const std::vector<UiAction>& actions) {
    for (const auto& a : actions)
        apply_ui_action(app, a);
}

TEST(FilterBar, HexSwitchCarriesTheQueryAndShowsTheInvalidHexState) {
    TraceRig rig;
    rig.install(generated_session(20));
    rig.frame();
    rig.draft.focus_filter = true;  // the shortcut's request
    rig.frame();
    EXPECT_FALSE(rig.draft.focus_filter);  // the request is taken and cleared
    const auto field = rig.find("Text");
    ASSERT_TRUE(field);
    // The field is reached from its neighbour: 120 points left of the Text switch and level with
    // it.
    rig.click({field->min.x - 120.0f, field->center().y});
    rig.h.type_text("usb");
    const auto typed = rig.frame();
    ASSERT_EQ(of<action::SetFilterFields>(typed).size(), 1u);
    EXPECT_EQ(rig.draft.filter_text, "usb");
    apply_all(rig.app, typed);
    rig.frame();
    // Down while the field has the focus moves no selection.
    rig.h.tap_key(quarn::Key::ArrowDown);
    EXPECT_TRUE(of<action::SelectTransaction>(rig.frame()).empty());

    const auto hex = rig.find("Hex");
    ASSERT_TRUE(hex);
    const auto switched = rig.click(hex->center());
    const auto fields = of<action::SetFilterFields>(switched);
    ASSERT_EQ(fields.size(), 1u);
    // The query moves from the text member to the hex member and leaves the text empty.
    EXPECT_EQ(fields[0], (action::SetFilterFields{"", "", "usb", std::nullopt, std::nullopt}));
    EXPECT_TRUE(rig.draft.filter_hex_mode);
    // Only after the reducer has applied usb as a hex pattern can the next frame show the invalid
    // state, since usb is no hex.
    apply_all(rig.app, switched);
    rig.frame();
    EXPECT_TRUE(rig.shows("Invalid hex pattern"));
    EXPECT_TRUE(rig.shows("Search as Text"));

    const auto back = rig.click(rig.find("Search as Text")->center());
    const auto fields_back = of<action::SetFilterFields>(back);
    ASSERT_EQ(fields_back.size(), 1u);
    EXPECT_EQ(fields_back[0], (action::SetFilterFields{"", "usb", "", std::nullopt, std::nullopt}));
    EXPECT_FALSE(rig.draft.filter_hex_mode);
}

// The shortcut's request focuses the field whether or not the field was drawn before: typed
// text lands in it without a click, and Down then moves no selection.
TEST(FilterBar, FocusFilterTakesTheKeyboard) {
    // With 0 the request meets the very first frame; with 2 the field has been drawn before.
    for (const int earlier_frames : {0, 2}) {
        SCOPED_TRACE(earlier_frames);
        TraceRig rig;
        rig.install(generated_session(20));
        for (int i = 0; i < earlier_frames; ++i)
            rig.frame();
        rig.draft.focus_filter = true;
        rig.frame();
        EXPECT_FALSE(rig.draft.focus_filter);
        rig.frame();  // the editor is active from the frame after the request
        rig.h.type_text("ab");
        const auto typed = rig.frame();
        EXPECT_EQ(rig.draft.filter_text, "ab");
        ASSERT_EQ(of<action::SetFilterFields>(typed).size(), 1u);
        rig.frame();
        rig.h.tap_key(quarn::Key::ArrowDown);
        EXPECT_TRUE(of<action::SelectTransaction>(rig.frame()).empty());
        EXPECT_EQ(rig.draft.filter_text, "ab");
    }
}

TEST(FilterBar, BlankHexIsNoPattern) {
    PacketFilter filter;
    // Spaces alone count as no pattern rather than a bad one; zz holds no hex digit, and 01 06
    // reads as two bytes.
    filter.hex = "   ";
    EXPECT_FALSE(applied_hex_is_invalid(filter));
    filter.hex = "zz";
    EXPECT_TRUE(applied_hex_is_invalid(filter));
    filter.hex = "01 06";
    EXPECT_FALSE(applied_hex_is_invalid(filter));
    TraceRig rig;
    rig.install(generated_session(5));
    apply_ui_action(rig.app, action::SetFilterFields{"", "", "   ", std::nullopt, std::nullopt});
    apply_ui_action(
        rig.app, action::SetFilterFields{"", "nothing matches", "   ", std::nullopt, std::nullopt});
    // Five rows exist and the text hides all of them; the blank hex must not turn this into the
    // invalid hex state.
    EXPECT_EQ(empty_state_kind(5, rig.ws()), EmptyStateKind::Filtered);
}

TEST(FilterBar, ResetShowsOnlyOffTheDefaultsAndKeepsHexMode) {
    ShellState d;
    EXPECT_FALSE(filters_differ_from_defaults(d, false));
    EXPECT_TRUE(filters_differ_from_defaults(d, true));
    d.filter_direction = TransferDirection::Out;
    EXPECT_TRUE(filters_differ_from_defaults(d, false));

    TraceRig rig;
    rig.install(generated_session(20));
    rig.frame();
    EXPECT_FALSE(rig.shows("Reset"));
    // The draft is changed directly without an action, so its fields alone must bring up Reset.
    rig.draft.filter_direction = TransferDirection::Out;
    rig.draft.filter_hex_mode = true;
    rig.draft.filter_hex = "01";
    rig.frame();
    const auto reset = rig.find("Reset");
    ASSERT_TRUE(reset);
    const auto actions = rig.click(reset->center());
    EXPECT_EQ(of<action::ClearFilters>(actions).size(), 1u);
    // The test applies no action after the click, so drawing the button must itself have cleared
    // the direction and the hex text in the draft, while the hex mode stays on.
    EXPECT_TRUE(rig.draft.filter_hex_mode);
    EXPECT_FALSE(rig.draft.filter_direction);
    EXPECT_TRUE(rig.draft.filter_hex.empty());
}

TEST(FilterBar, RowCountBadge) {
    // The total comes first and the visible count second. Equal counts give the total alone, and
    // no rows give no badge.
    EXPECT_EQ(row_count_badge(450, 120), (BadgeText{"120 / 450", quarn::Tone::Accent}));
    EXPECT_EQ(row_count_badge(450, 450), (BadgeText{"450", quarn::Tone::Neutral}));
    EXPECT_EQ(row_count_badge(0, 0), std::nullopt);
    TraceRig rig;
    rig.install(generated_session(450));
    rig.frame();
    EXPECT_TRUE(rig.shows("450"));
    apply_ui_action(rig.app,
                    action::SetFilterFields{"", "transfer 1", "", std::nullopt, std::nullopt});
    rig.frame();
    // The count is read from the workspace because "transfer 1" is also part of longer numbers
    // such as transfer 10.
    const std::string expect = std::to_string(rig.ws().visible_paired.size()) + " / 450";
    EXPECT_TRUE(rig.shows(expect)) << expect;
}

TEST(EmptyStates, LiveCaptureShowsTheSpinnerAndStopThenTheReadyState) {
    TraceRig rig;
    rig.ws().document.state.status = CaptureStatus::Running;
    rig.frame();
    EXPECT_EQ(empty_state_kind(0, rig.ws()), EmptyStateKind::Live);
    const auto stop = rig.find("Stop");
    ASSERT_TRUE(stop);
    EXPECT_EQ(of<action::StopCapture>(rig.click(stop->center())).size(), 1u);
    rig.ws().document.state.status = CaptureStatus::Stopped;
    rig.frame();
    EXPECT_FALSE(rig.shows("Stop"));
    const auto live = rig.find("Start Live USB Capture");
    const auto open = rig.find("Open Capture File");
    ASSERT_TRUE(live && open);
    EXPECT_EQ(of<action::StartCapture>(rig.click(live->center())).size(), 1u);
    // The position found before the first click still holds, since the test does not apply
    // StartCapture and the ready state stays on screen.
    EXPECT_EQ(of<action::ShowOpenDialog>(rig.click(open->center())).size(), 1u);
}

TEST(EmptyStates, ReadyButtonsShareOneWidthAndLoseTheLeadingSpaceWhenNarrow) {
    const ReadyButtonsLayout wide = ready_buttons_layout(100.0f, 90.0f, 1000.0f);
    // A button takes 48 more than the wider label, with 176 as the least: 100 gives 148 and is
    // raised, 150 gives 198. Two buttons plus 10 make 362, which leaves (1000 - 362) / 2 = 319 in
    // front; 2 * 198 + 10 = 406 exceeds 300, so no leading space is left.
    EXPECT_EQ(wide.width, 176.0f);
    EXPECT_EQ(wide.leading, round_to_32nd((1000.0f - 362.0f) / 2.0f));
    const ReadyButtonsLayout long_label = ready_buttons_layout(150.0f, 90.0f, 300.0f);
    EXPECT_EQ(long_label.width, 198.0f);
    EXPECT_EQ(long_label.leading, 0.0f);
    // The sum is 1.5 thirty-seconds, a tie, and rounds to 2.
    EXPECT_EQ(round_to_32nd(1.0f / 64.0f + 1.0f / 32.0f), 2.0f / 32.0f);
}

}  // namespace
}  // namespace korvane::trace::test
