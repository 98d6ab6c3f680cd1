// The search field: widths and insets, Escape with undo, input-method composition, the focus
// leaving, the clear button, the magnifier's zone and the shortcut chip.
#include "quarn/components/search_field.hpp"

#include <gtest/gtest.h>

#include "inputs_test_support.hpp"
#include "quarn/animation/drawing.hpp"

namespace quarn {
namespace {

using inputs_test::Bench;

// One search field in a region `avail` wide, its query in `text`.
struct Field {
    // Binds spec.text and the draw closure to this object's own members, so a Field has to stay
    // where it was built. It ends with one pass, because region, parent and input are empty until
    // the field has been drawn once.
    explicit Field(float avail = 400.0f, std::string initial = {}) : text(std::move(initial)) {
        spec.id = Id::make("find");
        spec.text = &text;
        spec.placeholder = "Search";
        spec.clear_label = "Clear search";
        draw = b.wrap([this, avail](Ui& ui) {
            // The focus is requested for the id recorded by the previous pass, before the field is
            // drawn in this one. Clearing the flag makes it a single request, so a later loss of
            // focus isn't undone by the next pass.
            if (focus_now) ui.ctx().request_focus(input);
            focus_now = false;
            ui.scope_builder(UiBuilder{}.with_max_rect(Rect::from_min_size({0, 0}, {avail, 300})),
                             [&](Ui& c) {
                                 out = search_field(spec, c);
                                 // What the field really took up, not what it was offered: 280
                                 // wide out of an offer of 1000.
                                 region = c.min_rect();
                                 parent = c.id();
                             });
            input = out.response.id;
        });
        b.h.run(draw);
    }
    // The first pass makes the request, the second gives the editor the further active pass it
    // needs before typed text reaches it. A failed ASSERT leaves only this function; the calling
    // test goes on.
    void focus() {
        focus_now = true;
        b.h.run(draw);
        b.h.run(draw);
        ASSERT_TRUE(out.response.has_focus);
    }
    void run() { b.h.run(draw); }
    // The field's own id, under which the clear button and the composition flag are found. It
    // isn't the same as input, the id of the response, which is what holds the focus.
    Id field_id() const { return parent.with(spec.id); }
    // Reads the flag kept in the context's temporary memory; no entry counts as no composition.
    bool composing() {
        return b.h.ctx()
            .memory()
            .get_temp<bool>(field_id().with("ime-composition"))
            .value_or(false);
    }

    Bench b;
    std::string text;
    SearchFieldSpec spec;
    SearchFieldOutput out;
    Rect region;
    Id input;
    Id parent;  // the region the field draws in
    bool focus_now = false;
    testing::UiFn draw;
};

TEST(SearchField, WidthInsetsAndTheMagnifier) {
    struct Case {
        float avail;
        float width;
        float left_inset;
        bool magnifier;
    };
    // The field stops growing at 280. At 60 the magnifier is gone and the inset drops to 4, at 64
    // it is back with the full 28, so the switch lies between those two widths.
    const Case cases[] = {{1000, 280, 28, true}, {60, 60, 4, false}, {64, 64, 28, true}};
    for (const Case& c : cases) {
        Field f(c.avail);
        EXPECT_FLOAT_EQ(f.region.width(), c.width) << c.avail;
        // The region starts at x = 0, so the left edge of the input is the inset itself.
        EXPECT_FLOAT_EQ(f.out.response.rect.min.x, c.left_inset) << c.avail;
        EXPECT_EQ(
            inputs_test::has_icon(f.b.sink, IconKind::Search, inputs_test::square({15, 14}, 7.25f),
                                  f.b.theme().text_muted),
            c.magnifier)
            << c.avail;
    }
}

TEST(SearchField, TheClearButtonNeedsTextAndRoom) {
    // All three fields hold text, so only the room decides: 52 still has the button, 40 doesn't.
    for (float avail : {400.0f, 52.0f, 40.0f}) {
        Field f(avail, "abc");
        // The constructor's pass ran with accessibility off, so another pass is needed before
        // there are nodes to look up.
        f.b.h.ctx().accessibility().set_active(true);
        f.run();
        const bool shown = f.b.h.ctx().accessibility().node(f.field_id().with("clear")) != nullptr;
        EXPECT_EQ(shown, avail >= 52.0f) << avail;
        if (avail == 400.0f) {
            // The button takes a strip of 28 at the right end, and the input stops where it
            // begins.
            EXPECT_FLOAT_EQ(f.out.response.rect.max.x, f.region.max.x - 28.0f);
        }
    }
    Field empty;
    empty.b.h.ctx().accessibility().set_active(true);
    empty.run();
    EXPECT_EQ(empty.b.h.ctx().accessibility().node(empty.field_id().with("clear")), nullptr);
}

TEST(SearchField, EscapeClearsUndoablyThenReleasesTheFocus) {
    Field f;
    f.focus();
    f.b.h.type_text("abc");
    f.run();
    ASSERT_EQ(f.text, "abc");
    // With text present, Escape empties the query and leaves the focus alone; releasing the focus
    // takes another press on an empty field.
    f.b.h.tap_key(Key::Escape);
    f.run();
    EXPECT_EQ(f.text, "");
    EXPECT_TRUE(f.out.cleared);
    EXPECT_TRUE(f.out.response.changed);
    EXPECT_TRUE(f.b.h.ctx().has_focus(f.input));
    bool recorded = false;
    // Looks for the change as the editor itself would report it, with the old and the new text.
    // The events belong to the last pass, so this has to come before the next run.
    for (const AccessEvent& e : f.b.h.last_output().access_events)
        if (e.kind == AccessEventKind::ValueChanged && e.info.kind == WidgetKind::TextEdit &&
            e.info.prev_text_value == "abc" && e.info.current_text_value == "")
            recorded = true;
    EXPECT_TRUE(recorded);
    // The cleared flag lasts for the one pass in which the text was emptied.
    f.run();
    EXPECT_FALSE(f.out.cleared);

    // Undo brings the text back only if the clearing went into the editor's history; emptying the
    // string alone would leave nothing to restore.
    f.b.h.tap_key(Key::Z, inputs_test::ctrl());
    f.run();
    f.run();
    EXPECT_EQ(f.text, "abc");

    f.b.h.tap_key(Key::Escape);
    f.run();
    f.run();
    ASSERT_EQ(f.text, "");
    // The field is empty by now, so this press lets go of the focus and doesn't report a clearing.
    f.b.h.tap_key(Key::Escape);
    f.run();
    f.run();
    EXPECT_FALSE(f.b.h.ctx().has_focus(f.input));
    EXPECT_FALSE(f.out.cleared);
}

TEST(SearchField, EscapeDuringACompositionChangesNothing) {
    Field f;
    f.focus();
    f.b.h.type_text("usb");
    f.run();
    f.b.h.ime(ImeEvent{ImeEvent::Kind::Preedit, "zhong"});
    f.run();
    EXPECT_TRUE(f.composing());
    f.b.h.tap_key(Key::Escape);  // cancels the composition
    f.run();
    f.run();
    // The text is back to what was typed before: the preedit is gone, and Escape hasn't cleared
    // the rest.
    EXPECT_EQ(f.text, "usb");
    EXPECT_TRUE(f.b.h.ctx().has_focus(f.input));

    // Escape in the pass of the commit still only keeps the focus ...
    f.b.h.ime(ImeEvent{ImeEvent::Kind::Commit, "\u4E2D"});
    // Both events are queued before one run, so the field meets the commit and the key in the same
    // pass. Clearing here would lose the character just committed.
    f.b.h.tap_key(Key::Escape);
    f.run();
    f.run();
    EXPECT_EQ(f.text, "usb\u4E2D");
    EXPECT_FALSE(f.composing());
    EXPECT_TRUE(f.b.h.ctx().has_focus(f.input));
    // ... and a later one clears again.
    f.b.h.tap_key(Key::Escape);
    f.run();
    EXPECT_EQ(f.text, "");
    EXPECT_TRUE(f.out.cleared);
}

// The composition is ended by the focus moving on, either by Tab or by a press elsewhere, with
// Escape in the same pass. The preedit "x" is dropped and "abc" stays, since that Escape must not
// count as a request to clear.
TEST(SearchField, APressOrTabWithEscapeDoesNotClear) {
    for (bool tab : {false, true}) {
        Field f;
        f.focus();
        f.b.h.type_text("abc");
        f.run();
        f.b.h.ime(ImeEvent{ImeEvent::Kind::Preedit, "x"});
        f.run();
        ASSERT_TRUE(f.composing());
        if (tab) {
            f.b.h.tap_key(Key::Tab);
        } else {
            // A point outside the field, so the press takes the focus away from the input.
            f.b.h.move_to({300, 200});
            f.b.h.press();
        }
        f.b.h.tap_key(Key::Escape);
        f.run();
        EXPECT_EQ(f.text, "abc") << tab;
        EXPECT_FALSE(f.out.cleared) << tab;
        EXPECT_FALSE(f.composing()) << tab;
    }
}

TEST(SearchField, TheClearButtonClearsAndKeepsTheFocusOnTheInput) {
    Field f;
    f.focus();
    f.b.h.type_text("ep0");
    f.run();
    // The button is there only while the field has text, so it is drawn with the new text before
    // the pointer goes to it.
    f.run();
    // The middle of the 28 wide strip at the right end.
    const Vec2 clear{f.region.max.x - 14.0f, f.region.center().y};
    f.b.h.move_to(clear);
    f.b.h.press();
    f.run();
    f.b.h.release();
    f.run();
    EXPECT_EQ(f.text, "");
    EXPECT_TRUE(f.out.cleared);
    EXPECT_TRUE(f.out.response.changed);
    f.b.h.move_to({300, 200});
    f.run();
    EXPECT_TRUE(f.b.h.ctx().has_focus(f.input));
    f.run();  // the editor takes keys from its second active pass on
    // Clearing by the button can be undone just like clearing by Escape.
    f.b.h.tap_key(Key::Z, inputs_test::ctrl());
    f.run();
    f.run();
    EXPECT_EQ(f.text, "ep0");
}

TEST(SearchField, TheMagnifiersZoneFocusesTheInput) {
    Field f;
    // x = 10 lies left of the input, which starts at 28, so the click can't reach the editor
    // directly.
    f.b.h.click_at({10, 14}, f.draw);
    f.run();
    EXPECT_TRUE(f.b.h.ctx().has_focus(f.input));
}

TEST(SearchField, TheChipShowsOnlyWideEmptyAndUnfocused) {
    const Theme t = dark_theme_defaults();
    // The chip is recognised by this fill together with a height of 18. The mix has to follow the
    // component's own, or has_chip finds nothing and the cases that expect a chip fail.
    const Color32 chip = mix_colors(t.surface, t.hover, 0.55f);
    auto has_chip = [&](const RecordingSink& sink) {
        for (const RectShape& r : inputs_test::rects(sink))
            if (r.fill == chip && r.rect.height() == 18.0f) return true;
        return false;
    };
    struct Case {
        float avail;
        std::string text;
        bool focus;
        bool chip;
    };
    // The first two rows meet all the conditions, 96 being the narrowest width that still shows
    // the chip; each later row breaks just one: the width, the empty text, the missing focus.
    const Case cases[] = {{400, "", false, true},
                          {96, "", false, true},
                          {95, "", false, false},
                          {400, "abc", false, false},
                          {400, "", true, false}};
    for (const Case& c : cases) {
        Field f(c.avail, c.text);
        // The hint is set after the constructor's pass, so it takes another run to show.
        f.spec.hint = "Ctrl+F";
        f.run();
        if (c.focus) f.focus();
        EXPECT_EQ(has_chip(f.b.sink), c.chip) << c.avail << " " << c.text << " " << c.focus;
    }
}

TEST(SearchField, SizeThreeIsTallerWithTheLargerRadius) {
    Field f;
    f.spec.size = 3;
    f.run();
    // The focus adds the halo, which is drawn first and so shifts the frame to index 1. Without it
    // the indices below would point at other shapes.
    f.focus();
    const auto shapes = inputs_test::rects(f.b.sink);
    ASSERT_GE(shapes.size(), 3u);
    EXPECT_EQ(shapes[0].corner_radius.nw, 8);  // the halo
    EXPECT_FLOAT_EQ(shapes[1].rect.height(), 34.0f);
    // The halo's radius of 8 is the frame's 6 plus 2.
    EXPECT_EQ(shapes[1].corner_radius.nw, 6);
}

}  // namespace
}  // namespace quarn
