// The text field (sizes, insets, frame and validation, the secret mode) and the text area.
#include "quarn/components/text_field.hpp"

#include <gtest/gtest.h>

#include "inputs_test_support.hpp"
#include "quarn/animation/drawing.hpp"

namespace quarn {
namespace {

using inputs_test::Bench;

// Draws text fields and text areas on a Bench and checks their sizes, insets, frame colours,
// messages, focus and the secret mode. Most field tests go through run_field, which draws one spec
// in a region of a given width and can focus it, and then use frame_of to pick the halo, fill and
// border out of the recorded rects. The area and secret tests drive their own passes, because
// clicks, typed text and the reveal toggle take effect over several of them.
constexpr IconKind kCheck = static_cast<IconKind>(131);
constexpr IconKind kEye = static_cast<IconKind>(135);
constexpr IconKind kEyeOff = static_cast<IconKind>(136);

// The frame's pieces as the slot recorded them: halo (when drawn), fill, border.
struct FrameShapes {
    // Empty when the field has neither focus nor a warning or error to stress.
    std::optional<RectShape> halo;
    RectShape fill;
    RectShape border;
};

// Sorts the rects by paint order: an outside stroke before the fill is the halo, the first rect
// without a stroke is the fill, and the first inside stroke after it is the border. A piece that
// was not painted keeps its default value.
FrameShapes frame_of(const RecordingSink& sink) {
    FrameShapes f;
    bool have_fill = false;
    for (const RectShape& r : inputs_test::rects(sink)) {
        if (!have_fill && r.stroke_kind == StrokeKind::Outside && !f.halo) {
            f.halo = r;
        } else if (!have_fill && r.stroke.is_empty()) {
            f.fill = r;
            have_fill = true;
        } else if (have_fill && r.stroke_kind == StrokeKind::Inside && !r.stroke.is_empty()) {
            f.border = r;
            // Stops at the border, so rects painted later cannot replace it.
            break;
        }
    }
    return f;
}

struct FieldRun {
    Response editor;
    Rect region;  // the sized region: field and message row
};

// Draws one field in a region `avail` wide; focuses it first when `focus`.
FieldRun run_field(Bench& b, TextFieldSpec spec, float avail, bool focus = false) {
    // The field edits a local copy, or an empty string when the spec has none, so the caller's
    // text stays as it was.
    std::string text = spec.text ? *spec.text : std::string();
    spec.text = &text;
    FieldRun out;
    // Focus can only be requested once a pass has revealed the editor's id. The flag makes the
    // request happen in a single pass.
    bool want_focus = false;
    auto draw = b.wrap(
        [&](Ui& ui) {
            if (want_focus) ui.ctx().request_focus(out.editor.id);
            want_focus = false;
            // The region is pinned to the origin, which lets the tests compare with absolute
            // positions.
            ui.scope_builder(UiBuilder{}.with_max_rect(Rect::from_min_size({0, 0}, {avail, 300})),
                             [&](Ui& c) {
                                 out.editor = text_field(spec, c);
                                 out.region = c.min_rect();
                             });
        },
        std::max(avail, 10.0f));
    b.h.run(draw);
    if (focus) {
        want_focus = true;
        b.h.run(draw);
        // The pass before requested the focus; this further one lets the response and the painted
        // frame show it.
        b.h.run(draw);
        EXPECT_TRUE(out.editor.has_focus);
    }
    return out;
}

TEST(TextField, WidthFollowsRequestAndRoom) {
    struct Case {
        std::optional<float> width;
        float avail;
        float expected;
    };
    // Without a request the width is 260, and a request is raised to at least 64. The room then
    // caps it, so 20 in a room of 50 gives 50, and the result never falls below 24 even when the
    // room is only 10.
    const Case cases[] = {{std::nullopt, 50, 50}, {std::nullopt, 1000, 260},
                          {30.0f, 1000, 64},      {500.0f, 300, 300},
                          {20.0f, 50, 50},        {std::nullopt, 10, 24}};
    for (const Case& c : cases) {
        Bench b;
        TextFieldSpec spec;
        spec.id = Id::make("w");
        spec.width = c.width;
        FieldRun run = run_field(b, spec, c.avail);
        EXPECT_FLOAT_EQ(run.region.width(), c.expected) << c.avail;
    }
}

TEST(TextField, SizeTableGivesHeightFontAndRadius) {
    struct Case {
        uint8_t size;
        bool comfortable;
        float height;
        float font;
        uint8_t radius;
    };
    // Size 0 follows the density: 28 high when comfortable, like size 2, and 24 when not, like
    // size 1. The other sizes keep their height whatever the density, as the crossed rows show.
    const Case cases[] = {{0, true, 28, 13, 5},
                          {0, false, 24, 12, 5},
                          {1, true, 24, 12, 5},
                          {2, false, 28, 13, 5},
                          {3, true, 34, 13.5f, 6}};
    for (const Case& c : cases) {
        Theme t = dark_theme_defaults();
        t.comfortable = c.comfortable;
        Bench b(t);
        TextFieldSpec spec;
        spec.id = Id::make("s");
        spec.size = c.size;
        // Focused, because an unfocused field without validation paints no halo to measure.
        FieldRun run = run_field(b, spec, 400, true);
        const FrameShapes f = frame_of(b.sink);
        EXPECT_FLOAT_EQ(f.fill.rect.height(), c.height);
        EXPECT_EQ(f.fill.corner_radius.nw, c.radius);
        ASSERT_TRUE(f.halo.has_value());
        // The halo lies outside the frame, so its corners are 2 points rounder, for example 7
        // around a radius of 5.
        EXPECT_EQ(f.halo->corner_radius.nw, c.radius + 2);
        // The editor is one row of the font with the density's margins above and below.
        EXPECT_FLOAT_EQ(run.editor.rect.height(), c.font + (c.comfortable ? 8.0f : 4.0f));
    }
}

TEST(TextField, InsetsLeaveRoomForIconsAffixesAndTheCheck) {
    {
        Bench b;
        TextFieldSpec spec;
        spec.id = Id::make("icon");
        // Smaller than the icon needs, so the two sides differ: the left is raised to 26 while the
        // right keeps this 4.
        spec.inset = 4.0f;
        spec.leading_icon = IconKind::Search;
        FieldRun run = run_field(b, spec, 400);
        EXPECT_FLOAT_EQ(run.editor.rect.min.x, 26.0f);  // the icon forces 26 over the inset
        EXPECT_FLOAT_EQ(run.editor.rect.max.x, 260.0f - 4.0f);
        EXPECT_TRUE(inputs_test::has_icon(
            b.sink, IconKind::Search, inputs_test::square({14, 14}, 7.25f), b.theme().text_muted));
    }
    {
        Bench b;
        TextFieldSpec spec;
        spec.id = Id::make("affix");
        spec.prefix = "0x";
        spec.suffix = "bytes";
        FieldRun run = run_field(b, spec, 400);
        const std::vector<std::string> t = inputs_test::texts(b.sink);
        EXPECT_NE(std::find(t.begin(), t.end(), "0x"), t.end());
        EXPECT_NE(std::find(t.begin(), t.end(), "bytes"), t.end());
        // The affixes' own widths depend on the font, so only the bounds are checked: the editor
        // must start after the prefix and end before the suffix.
        EXPECT_GT(run.editor.rect.min.x, 10.0f + 3.0f);
        EXPECT_LT(run.editor.rect.max.x, 260.0f - 8.0f - 10.0f);
    }
}

TEST(TextField, ValidShowsTheCheckAndKeepsTheUnfocusedBorder) {
    // Two benches, so both fields can use the same id without sharing remembered state.
    Bench none_bench, valid_bench;
    TextFieldSpec spec;
    spec.id = Id::make("v");
    run_field(none_bench, spec, 400);
    spec.validation = FieldValidation::valid();
    FieldRun run = run_field(valid_bench, spec, 400);
    const FrameShapes none = frame_of(none_bench.sink), valid = frame_of(valid_bench.sink);
    EXPECT_EQ(valid.border.stroke, none.border.stroke);
    EXPECT_FALSE(valid.halo.has_value());
    const Rect R = valid.fill.rect;
    // The editor gives up at least 20 points on the right, so the text cannot run under the check
    // centred 12 from the edge.
    EXPECT_LE(run.editor.rect.max.x, R.max.x - 20.0f);
    EXPECT_TRUE(inputs_test::has_icon(valid_bench.sink, kCheck,
                                      inputs_test::square({R.max.x - 12.0f, R.center().y}, 6.75f),
                                      valid_bench.theme().success));
    // Focused, the border leans from the success tint toward the accent.
    Bench focused;
    // The spec still carries the valid state here, so the border mixes that tint with the focus
    // colour.
    run_field(focused, spec, 400, true);
    EXPECT_FLOAT_EQ(frame_of(focused.sink).border.stroke.width, 1.5f);
    EXPECT_NE(frame_of(focused.sink).border.stroke.color, none.border.stroke.color);
}

TEST(TextField, WarningAndErrorTintTheBorderAndShowTheirMessage) {
    const Theme t = dark_theme_defaults();
    {
        Bench b;
        TextFieldSpec spec;
        spec.id = Id::make("warn");
        // An empty message still counts as a warning: the border is tinted and the halo drawn
        // without focus, but no row is added below.
        spec.validation = FieldValidation::warning("");
        FieldRun run = run_field(b, spec, 400);
        const FrameShapes f = frame_of(b.sink);
        EXPECT_EQ(f.border.stroke, Stroke(1.5f, t.warning));
        ASSERT_TRUE(f.halo.has_value());
        EXPECT_EQ(f.halo->stroke.color.a, 17);
        EXPECT_FLOAT_EQ(run.region.height(), 28.0f);  // no message row
    }
    {
        Bench b;
        TextFieldSpec spec;
        spec.id = Id::make("warn2");
        spec.validation = FieldValidation::warning("Endpoint unknown");
        FieldRun run = run_field(b, spec, 400);
        // The message row begins below the field's 28 points and a gap of 4, and the icon is inset
        // half a point from there: 32.5.
        EXPECT_TRUE(inputs_test::has_icon(b.sink, static_cast<IconKind>(133),
                                          Rect::from_min_size({0.5f, 32.5f}, {13, 13}), t.warning));
        const auto text = b.sink.shapes_of<TextShape>();
        // The message is painted after the field's own text, so it is the last text recorded.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back().galley->text, "Endpoint unknown");
        EXPECT_FLOAT_EQ(text.back().galley->font.size, 11.0f);
        EXPECT_GT(run.region.height(), 28.0f + 4.0f);
    }
    {
        Bench b;
        b.h.ctx().accessibility().set_active(true);
        TextFieldSpec spec;
        spec.id = Id::make("err");
        spec.placeholder = "Any endpoint";
        // The message is empty, yet the node must still be marked invalid; only its description is
        // left out.
        spec.validation = FieldValidation::error("");
        FieldRun run = run_field(b, spec, 400);
        EXPECT_EQ(frame_of(b.sink).border.stroke, Stroke(1.5f, t.danger));
        const AccessNode* node = b.h.ctx().accessibility().node(run.editor.id);
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->invalid);
        // No label was set, so the placeholder names the field.
        EXPECT_EQ(node->info.label, "Any endpoint");
        EXPECT_FALSE(node->description.has_value());
    }
}

TEST(TextField, MonospaceFieldIsHalfAPointSmallerButTheAreaIsNot) {
    Bench b;
    TextFieldSpec spec;
    spec.id = Id::make("mono");
    spec.monospace = true;
    FieldRun run = run_field(b, spec, 400);
    // The usual 13 less half a point, plus the comfortable margins of 8: 20.5.
    EXPECT_FLOAT_EQ(run.editor.rect.height(), 12.5f + 8.0f);

    for (bool mono : {false, true}) {
        Bench a;
        std::string text;
        Response r;
        TextAreaSpec area = text_area_rows(TextAreaSpec{}, 3);
        area.id = Id::make("area");
        area.text = &text;
        area.monospace = mono;
        a.h.run(a.wrap([&](Ui& ui) { r = text_area(area, ui); }));
        // Three full rows of 13 make 39 in both fonts, so the monospace reduction does not reach
        // the area.
        EXPECT_FLOAT_EQ(r.rect.height(), 3 * 13.0f) << mono;
    }
}

TEST(TextField, DisabledFieldHasTheSurfaceFillAndNoHalo) {
    Bench b;
    std::string text = "42";
    TextFieldSpec spec;
    spec.id = Id::make("off");
    spec.text = &text;
    // A warning paints a halo on an enabled field, so its absence below comes from the disabled
    // state.
    spec.validation = FieldValidation::warning("");
    auto draw =
        b.wrap([&](Ui& ui) { ui.add_enabled_ui(false, [&](Ui& c) { text_field(spec, c); }); });
    b.h.run(draw);
    // Aimed at the middle of the field's height. A disabled field must not take the focus from the
    // click.
    b.h.click_at({40, 14}, draw);
    const FrameShapes f = frame_of(b.sink);
    // The surface fill, faded as everything in a disabled region.
    EXPECT_EQ(f.fill.fill, b.theme().surface.gamma_multiply(0.5f));
    EXPECT_FALSE(f.halo.has_value());
    EXPECT_FALSE(b.h.ctx().focused().has_value());
}

TEST(TextArea, RowsAreAtLeastOneAndEscapeKeepsTheNote) {
    // A request for no rows is raised to one, so the area cannot collapse.
    EXPECT_EQ(text_area_rows(TextAreaSpec{}, 0).rows, 1u);
    EXPECT_EQ(text_area_rows(TextAreaSpec{}, 4).rows, 4u);

    Bench b;
    std::string note;
    Response r;
    TextAreaSpec spec = text_area_rows(TextAreaSpec{}, 3);
    spec.id = Id::make("note");
    spec.text = &note;
    auto draw = b.wrap([&](Ui& ui) { r = text_area(spec, ui); });
    b.h.run(draw);
    b.h.click_at({40, 20}, draw);
    ASSERT_TRUE(r.has_focus);
    // The text is queued and reaches the note in the next run, so that run must come before the
    // Escape key.
    b.h.type_text("note");
    b.h.run(draw);
    b.h.tap_key(Key::Escape);
    b.h.run(draw);
    // One more pass after Escape, so that the response reports the lost focus. The typed text must
    // survive it.
    b.h.run(draw);
    EXPECT_EQ(note, "note");
    EXPECT_FALSE(r.has_focus);
}

TEST(TextArea, CompactAreaPaintsOnlyTheBarWhenFocusedOrEmphasised) {
    struct Case {
        bool focus;
        FieldValidation validation;
        bool bar;
    };
    // The bar marks focus or an error. The last case has an empty message and no focus, so the
    // error state alone is enough.
    const Case cases[] = {{false, FieldValidation::none(), false},
                          {true, FieldValidation::none(), true},
                          {false, FieldValidation::error(""), true}};
    for (const Case& c : cases) {
        Bench b;
        std::string text;
        Response r;
        TextAreaSpec spec = text_area_rows(TextAreaSpec{}, 2);
        spec.id = Id::make("compact");
        spec.text = &text;
        spec.compact = true;
        spec.validation = c.validation;
        auto draw = b.wrap([&](Ui& ui) { r = text_area(spec, ui); });
        b.h.run(draw);
        if (c.focus) b.h.click_at({40, 10}, draw);
        const auto shapes = inputs_test::rects(b.sink);
        // The exact count also shows that the compact look paints no fill, border or halo of its
        // own.
        ASSERT_EQ(shapes.size(), c.bar ? 1u : 0u);
        if (c.bar) {
            EXPECT_FLOAT_EQ(shapes[0].rect.width(), 2.5f);
        }
    }
}

// ---- secret mode
// ---------------------------------------------------------------------------------

TEST(SecretField, TheToggleRevealsFromTheNextPass) {
    Bench b;
    b.h.ctx().accessibility().set_active(true);
    std::string secret = "hunter2";
    TextFieldSpec spec;
    spec.id = Id::make("pw");
    spec.text = &secret;
    spec.secret = true;
    spec.reveal_label = "Show secret";
    spec.hide_label = "Hide secret";
    Response editor;
    auto draw = b.wrap([&](Ui& ui) { editor = text_field(spec, ui); });
    b.h.run(draw);
    // Rebuilds the ids as the field derives them: the region's id, then the spec's, then the eye's
    // as a child of the field.
    const Id field = b.region_id.with(spec.id);
    const Id eye = field.with("eye");
    // The eye is centred 14 points from the right edge of the default width of 260, at half the
    // height of 28.
    const Vec2 eye_centre{260.0f - 14.0f, 14.0f};
    // A missing node or label gives an empty string, so the comparison fails with a readable
    // message instead of following a null pointer.
    auto label_of = [&](Id id) {
        const AccessNode* n = b.h.ctx().accessibility().node(id);
        return n && n->info.label ? *n->info.label : std::string();
    };
    EXPECT_EQ(label_of(eye), "Show secret");
    EXPECT_TRUE(inputs_test::has_icon(b.sink, kEye, inputs_test::square(eye_centre, 7.25f),
                                      b.theme().text_muted));
    ASSERT_NE(b.h.ctx().accessibility().node(editor.id), nullptr);
    // While the secret is hidden, the node must carry no text value at all.
    EXPECT_FALSE(b.h.ctx().accessibility().node(editor.id)->info.current_text_value);

    b.h.move_to(eye_centre);
    b.h.press();
    b.h.run(draw);
    b.h.release();
    b.h.run(draw);  // the click: the icon changes in this pass
    EXPECT_TRUE(inputs_test::has_icon(b.sink, kEyeOff, inputs_test::square(eye_centre, 7.25f),
                                      b.theme().text));
    // The label and the announced text follow one pass after the icon, so they are checked only
    // after this run.
    b.h.run(draw);
    EXPECT_EQ(label_of(eye), "Hide secret");
    ASSERT_NE(b.h.ctx().accessibility().node(editor.id), nullptr);
    EXPECT_EQ(b.h.ctx().accessibility().node(editor.id)->info.current_text_value, "hunter2");
}

TEST(SecretField, AValidSecretHasNoCheckAndGivesNoTextAway) {
    Bench b;
    b.h.ctx().accessibility().set_active(true);
    std::string secret = "hunter2";
    TextFieldSpec spec;
    spec.id = Id::make("pw");
    spec.text = &secret;
    spec.secret = true;
    // A plain valid field shows a check at its right end; the secret field has its eye there and
    // shows none.
    spec.validation = FieldValidation::valid();
    Response editor;
    auto draw = b.wrap([&](Ui& ui) { editor = text_field(spec, ui); });
    b.h.run(draw);
    b.h.click_at({40, 14}, draw);
    ASSERT_TRUE(editor.has_focus);
    // The editor leaves 26 points on the right for the eye: 260 - 26 = 234.
    EXPECT_FLOAT_EQ(editor.rect.max.x, 260.0f - 26.0f);
    const Rect R = frame_of(b.sink).fill.rect;
    EXPECT_FALSE(inputs_test::has_icon(b.sink, kCheck,
                                       inputs_test::square({R.max.x - 12.0f, R.center().y}, 6.75f),
                                       b.theme().success));
    const AccessNode* node = b.h.ctx().accessibility().node(editor.id);
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(node->info.current_text_value.has_value());
    // Selects everything and then tries to copy it. The field has focus, so the keys do reach it,
    // and still nothing may be put into the frame's copied text.
    for (Key k : {Key::A, Key::C}) {
        b.h.tap_key(k, inputs_test::ctrl());
        EXPECT_FALSE(b.h.run(draw).copied_text.has_value());
        b.h.run(draw);
    }
    // Covers the events of the last pass, besides the node checked above.
    for (const AccessEvent& e : b.h.last_output().access_events)
        EXPECT_FALSE(e.info.current_text_value.has_value());
}

}  // namespace
}  // namespace quarn
