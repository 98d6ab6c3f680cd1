// A headless window with a menu bar of four menus (File, Edit, a disabled Capture, Help) driven
// through the kit's menu machinery, and the bar that drives them: the test's own copy of the
// bar protocol (rows snapshot, Left and Right on the headings, pointer switching with its
// hover target, the pending open, the undo of a switch), as the shell's bar runs it.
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

// The bar, over the kit's accessors. `bar_id` receives the bar's id, `seen` the headings.
inline void draw_test_bar(Ui& ui, const Theme& theme, const std::vector<TestMenu>& menus,
                          Id& bar_id, std::map<std::string, Response>& seen) {
    bar_id = menu_bar(ui, "test-bar", [&](Ui& bar) {
        menu_button_style(theme, bar.style_mut());
        Context& ctx = bar.ctx();
        Memory& mem = ctx.memory();
        const Id id = enclosing_menu_region(bar)->id;
        const Id nav = menu_bar_navigation_id(id);
        const uint64_t now = ctx.cumulative_pass_nr();
        MenuBarNavigationState st = read_bar_navigation(ctx, id).value_or(MenuBarNavigationState{});
        if (st.pass + 1 < now) {
            st.rows.clear();
            st.pending_focus.reset();
        } else if (st.pending_focus && mem.is_popup_open(st.pending_focus->first)) {
            focus_menu_item(ctx, st.pending_focus->second);
        }
        st.pending_focus.reset();

        // Pointer switching: only a moving pointer with no other input switches.
        enum class Outcome { None, Redraw, Later } outcome = Outcome::None;
        std::optional<Id> old_row, hovered_row, focus_before;
        std::optional<MenuOpenState> set_aside;
        const auto& ptr = ctx.input().pointer;
        bool only_motion = true;
        for (const Event& e : ctx.input().events)
            if (!std::holds_alternative<PointerMovedEvent>(e) &&
                !std::holds_alternative<PointerGoneEvent>(e))
                only_motion = false;
        if (ptr.pos && st.last_pointer_pos != ptr.pos && only_motion && bar.is_enabled()) {
            for (const MenuRow& r : st.rows)
                if (!old_row && mem.is_popup_open(r.id.with("popup"))) old_row = r.id;
            for (const MenuRow& r : st.rows)
                if (!hovered_row && r.enabled)
                    if (auto prev = ctx.read_response(r.id); prev && prev->hovered)
                        hovered_row = r.id;
            if (old_row && hovered_row && *old_row != *hovered_row) {
                focus_before = ctx.focused();
                if (ctx.can_discard()) {
                    set_aside = take_menu_state(ctx, old_row->with("popup"));
                    mem.close_popup();
                    st.pending_open.reset();
                    raise_menu_chain(ctx, hovered_row->with("popup"));
                    mem.open_popup(hovered_row->with("popup"));
                    focus_menu_item(ctx, *hovered_row);
                    st.hover_target = MenuHoverTarget{*hovered_row, true};
                    outcome = Outcome::Redraw;
                } else {
                    st.hover_target = MenuHoverTarget{*hovered_row, false};
                    outcome = Outcome::Later;
                }
            }
        }

        // Left and Right on a focused heading.
        store_bar_rows_snapshot(ctx, nav, st.rows);
        if (auto f = ctx.focused()) {
            bool on_heading = false;
            for (const MenuRow& r : st.rows)
                on_heading |= r.id == *f;
            if (on_heading) {
                const bool left = consume_menu_key(ctx, Key::ArrowLeft);
                const bool right = !left && consume_menu_key(ctx, Key::ArrowRight);
                if (left || right)
                    if (auto target = step_enabled_item(st.rows, *f, MenuStep::Adjacent, left)) {
                        if (mem.is_popup_open(f->with("popup"))) {
                            mem.close_popup();
                            st.pending_open = *target;
                        }
                        focus_menu_item(ctx, *target);
                    }
            }
        }
        st.rows.clear();
        st.pass = now;
        st.last_pointer_pos = ptr.pos;
        write_bar_navigation(ctx, id, st);

        for (const TestMenu& m : menus)
            bar.add_enabled_ui(m.enabled, [&](Ui& slot) {
                seen[m.label] = menu_button(slot, m.label, m.content).response;
            });

        std::vector<MenuRow> rows = read_bar_navigation(ctx, id)->rows;
        auto registered = [&](Id row) {
            for (const MenuRow& r : rows)
                if (r.id == row) return r.enabled;
            return false;
        };
        if (outcome == Outcome::Redraw && !registered(*hovered_row)) {
            mem.close_popup();
            take_menu_state(ctx, hovered_row->with("popup"));
            if (registered(*old_row) && !mem.any_popup_open()) {
                if (set_aside) restore_menu_state(ctx, old_row->with("popup"), *set_aside);
                close_menu_chain(ctx, old_row->with("popup"));
                mem.open_popup(old_row->with("popup"));
                if (focus_before) focus_menu_item(ctx, *focus_before);
            }
            ctx.request_discard("menu hover target became disabled this pass");
            ctx.request_repaint();
        } else if (outcome == Outcome::Later && registered(*hovered_row) &&
                   mem.is_popup_open(old_row->with("popup"))) {
            mem.open_popup(hovered_row->with("popup"));
            focus_menu_item(ctx, *hovered_row);
        }
        finish_bar_pass(ctx, nav, std::move(rows));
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
