// The modal dialog: sizes, the footer's measured height, dismissal by scrim, Escape and the
// close button, the measured first pass.
#include <gtest/gtest.h>

#include "quarn/components/button.hpp"
#include "quarn/components/modal.hpp"
#include "support.hpp"

namespace quarn {
namespace {

ModalSpec spec_of(std::string_view id, float width = 420.0f) {
    ModalSpec s;
    s.id = Id::make(id);
    s.title = "Capture Stop Trigger";
    s.close_label = "Close";
    s.width = width;
    return s;
}

TEST(ModalSizes, PanelWidthBoundsAndHeightCap) {
    EXPECT_EQ(modal_panel_width(520, 300), 300.0f);
    EXPECT_EQ(modal_panel_width(520, 150), 150.0f);
    EXPECT_EQ(modal_panel_width(100, 976), 180.0f);
    EXPECT_EQ(modal_panel_width(NAN, 976), 976.0f);
    EXPECT_EQ(modal_height_cap(80.0f, 600), 120.0f);
    EXPECT_EQ(modal_height_cap(80.0f, 100), 100.0f);
    EXPECT_EQ(modal_height_cap(std::nullopt, 684), 684.0f);
    EXPECT_EQ(modal_height_cap(NAN, 684), 684.0f);
    EXPECT_EQ(modal_shadow(true), (Shadow{{0, 18}, 44, 0, Color32::black_alpha(168)}));
    EXPECT_EQ(modal_shadow(false), (Shadow{{0, 14}, 36, 0, Color32::black_alpha(36)}));
    struct Case {
        Vec2 screen;
        Rect bounds;
    };
    for (const Case& c :
         {Case{{1000, 700}, Rect({12, 8}, {988, 692})}, Case{{100, 50}, Rect({10, 5}, {90, 45})},
          Case{{20, 20}, Rect({2, 2}, {34, 34})}}) {
        testing::HarnessOptions o;
        o.screen_size = c.screen;
        o.load_fonts = false;
        testing::Harness h(o);
        Rect b;
        h.run([&](Ui& ui) { b = modal_bounds(ui.ctx()); });
        EXPECT_EQ(b, c.bounds);
    }
}

// Runs a dialog (with an optional footer of `footer_height` points) in every frame.
struct Dialog {
    test::Kit kit{dark_theme_defaults()};
    ModalSpec spec = spec_of("korvane-trigger");
    std::optional<float> footer_height;
    ModalResult<int> last{};
    int closes = 0;
    Response close_button_probe;

    std::function<void(Ui&)> draw() {
        return [this](Ui& ui) {
            ModalFooter footer;
            if (footer_height)
                footer = [this](Ui& f) {
                    f.allocate_exact_size({80, *footer_height}, Sense::hover());
                };
            last = modal(
                ui.ctx(), spec,
                [](Ui& body) {
                    body.allocate_exact_size({200, 120}, Sense::hover());
                    return 7;
                },
                footer);
            closes += last.closed;
        };
    }
    const FrameOutput& run() { return kit.run(draw()); }
    float stored_footer() const {
        return kit_ctx().memory().get_temp<float>(spec.id.with("footer-height")).value_or(-1.0f);
    }
    Context& kit_ctx() const { return const_cast<test::Kit&>(kit).ctx(); }
};

TEST(Modal, CentredPanelAndTheContentsResult) {
    Dialog d;
    d.kit.record = false;
    d.run();
    d.run();
    EXPECT_EQ(d.last.inner, 7);
    EXPECT_FALSE(d.last.closed);
    EXPECT_FLOAT_EQ(d.last.panel_rect.width(), 420.0f);
    EXPECT_NEAR(d.last.panel_rect.center().x, 400.0f, 0.5f);
    EXPECT_NEAR(d.last.panel_rect.center().y, 300.0f, 0.5f);
    // Settled: nothing asks for another frame.
    EXPECT_FALSE(d.run().repaint_after.has_value());
}

TEST(Modal, FooterHeightIsMeasuredOnceAndLagsOnePass) {
    Dialog tall;
    tall.kit.record = false;
    tall.footer_height = 46.0f;  // the footer frame: 12 + 46 + 12 = 70
    const FrameOutput& first = tall.run();
    EXPECT_EQ(tall.stored_footer(), 71.0f);
    EXPECT_TRUE(first.repaint_after.has_value());
    tall.kit.ctx().memory().insert_temp(tall.spec.id.with("footer-height"), 71.0f);
    tall.run();
    tall.run();
    EXPECT_EQ(tall.stored_footer(), 71.0f);
    EXPECT_FALSE(tall.run().repaint_after.has_value());

    Dialog small;
    small.kit.record = false;
    small.footer_height = 36.0f;  // a frame of 60 keeps the default 64
    small.run();
    small.run();
    EXPECT_EQ(small.stored_footer(), -1.0f);
}

TEST(Modal, ScrimPressAndReleaseClosesButNotFromThePanelOrTheFirstPass) {
    Dialog d;
    d.kit.record = false;
    const Vec2 scrim{30, 30};
    // A click on the scrim in the first pass the dialog is shown does nothing.
    d.kit.h().move_to(scrim);
    d.kit.h().press();
    d.kit.h().release();
    d.run();
    EXPECT_EQ(d.closes, 0);
    d.run();
    // Press on the scrim, release on the panel: no close, and the release disarms.
    d.kit.h().move_to(scrim);
    d.kit.h().press();
    d.run();
    EXPECT_EQ(d.kit.ctx().memory().get_temp<bool>(d.spec.id.with("scrim-armed")), true);
    d.kit.h().move_to(d.last.panel_rect.center());
    d.kit.h().release();
    d.run();
    EXPECT_EQ(d.closes, 0);
    EXPECT_EQ(d.kit.ctx().memory().get_temp<bool>(d.spec.id.with("scrim-armed")), false);
    // Press on the panel, drag out and release on the scrim: no close either.
    d.kit.h().press();
    d.run();
    d.kit.h().move_to(scrim);
    d.kit.h().release();
    d.run();
    EXPECT_EQ(d.closes, 0);
    // Press and release on the scrim.
    d.kit.click_at(scrim, d.draw());
    EXPECT_EQ(d.closes, 1);
    // Off: the scrim never closes.
    d.spec.close_on_scrim_click = false;
    d.kit.click_at(scrim, d.draw());
    EXPECT_EQ(d.closes, 1);
}

TEST(Modal, EscapeClosesTheTopmostDialogOnceAndNotWithAPopupOpen) {
    test::Kit kit;
    kit.record = false;
    ModalSpec lower = spec_of("lower");
    ModalSpec upper = spec_of("upper", 300);
    bool show_upper = false;
    int lower_closed = 0, upper_closed = 0;
    bool escape_left = false;
    auto draw = [&](Ui& ui) {
        lower_closed += modal(ui.ctx(), lower, [](Ui&) {}).closed;
        if (show_upper) upper_closed += modal(ui.ctx(), upper, [](Ui&) {}).closed;
        escape_left = ui.ctx().input().key_pressed(Key::Escape);
    };
    kit.frames(2, draw);
    kit.h().tap_key(Key::Escape);
    kit.run(draw);
    EXPECT_EQ(lower_closed, 1);
    EXPECT_FALSE(escape_left);  // consumed
    kit.run(draw);
    EXPECT_EQ(lower_closed, 1);

    // Covered by another dialog: only the upper one closes.
    show_upper = true;
    kit.frames(2, draw);
    kit.h().tap_key(Key::Escape);
    kit.run(draw);
    EXPECT_EQ(upper_closed, 1);
    EXPECT_EQ(lower_closed, 1);
    show_upper = false;

    // A popup open at the start of the pass keeps the dialog and the key.
    kit.ctx().memory().open_popup(Id::make("some-select"));
    kit.h().tap_key(Key::Escape);
    kit.run(draw);
    EXPECT_EQ(lower_closed, 1);
    EXPECT_TRUE(escape_left);
    kit.ctx().memory().close_popup();
    lower.close_on_escape = false;
    kit.h().tap_key(Key::Escape);
    kit.run(draw);
    EXPECT_EQ(lower_closed, 1);
}

TEST(Modal, CloseButtonClosesInThePassOfTheClick) {
    Dialog d;
    d.kit.record = false;
    d.run();
    d.run();
    // The close button: 34 x 34 at the header's right end (margin 14 right, 14 top).
    const Rect p = d.last.panel_rect;
    const Vec2 close{p.max.x - 14.0f - 17.0f, p.min.y + 14.0f + 17.0f};
    d.kit.h().move_to(close);
    d.kit.h().press();
    d.run();
    EXPECT_EQ(d.closes, 0);
    d.kit.h().release();
    d.run();
    EXPECT_EQ(d.closes, 1);
    EXPECT_TRUE(d.last.closed);
}

TEST(Modal, MeasureFirstDiscardsTheSizingPass) {
    Dialog d;
    d.kit.record = false;
    d.spec.measure_first = true;
    const FrameOutput& out = d.run();
    EXPECT_EQ(out.passes, 2u);
    ASSERT_EQ(out.discard_reasons.size(), 1u);
    EXPECT_EQ(out.discard_reasons[0], kMeasureDialogReason);
    // The presented pass has the measured, centred dialog.
    EXPECT_NEAR(d.last.panel_rect.center().y, 300.0f, 0.5f);
    EXPECT_NEAR(d.last.panel_rect.center().x, 400.0f, 0.5f);
    EXPECT_EQ(d.run().passes, 1u);

    Dialog plain;
    plain.kit.record = false;
    EXPECT_EQ(plain.run().passes, 1u);
}

}  // namespace
}  // namespace quarn
