// The whole shell headless at the window's size, driven like the frame controller drives it:
// the first non-empty action list of a frame's passes is the frame's; widgets are found by
// their accessible names and clicked at the rectangles they had in the last pass.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/core/app.hpp"
#include "domain/workspace.hpp"
#include "quarn/menu/menu.hpp"
#include "quarn/testing/harness.hpp"
#include "ui/shell/shell.hpp"

namespace korvane::shell_test {

using namespace korvane::shell;

class ShellHarness {
  public:
    ShellHarness() : h(quarn::testing::HarnessOptions{{1380.0f, 860.0f}}) {
        app.session_workspace = new_live_workspace();
        draft.startup_visible = false;
        h.ctx().accessibility().set_active(true);
        frame();
    }

    // One frame; its actions are appended to `actions`.
    void frame() {
        std::vector<UiAction> pending;
        h.run([&](quarn::Ui& ui) {
            ShellFrameContext context{app.session_workspace, "Ready", "", notices, std::nullopt};
            std::vector<UiAction> pass = draw_shell_frame(ui, context, draft);
            if (pending.empty()) pending = std::move(pass);
        });
        actions.insert(actions.end(), pending.begin(), pending.end());
        for (const quarn::AccessNode& n : h.ctx().accessibility().nodes())
            if (n.info.label) seen.emplace(*n.info.label, n.id);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            frame();
    }

    // The widget first seen with this accessible name (a heading whose menu is open is not
    // described again, and the toolbar repeats some of the headings' names).
    std::optional<quarn::Id> find(std::string_view label) {
        auto it = seen.find(std::string(label));
        if (it != seen.end()) return it->second;
        return find_live(label);
    }
    // The first widget of the last pass with this accessible name.
    std::optional<quarn::Id> find_live(std::string_view label) {
        for (const quarn::AccessNode& n : h.ctx().accessibility().nodes())
            if (n.info.label && *n.info.label == label) return n.id;
        return std::nullopt;
    }
    const quarn::AccessNode* node(std::string_view label) {
        auto id = find(label);
        return id ? h.ctx().accessibility().node(*id) : nullptr;
    }
    // A row of the open menu under `heading` with this name (the toolbar's buttons share
    // some of the names).
    std::optional<quarn::Id> find_row(std::string_view heading, std::string_view label) {
        auto st = menu_state(heading);
        if (!st) return std::nullopt;
        for (const quarn::AccessNode& n : h.ctx().accessibility().nodes())
            if (n.info.label && *n.info.label == label)
                for (const quarn::MenuRow& r : st->rows)
                    if (r.id == n.id) return n.id;
        return std::nullopt;
    }
    quarn::Rect rect_of(std::optional<quarn::Id> id) {
        auto r = id ? h.ctx().read_response(*id) : std::nullopt;
        return r ? r->rect : quarn::Rect{};
    }
    // Opens the menu and clicks the row.
    void choose(std::string_view heading, std::string_view label) {
        if (!heading_open(heading)) click(heading);
        auto id = find_row(heading, label);
        ASSERT_TRUE(id) << "no row " << label << " under " << heading;
        click_at(rect_of(id).center());
    }
    void click_at(quarn::Vec2 at) {
        h.move_to(at);
        frame();
        h.press();
        frame();
        h.release();
        frame();
    }
    quarn::Rect rect(std::string_view label) {
        auto id = find(label);
        if (auto live = find_live(label); live && !h.ctx().read_response(*id)) id = live;
        EXPECT_TRUE(id) << "no widget named " << label;
        if (!id) return {};
        auto r = h.ctx().read_response(*id);
        return r ? r->rect : quarn::Rect{};
    }
    // Two small moves onto the widget, as a pointer makes them.
    void hover(std::string_view label) {
        const quarn::Vec2 at = rect(label).center();
        h.move_to({at.x - 2.0f, at.y});
        frame();
        h.move_to(at);
        frame();
    }
    // Moves there, presses, releases: three frames.
    void click(std::string_view label) { click_at(rect(label).center()); }
    void tap(quarn::Key key, quarn::Modifiers mods = {}) {
        h.tap_key(key, mods);
        frame();
    }
    bool focused(std::string_view label) {
        auto id = find(label);
        return id && h.ctx().has_focus(*id);
    }
    bool heading_open(std::string_view label) {
        auto id = find(label);
        return id && h.ctx().memory().is_popup_open(id->with("popup"));
    }
    bool any_menu_open() { return h.ctx().memory().any_popup_open(); }
    std::optional<quarn::MenuNavigationState> menu_state(std::string_view heading) {
        auto id = find(heading);
        if (!id) return std::nullopt;
        return quarn::load_menu_navigation(h.ctx(), id->with("popup"));
    }
    template <class T>
    std::size_t count() const {
        return std::count_if(actions.begin(), actions.end(),
                             [](const UiAction& a) { return std::holds_alternative<T>(a); });
    }

    quarn::testing::Harness h;
    AnalyzerApp app;
    ShellState draft;
    std::vector<UiAction> actions;
    std::string notices = "notices";
    std::map<std::string, quarn::Id, std::less<>> seen;
};

}  // namespace korvane::shell_test
