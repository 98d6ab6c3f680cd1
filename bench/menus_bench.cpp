// The kit's menus: a bar of 6 menus of 12 rows (icons, shortcuts, one wide row, one submenu
// row), one menu open with its 12-row submenu beside it. Measures the CPU time of one pass
// (target: under 0.5 ms) and counts the discarded passes of a first opening by pointer and by
// keyboard and of a pointer switch to a menu never shown (target: at most one each).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "menu/menu_fixture.hpp"

namespace {

using quarn::menu_test::TestMenu;

struct MenuBench {
    quarn::testing::Harness h;
    quarn::Theme theme = quarn::dark_theme_defaults();
    std::vector<TestMenu> menus;
    std::map<std::string, quarn::Response> seen;
    quarn::Id bar;
    std::optional<quarn::Id> focus_request;

    static quarn::testing::HarnessOptions options() {
        quarn::testing::HarnessOptions o;
        o.screen_size = {1380, 860};
        return o;
    }

    static void rows(quarn::Ui& ui, int menu, int count) {
        for (int i = 0; i < count; ++i) {
            quarn::MenuItemSpec spec;
            spec.label = i == 0 ? "Open Capture (.kvane / .pcap / .pcapng)\u2026"
                                : "Menu " + std::to_string(menu) + " row " + std::to_string(i);
            spec.icon = static_cast<quarn::IconKind>((menu * 12 + i) % 230);
            if (i % 3 == 0)
                spec.shortcut =
                    quarn::KeyboardShortcut{{false, true, false, false, true}, quarn::Key::O};
            spec.checked = i == 5;
            spec.enabled = i != 7;
            if (quarn::menu_item(std::move(spec), ui).primary_clicked()) quarn::close_menu(ui);
        }
    }

    MenuBench() : h(options()) {
        for (int m = 0; m < 6; ++m) {
            TestMenu menu;
            menu.label = "Menu" + std::to_string(m);
            menu.content = [this, m](quarn::Ui& ui, const quarn::MenuContext&) {
                rows(ui, m, 3);
                seen["sub" + std::to_string(m)] =
                    quarn::menu_button(ui, "More", [m](quarn::Ui& s, const quarn::MenuContext&) {
                        rows(s, m + 10, 12);
                    }).response;
                rows(ui, m, 8);
            };
            menus.push_back(std::move(menu));
        }
        run();
    }

    const quarn::FrameOutput& run() {
        return h.run([this](quarn::Ui& ui) {
            quarn::apply_theme(theme, ui);
            quarn::menu_test::draw_test_bar(ui, theme, menus, bar, seen);
            if (focus_request) ui.ctx().request_focus(*focus_request);
            focus_request.reset();
        });
    }
    // Runs frames until nothing is pending; the passes discarded on the way.
    int settle_discards() {
        int discarded = 0;
        for (int i = 0; i < 6; ++i)
            discarded += static_cast<int>(run().passes) - 1;
        return discarded;
    }
    int click(const std::string& label) {
        h.move_to(seen.at(label).rect.center());
        h.press();
        int d = static_cast<int>(run().passes) - 1;
        h.release();
        d += static_cast<int>(run().passes) - 1;
        return d + settle_discards();
    }
    int tap(quarn::Key key) {
        h.tap_key(key);
        return static_cast<int>(run().passes) - 1 + settle_discards();
    }
};

void BM_MenuBarOpenWithSubmenuPass(benchmark::State& state) {
    MenuBench b;
    b.focus_request = b.seen.at("Menu0").id;
    b.run();
    b.tap(quarn::Key::ArrowDown);  // Menu0 opens, its first row highlighted
    for (int i = 0; i < 3; ++i)
        b.tap(quarn::Key::ArrowDown);  // to the submenu row
    b.tap(quarn::Key::ArrowRight);     // the submenu opens
    const quarn::Id popup = b.seen.at("Menu0").id.with("popup");
    if (!b.h.ctx().memory().is_popup_open(popup) || !quarn::menu_open_item(b.h.ctx(), popup))
        state.SkipWithError("the menu and its submenu did not open");
    uint64_t passes = 0;
    for (auto _ : state)
        passes += b.run().passes;
    state.counters["passes/frame"] =
        benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MenuBarOpenWithSubmenuPass)->Unit(benchmark::kMicrosecond);

void BM_MenuBarClosedPass(benchmark::State& state) {
    MenuBench b;
    for (auto _ : state)
        b.run();
}
BENCHMARK(BM_MenuBarClosedPass)->Unit(benchmark::kMicrosecond);

// Discarded passes of a first opening (pointer, keyboard) and of a pointer switch onto a menu
// never shown; each opening menu is wider than 232, so its sizing pass is the one discarded.
void BM_MenuDiscardedPasses(benchmark::State& state) {
    int by_click = 0, by_key = 0, by_switch = 0, submenu = 0;
    for (auto _ : state) {
        MenuBench pointer;
        by_click = pointer.click("Menu0");
        pointer.h.move_to(pointer.seen.at("Menu1").rect.center());
        by_switch = static_cast<int>(pointer.run().passes) - 1;
        pointer.h.move_to(pointer.seen.at("Menu1").rect.center() + quarn::Vec2{1, 0});
        by_switch += static_cast<int>(pointer.run().passes) - 1 + pointer.settle_discards();
        pointer.h.move_to(pointer.seen.at("sub1").rect.center());
        submenu = static_cast<int>(pointer.run().passes) - 1 + pointer.settle_discards();

        MenuBench keys;
        keys.focus_request = keys.seen.at("Menu2").id;
        keys.run();
        by_key = keys.tap(quarn::Key::ArrowDown);
    }
    state.counters["first_open_click"] = by_click;
    state.counters["first_open_key"] = by_key;
    state.counters["pointer_switch"] = by_switch;
    state.counters["submenu_hover"] = submenu;
}
BENCHMARK(BM_MenuDiscardedPasses)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
