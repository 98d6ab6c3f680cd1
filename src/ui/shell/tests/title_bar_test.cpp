// The title bar's session title: shown only where the bar has room for it beside the menus,
// with the unsaved dot after it, also when the title is blank.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/core/app.hpp"
#include "domain/workspace.hpp"
#include "quarn/testing/harness.hpp"
#include "ui/shell/shell.hpp"

namespace korvane {
namespace {

using namespace korvane::shell;

// The labels in the title bar after two frames of the shell `width` wide, with the session
// titled `title` and unsaved when `dirty`.
std::vector<std::string> title_bar_labels(float width, const std::string& title, bool dirty) {
    quarn::testing::Harness h(quarn::testing::HarnessOptions{{width, 860.0f}});
    h.ctx().accessibility().set_active(true);
    AnalyzerApp app;
    app.session_workspace = new_live_workspace();
    app.session_workspace.title = title;
    app.session_workspace.dirty = dirty;
    ShellState draft;
    draft.startup_visible = false;
    h.run_frames(2, [&](quarn::Ui& ui) {
        ShellFrameContext context{app.session_workspace, "", "", "", std::nullopt};
        draw_shell_frame(ui, context, draft);
    });
    std::vector<std::string> labels;
    for (const auto& n : h.ctx().accessibility().nodes())
        if (n.info.label && n.rect.max.y <= 44.0f) labels.push_back(*n.info.label);
    return labels;
}

bool has(const std::vector<std::string>& labels, std::string_view label) {
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

TEST(TitleBar, TheBrandMarkIsNamedKorvaneCentredInTheBar) {
    quarn::testing::Harness h(quarn::testing::HarnessOptions{{1380.0f, 860.0f}});
    h.ctx().accessibility().set_active(true);
    AnalyzerApp app;
    app.session_workspace = new_live_workspace();
    ShellState draft;
    draft.startup_visible = false;
    h.run_frames(2, [&](quarn::Ui& ui) {
        ShellFrameContext context{app.session_workspace, "", "", "", std::nullopt};
        draw_shell_frame(ui, context, draft);
    });
    std::vector<quarn::Rect> named;
    for (const auto& n : h.ctx().accessibility().nodes())
        if (n.info.label == "Korvane" && n.rect.max.y <= 44.0f) named.push_back(n.rect);
    // The mark's 28 x 26 area and the product name beside it.
    ASSERT_EQ(named.size(), 2u);
    const quarn::Rect mark = named[0].min.x < named[1].min.x ? named[0] : named[1];
    EXPECT_EQ(mark.width(), 28.0f);
    EXPECT_EQ(mark.height(), 26.0f);
    EXPECT_EQ(mark.min.x, 14.0f);
    EXPECT_EQ(mark.min.y + mark.max.y, 44.0f);  // centred in the 44 px bar
}

TEST(TitleBar, ShowsTheSessionTitleOnlyWithRoomBesideTheMenus) {
    EXPECT_TRUE(has(title_bar_labels(1380.0f, "Bench capture", false), "Bench capture"));
    // The six menus take about 300 points: a bar this narrow has no room for the title.
    const auto narrow = title_bar_labels(560.0f, "Bench capture", true);
    EXPECT_FALSE(has(narrow, "Bench capture"));
    EXPECT_FALSE(has(narrow, "●"));
    EXPECT_TRUE(has(narrow, "Korvane"));  // the brand stays
}

TEST(TitleBar, UnsavedSessionsShowTheDotAlsoWithABlankTitle) {
    const auto saved = title_bar_labels(1380.0f, "Bench capture", false);
    EXPECT_FALSE(has(saved, "●"));
    EXPECT_TRUE(has(title_bar_labels(1380.0f, "Bench capture", true), "●"));
    const auto blank = title_bar_labels(1380.0f, "   ", true);
    EXPECT_TRUE(has(blank, "●"));
}

}  // namespace
}  // namespace korvane
