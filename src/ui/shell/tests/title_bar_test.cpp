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
        ShellFrameContext context{app, "", "", "", std::nullopt};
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
