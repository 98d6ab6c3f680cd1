// The toolkit's menu machinery: open items and their drop rule, the chain's popups and their
// click rules, submenu hover with its grace, raised layers, and the frame effects that a
// discarded pass hands on to its rerun.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "quarn/containers.hpp"
#include "quarn/menu_support.hpp"
#include "quarn/testing/harness.hpp"

namespace quarn {
namespace {

using testing::Harness;
using testing::HarnessOptions;

using testing::fast;

// A heading at (0, 0) whose popup holds a submenu "sub" (rows "x", "y") and rows "a", "b".
struct ToolkitMenu {
    Harness h{fast()};
    // Holds the responses of the latest pass only, since the closure clears it first. A missing
    // key therefore means that widget was not drawn.
    std::map<std::string, Response> seen;
    std::map<std::string, int> clicks;
    MenuConfig config;
    bool discard_in_first_pass = false;
    // Filled in by the first pass from the heading's id, so open() has a real popup to ask about
    // only after a frame has run.
    Id popup;

    // The closure captures this, so the struct must stay where it is while a frame runs.
    std::function<void(Ui&)> draw() {
        return [this](Ui& ui) {
            seen.clear();
            auto [rect, heading] = ui.allocate_exact_size({60, 20}, Sense::click());
            seen["heading"] = heading;
            popup = heading.id.with("popup");
            HeadingPopup p{popup, heading, config};
            if (heading.primary_clicked()) {
                // A rerun sees the heading's click again. A plain toggle would open the popup in
                // pass 0 and close it in pass 1.
                toggle_popup_once(ui.ctx(), popup);
                p.ignore_clicks = true;
            }
            show_heading_popup(ui, p, [&](Ui& menu) {
                seen["sub"] = submenu_button(menu, "sub", [&](Ui& s) {
                                  row(s, "x");
                                  row(s, "y");
                              }).response;
                row(menu, "a");
                row(menu, "b");
            });
            // Requested after the menu has been drawn, so the discarded pass has already acted on
            // the click. The rerun has index 1 and goes through.
            if (discard_in_first_pass && ui.ctx().pass_index() == 0)
                ui.ctx().request_discard("test");
        };
    }
    void row(Ui& ui, const std::string& name) {
        // Each row is at least 120 wide and otherwise as wide as what the menu already holds.
        auto [rect, r] =
            ui.allocate_exact_size({std::max(120.0f, ui.min_rect().width()), 20}, Sense::click());
        // Counts per pass: a rerun that sees the same click would count it twice, so the test that
        // reads this leaves discarding off.
        if (r.primary_clicked()) ++clicks[name];
        seen[name] = r;
    }
    void frame() { h.run(draw()); }
    // The target is where the widget was in the latest pass; at() throws if it was not drawn then,
    // so a frame must have shown it before.
    void click(const std::string& name) { h.click_at(seen.at(name).rect.center(), draw()); }
    void move(Vec2 p) {
        h.move_to(p);
        frame();
    }
    bool open() { return h.ctx().memory().is_popup_open(popup); }
    // Row "x" is drawn only by the submenu's own contents, so its presence in the latest pass
    // tells that the submenu was shown.
    bool sub_open() { return seen.count("x") > 0; }
};

TEST(MenuSupport, HeadingToggleIsOncePerFrameAcrossADiscard) {
    ToolkitMenu m;
    m.discard_in_first_pass = true;
    m.frame();
    m.click("heading");
    // Two passes prove that the toggle really met the same click twice.
    EXPECT_EQ(m.h.last_output().passes, 2u);
    EXPECT_TRUE(m.open()) << "the rerun saw the same click and left the popup open";
    m.frame();
    m.click("heading");
    EXPECT_FALSE(m.open());
}

TEST(MenuSupport, ClicksOutsideAndOnRowsCloseTheChainButSubmenuRowsDoNot) {
    ToolkitMenu m;
    m.frame();
    m.click("heading");
    m.frame();
    ASSERT_TRUE(m.open());
    m.click("sub");
    m.frame();
    EXPECT_TRUE(m.open()) << "a submenu row's click opens its submenu and closes nothing";
    EXPECT_TRUE(m.sub_open());
    m.click("x");
    EXPECT_EQ(m.clicks["x"], 1);
    EXPECT_FALSE(m.open()) << "CloseOnClick: a row of the deepest menu closes the chain";

    // The closure reads config anew in each pass, so the new behaviour holds from the next frame
    // on.
    m.config.close_behavior = PopupCloseBehavior::CloseOnClickOutside;
    m.frame();
    m.click("heading");
    m.frame();
    m.click("a");
    EXPECT_TRUE(m.open());
    m.h.click_at({700, 500}, m.draw());
    EXPECT_FALSE(m.open()) << "a click outside every menu of the chain closes it";
}

TEST(MenuSupport, SubmenuOpensOnHoverBesideItsRowAndClosesOnAnotherRow) {
    ToolkitMenu m;
    m.frame();
    m.click("heading");
    m.frame();
    // Copied, because the next pass clears seen and the pointer target and the expected position
    // both need this rect.
    const Rect sub_row = m.seen.at("sub").rect;
    m.move({sub_row.min.x + 5.0f, sub_row.center().y});
    m.frame();
    ASSERT_TRUE(m.sub_open());
    // Beside the row: its top, 9 to its right with a frame of margin 6 and stroke 1.
    auto area = m.h.ctx().area_state(m.seen.at("sub").id.with("submenu"));
    ASSERT_TRUE(area.has_value());
    // Half of the frame's horizontal margins and strokes, plus 2: with the values above, (6 + 6 +
    // 2 * 1) * 0.5 + 2 = 9.
    const float gap = (m.h.ctx().style()->spacing.menu_margin.left +
                       m.h.ctx().style()->spacing.menu_margin.right +
                       2.0f * m.h.ctx().style()->visuals.window_stroke.width) *
                          0.5f +
                      2.0f;
    EXPECT_FLOAT_EQ(area->pivot_pos.x, sub_row.max.x + gap);
    EXPECT_FLOAT_EQ(area->pivot_pos.y, sub_row.min.y);
    // Moving toward the submenu across the row below keeps it open (the grace) ...
    const Rect a = m.seen.at("a").rect;
    // Two frames, the second one pixel further right: the pointer is on row "a" but still heading
    // for the submenu, which lies to the right.
    m.move({a.max.x - 2.0f, a.center().y});
    m.move({a.max.x - 1.0f, a.center().y});
    EXPECT_TRUE(m.sub_open());
    // ... resting there, or moving away, closes it.
    m.move({a.min.x + 2.0f, a.center().y});
    // The jump to the row's left end went away from the submenu; this frame is drawn with the
    // pointer at rest.
    m.frame();
    EXPECT_FALSE(m.sub_open());
}

TEST(MenuSupport, OpenItemIsDroppedWhenTheMenuOrTheItemWasNotShown) {
    Harness h(fast());
    const Id menu = Id::make("menu");
    const Id item = Id::make("item");
    h.run([&](Ui& ui) {
        mark_menu_shown(ui.ctx(), menu);
        mark_menu_shown(ui.ctx(), item);
        set_menu_open_item(ui.ctx(), menu, item);
    });
    // Both ids were marked in the frame before, so the open item still stands. It is read before
    // this frame's own marks, which count for the next one.
    h.run([&](Ui& ui) {
        EXPECT_EQ(menu_open_item(ui.ctx(), menu), item);
        // The item is left unmarked on purpose, so the next frame must find it dropped although
        // its menu was shown.
        mark_menu_shown(ui.ctx(), menu);
    });
    h.run([&](Ui& ui) {
        EXPECT_EQ(menu_open_item(ui.ctx(), menu), std::nullopt) << "the item was not shown";
        mark_menu_shown(ui.ctx(), menu);
        mark_menu_shown(ui.ctx(), item);
        set_menu_open_item(ui.ctx(), menu, item);
    });
    // An empty frame marks neither id, so the item set in the frame before has to be gone
    // afterwards.
    h.run([](Ui&) {});
    h.run([&](Ui& ui) { EXPECT_EQ(menu_open_item(ui.ctx(), menu), std::nullopt); });
    // Set aside and put back.
    h.run([&](Ui& ui) {
        Context& ctx = ui.ctx();
        mark_menu_shown(ctx, menu);
        mark_menu_shown(ctx, item);
        set_menu_open_item(ctx, menu, item);
        // Taking the state also removes it: the menu has no open item until the saved state is put
        // back, within the same pass.
        auto saved = take_menu_state(ctx, menu);
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(menu_open_item(ctx, menu), std::nullopt);
        restore_menu_state(ctx, menu, *saved);
        EXPECT_EQ(menu_open_item(ctx, menu), item);
    });
}

TEST(MenuSupport, ConsumedKeysAndCarriedFocusOutliveADiscardedPass) {
    Harness h(fast());
    const Id target = Id::make("target");
    int downs_seen = 0;
    // One entry per pass index. Two are enough, because only pass 0 asks for a discard; later
    // frames overwrite them.
    std::optional<Id> focus_at_start[2];
    auto draw = [&](Ui& ui) {
        Context& ctx = ui.ctx();
        focus_at_start[ctx.pass_index()] = ctx.focused();
        ui.interact(Rect({0, 0}, {10, 10}), target, Sense::click());
        if (consume_menu_key_press(ctx, Key::ArrowDown)) {
            ++downs_seen;
            // Requested in the pass that is about to be discarded, so the focus reaches the rerun
            // only if it is carried over.
            request_menu_focus(ctx, target);
        }
        if (ctx.pass_index() == 0) ctx.request_discard("test");
    };
    h.run(draw);
    Modifiers ctrl;
    ctrl.ctrl = true;
    h.tap_key(Key::ArrowDown, ctrl);
    h.run(draw);
    EXPECT_EQ(downs_seen, 0) << "Ctrl+Down is not a menu key";
    h.tap_key(Key::ArrowDown);
    h.run(draw);
    EXPECT_EQ(h.last_output().passes, 2u);
    EXPECT_EQ(downs_seen, 1) << "the rerun does not see the consumed press";
    EXPECT_EQ(focus_at_start[1], target) << "the rerun starts with the carried focus";
    EXPECT_EQ(h.ctx().focused(), target);
}

TEST(MenuSupport, CancelledTabMoveAndRaisedLayers) {
    Harness h(fast());
    const Id a = Id::make("a"), b = Id::make("b");
    bool cancel = false;
    bool raise_first = false;
    auto draw = [&](Ui& ui) {
        Context& ctx = ui.ctx();
        ui.interact(Rect({0, 0}, {10, 10}), a, Sense::click());
        ui.interact(Rect({20, 0}, {30, 10}), b, Sense::click());
        if (cancel) cancel_focus_move(ctx);
        // Both areas cover (100, 100) to (150, 150), so the layer found at (120, 120) depends on
        // their order alone. The one drawn later starts on top.
        for (const char* name : {"first", "second"}) {
            Area area(Id::make(name));
            area.fixed_pos({100, 100}).default_size({50, 50});
            auto inner = area.begin(ctx);
            inner->set_min_size({50, 50});
            area.end(ctx, *inner);
        }
        if (raise_first) raise_layer(ctx, {Order::Foreground, Id::make("first")});
    };
    h.run(draw);
    h.run(draw);
    h.tap_key(Key::Tab);
    h.run(draw);
    EXPECT_EQ(h.ctx().focused(), a);
    cancel = true;
    // Without the cancel this Tab would move the focus from a to b, the next widget drawn.
    h.tap_key(Key::Tab);
    h.run(draw);
    EXPECT_EQ(h.ctx().focused(), a) << "a cancelled pass does not move the focus";
    EXPECT_EQ(h.ctx().layer_id_at({120, 120})->id, Id::make("second"));
    raise_first = true;
    h.run(draw);
    EXPECT_EQ(h.ctx().layer_id_at({120, 120})->id, Id::make("first"));
}

TEST(MenuSupport, RegionsFindTheirNearestMarkerAndConfig) {
    Harness h(fast());
    h.run([&](Ui& ui) {
        EXPECT_EQ(enclosing_menu_region(ui), nullptr);
        EXPECT_FALSE(is_in_menu(ui));
        const Id bar = menu_bar(ui, "bar", [&](Ui& b) {
            // The bar is a menu region but does not count as being in a menu, so code inside it
            // has to look at the region's kind.
            EXPECT_FALSE(is_in_menu(b));
            EXPECT_EQ(enclosing_menu_region(b)->kind, MenuRegionKind::MenuBar);
            EXPECT_EQ(enclosing_menu_region(b)->id, b.id());
            auto cfg = std::make_shared<const MenuConfig>(
                MenuConfig{PopupCloseBehavior::IgnoreClicks, nullptr});
            b.scope_builder(mark_menu_region(UiBuilder{}, MenuRegionKind::Menu, Id::make("m"), cfg),
                            [&](Ui& menu) {
                                // This scope has no marker of its own, so the region and the
                                // config must both be found by going up to the parent.
                                menu.scope([&](Ui& inner) {
                                    EXPECT_TRUE(is_in_menu(inner));
                                    EXPECT_EQ(enclosing_menu_region(inner)->id, Id::make("m"));
                                    EXPECT_EQ(find_menu_config(inner).close_behavior,
                                              PopupCloseBehavior::IgnoreClicks);
                                });
                            });
        });
        // The bar's id combines its parent's id with its name, so equal names under different
        // parents stay apart.
        EXPECT_EQ(bar, ui.id().with(Id::make("bar")));
    });
}

}  // namespace
}  // namespace quarn
