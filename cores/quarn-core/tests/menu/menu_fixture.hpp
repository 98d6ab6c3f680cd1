// A headless window with a menu bar of four menus (File, Edit, a disabled Capture, Help) driven
// through the kit's menu machinery and its bar pass (rows snapshot, Left and Right on the
// headings, pointer switching with its hover target, the pending open, the undo of a switch).
//
// Every pass clears `seen` and records the responses drawn in it by label, so after a frame
// `seen` holds what the presented pass drew.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "quarn/menu/menu.hpp"
#include "quarn/testing/harness.hpp"

namespace quarn::menu_test {

struct TestMenu {
    std::string label;
    bool enabled = true;
    std::function<void(Ui&, const MenuContext&)> content;
};

struct PopupSeen {
    bool visible = false;  // drawn visibly (not a sizing pass)
    float width = 0.0f;    // the width the popup's content region took
    Theme theme;           // current_theme inside the content
    Style style;           // the content region's style
};

// The bar, through the kit's bar pass. `bar_id` receives the bar's id, `seen` the headings.
inline void draw_test_bar(Ui& ui, const Theme& theme, const std::vector<TestMenu>& menus,
                          Id& bar_id, std::map<std::string, Response>& seen) {
    bar_id = run_menu_bar(
        ui, "test-bar", [&](Style& style) { menu_button_style(theme, style); },
        [&](Ui& bar) {
            for (const TestMenu& m : menus)
                bar.add_enabled_ui(m.enabled, [&](Ui& slot) {
                    seen[m.label] = menu_button(slot, m.label, m.content).response;
                });
        });
}

class MenuHarness {
  public:
    explicit MenuHarness(testing::HarnessOptions options = {}) : h(options) {
        menus = {
            {"File", true,
             [this](Ui& ui, const MenuContext& c) {
                 contexts["File"] = c;
                 note_popup("File", ui);
                 row(ui, "Open", KeyboardShortcut{{false, true, false, false, true}, Key::O});
                 sub(ui, "Recent", [this](Ui& s, const MenuContext& sc) {
                     contexts["Recent"] = sc;
                     note_popup("Recent", s);
                     row(s, "One");
                     row(s, "Two");
                     sub(s, "Deeper", [this](Ui& d, const MenuContext& dc) {
                         contexts["Deeper"] = dc;
                         note_popup("Deeper", d);
                         row(d, "Deep A");
                         row(d, "Deep B");
                     });
                 });
                 row(ui, "Save");
                 row(ui, "Quit");
                 if (file_extra) file_extra(ui);
             }},
            {"Edit", true,
             [this](Ui& ui, const MenuContext& c) {
                 contexts["Edit"] = c;
                 note_popup("Edit", ui);
                 row(ui, "Undo");
                 row(ui, "Redo");
                 if (edit_extra) edit_extra(ui);
             }},
            {"Capture", false,
             [this](Ui& ui, const MenuContext& c) {
                 contexts["Capture"] = c;
                 note_popup("Capture", ui);
                 row(ui, "Start");
             }},
            {"Help", true,
             [this](Ui& ui, const MenuContext& c) {
                 contexts["Help"] = c;
                 note_popup("Help", ui);
                 row(ui, "About");
             }},
        };
        h.run(draw_fn());
    }

    std::function<void(Ui&)> draw_fn() {
        return [this](Ui& ui) {
            seen.clear();
            popups.clear();
            apply_theme(theme, ui);
            if (root_painter) ui.painter() = *root_painter;
            draw_test_bar(ui, theme, menus, bar_id, seen);
            if (after_bar) after_bar(ui);
        };
    }

    const FrameOutput& frame() { return h.run(draw_fn()); }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            frame();
    }
    const FrameOutput& tap(Key key) {
        h.tap_key(key);
        return frame();
    }
    const FrameOutput& move_to(Vec2 pos) {
        h.move_to(pos);
        return frame();
    }
    void click(Vec2 pos) { h.click_at(pos, draw_fn()); }
    void click(const std::string& label) { click(seen.at(label).rect.center()); }
    void hover(const std::string& label) { move_to(seen.at(label).rect.center()); }

    Id id(const std::string& label) const { return seen.at(label).id; }
    bool focused(const std::string& label) const {
        auto f = const_cast<testing::Harness&>(h).ctx().focused();
        return f && seen.count(label) && *f == seen.at(label).id;
    }
    bool heading_open(const std::string& label) {
        return h.ctx().memory().is_popup_open(id(label).with("popup"));
    }
    bool visible(const std::string& popup) const {
        auto it = popups.find(popup);
        return it != popups.end() && it->second.visible;
    }
    // Focus on a heading by clicking it twice (open, then closed with the focus kept by the
    // keyboard's Escape) is not what the tests want; this asks for it directly.
    void focus(const std::string& label) {
        const Id target = id(label);
        after_bar = [target, this](Ui& ui) {
            ui.ctx().request_focus(target);
            after_bar = nullptr;
        };
        frame();
    }

    testing::Harness h;
    Theme theme = dark_theme_defaults();
    std::vector<TestMenu> menus;
    Id bar_id;
    std::map<std::string, Response> seen;
    std::map<std::string, PopupSeen> popups;
    std::map<std::string, MenuContext> contexts;
    std::set<std::string> disabled;
    std::map<std::string, int> clicks;
    std::function<void(Ui&)> file_extra, edit_extra, after_bar;
    std::optional<Painter> root_painter;

  private:
    void note_popup(const std::string& name, Ui& ui) {
        PopupSeen p;
        p.visible = ui.is_visible() && !ui.is_sizing_pass();
        p.width = ui.min_rect().width();
        p.theme = current_theme(ui);
        p.style = ui.style();
        popups[name] = p;
    }
    void row(Ui& ui, const std::string& label, std::optional<KeyboardShortcut> shortcut = {}) {
        MenuItemSpec spec;
        spec.label = label;
        spec.shortcut = shortcut;
        spec.enabled = !disabled.count(label);
        Response r = menu_item(std::move(spec), ui);
        if (r.primary_clicked()) {
            ++clicks[label];
            close_menu(ui);
        }
        seen[label] = r;
    }
    template <class F>
    void sub(Ui& ui, const std::string& label, F content) {
        if (!disabled.count(label)) {
            seen[label] = menu_button(ui, label, content).response;
            return;
        }
        const float width = ui.min_rect().width();
        auto result = ui.add_enabled_ui(false, [&](Ui& slot) {
            slot.set_min_width(width);
            return menu_button(slot, label, content);
        });
        seen[label] = result.inner.response;
    }
};

}  // namespace quarn::menu_test
