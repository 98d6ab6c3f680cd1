// The text field (with its secret mode) and the text area.
#include <algorithm>
#include <cmath>
#include <vector>

#include "components/input_common.hpp"
#include "quarn/animation/describe.hpp"
#include "quarn/animation/drawing.hpp"
#include "quarn/animation/transition.hpp"
#include "quarn/components/text_field.hpp"
#include "quarn/components/tooltip.hpp"
#include "quarn/text_edit.hpp"
#include "quarn/theme/theme.hpp"

namespace quarn {

namespace {

using detail::max_of;
using detail::min_of;

// Builds the single-line field and the multi-line area around the shared text_edit call, adding
// frame, affixes, reveal toggle and message row. Both entry points return an empty Response when
// the text pointer is null; otherwise they resolve size, font and id, then run a body inside an
// allocated region. Each body reserves a paint slot before the editor runs and fills it
// afterwards, because the frame depends on results the editor gives. The focus animation and the
// stored reveal flag hang on ids derived from the field's own id. The accessibility details are
// written after the editor has run, under the editor's id.
constexpr float kFocusSeconds = 0.14f;
constexpr uint8_t kEaseOut = static_cast<uint8_t>(TransitionEasing::EaseOutCubic);

// The frame colours shared by the field and the area.
struct FrameTone {
    Color32 fill;
    Color32 tone;
    // Set for Warning and Error only. It makes the validation colour override the focus accent and
    // gives the frame a thicker border and a halo even without focus.
    bool emphasised = false;
};

// Fill and tone are chosen independently: the fill depends on enabled state and theme, with
// disabled taking precedence over dark, while the tone depends on the validation tag alone.
FrameTone frame_tone(const Theme& t, const FieldValidation& v, bool enabled) {
    FrameTone f;
    f.fill = !enabled ? t.surface
             : t.dark ? mix_colors(t.background, t.surface, 0.34f)
                      : t.surface_raised;
    switch (v.tag) {
        case ValidationTag::None:
            f.tone = t.border;
            break;
        case ValidationTag::Valid:
            f.tone = mix_colors(t.border, t.success, 0.55f);
            break;
        case ValidationTag::Warning:
            f.tone = t.warning;
            f.emphasised = true;
            break;
        case ValidationTag::Error:
            f.tone = t.danger;
            f.emphasised = true;
            break;
    }
    return f;
}

// The order of the tests sets the priority: an emphasised tone wins over focus, and focus wins
// over the resting colour. The resting colour is mixed from fill and border, so neither f.tone nor
// amount affects it, and the accent goes as soon as focus does rather than fading out.
Color32 border_colour(const Theme& t, const FrameTone& f, bool focused, float amount) {
    if (f.emphasised) return f.tone;
    if (focused) return mix_colors(f.tone, t.accent, amount);
    return mix_colors(f.fill, t.border, t.dark ? 0.45f : 0.55f);
}

// The transparent fill leaves only the outline, so this shape can lie over a fill or beyond its
// edge without covering it. The kind decides on which side of r the stroke falls.
RectShape stroke_shape(const Rect& r, float radius, Stroke stroke, StrokeKind kind) {
    return RectShape{r, detail::radius(radius), Color32::transparent(), stroke, kind, 0.0f};
}

// The message row under a field or an area: a warning or error icon and the wrapped text.
void show_field_message(Ui& ui, const Theme& t, const FieldValidation& v, float max_width) {
    // Any tag other than Error is drawn as a warning, so callers test shows_message first.
    const bool error = v.tag == ValidationTag::Error;
    const Color32 colour = error ? t.danger : t.warning;
    // The row runs from the reading side, which puts the icon before the text in right-to-left
    // layouts too.
    const Layout layout = ui.layout().prefer_right_to_left() ? Layout::right_to_left(Align::Min)
                                                             : Layout::left_to_right(Align::Min);
    ui.allocate_ui_with_layout(ui.available_size(), layout, [&](Ui& row) {
        row.set_max_width(max_width);
        row.set_item_spacing({5.0f, row.item_spacing().y});
        // The space is allocated before the visibility test, so the text keeps its position
        // whether or not the icon is painted.
        auto [icon_rect, icon_resp] = row.allocate_exact_size({14.0f, 14.0f}, Sense::hover());
        if (row.is_rect_visible(icon_rect))
            paint_icon(detail::icon(error ? 134 : 133), row.painter(), icon_rect.shrink(0.5f),
                       colour);
        row.label(v.message, FontId::proportional(11.0f), colour, true);
    });
}

// An emphasised state without a message still colours the frame but adds no row, so the height
// below the field does not change.
bool shows_message(const FieldValidation& v) {
    return v.emphasised() && !v.message.empty();
}

// The affix texts of a field, laid out once per pass.
struct Affixes {
    // Null when the affix is missing or empty; the painting code tests the pointer, and the
    // matching allowance then stays zero.
    GalleyPtr prefix;
    GalleyPtr suffix;
    float prefix_allowance = 0.0f;
    float suffix_allowance = 0.0f;
};

// Each allowance is the measured text width plus a gap, so the editor can be narrowed before
// anything is painted. A prefix 20 wide reserves 23, and a suffix 20 wide reserves 28.
Affixes layout_affixes(Ui& ui, const TextFieldSpec& spec, const Theme& t) {
    Affixes a;
    const FontId font = FontId::proportional(12.0f);
    if (spec.prefix && !spec.prefix->empty()) {
        a.prefix = ui.ctx().layout_no_wrap(std::string(*spec.prefix), font, t.text_muted);
        a.prefix_allowance = a.prefix->size.x + 3.0f;
    }
    if (spec.suffix && !spec.suffix->empty()) {
        a.suffix = ui.ctx().layout_no_wrap(std::string(*spec.suffix), font, t.text_muted);
        a.suffix_allowance = a.suffix->size.x + 8.0f;
    }
    return a;
}

// The field's content inside its sized region.
Response text_field_body(Ui& ui, const TextFieldSpec& spec, const Theme& t, Id field_id,
                         float width, float height, float font_size, float r) {
    Context& ctx = ui.ctx();
    ui.set_item_spacing({ui.item_spacing().x, 4.0f});
    // Taken from the cursor before anything is allocated, so every later position can be computed
    // from R.
    const Rect R = Rect::from_min_size(ui.cursor(), {width, height});
    // Reserved ahead of the editor so that the fill ends up behind the text, although its colours
    // are known only after the editor reports its focus.
    ShapeSlot slot = ui.painter().reserve_slot();
    const float cy = R.center().y;

    // Secret mode: the reveal flag as stored before this pass's click.
    const Id reveal_id = field_id.with("reveal-secret");
    bool revealed = false;
    // Without a stored flag the secret starts hidden. Fields that are not secret skip the lookup.
    if (spec.secret) revealed = ctx.memory().get_temp<bool>(reveal_id).value_or(false);

    const Affixes affixes = layout_affixes(ui, spec, t);
    const float inset = spec.inset.value_or(10.0f);
    const float L = detail::has_icon(spec.leading_icon) ? 26.0f : inset;
    // The eye takes the right end of a secret field, so the check mark is left out there.
    const bool check = spec.validation.tag == ValidationTag::Valid && !spec.secret;
    const float Q = spec.secret ? 26.0f : check ? 20.0f : 0.0f;
    const float M = inset;
    Rect T = R;
    // T is the editor's part of R. With R from 0 to 260, inset 10 and no icon or affixes, T runs
    // from 10 to 250; in secret mode the 26 kept for the eye moves the end to 234. Capping the
    // start at 24 before the right edge leaves room for an editor however wide the prefix is.
    T.min.x = min_of(R.min.x + L + affixes.prefix_allowance, R.max.x - 24.0f);
    // The 24 minimum beats the space reserved on the right. With R from 0 to 64, a leading icon
    // and secret mode, T starts at 26 and the reserve would end it at 38, so it ends at 50
    // instead.
    T.max.x =
        min_of(R.max.x, max_of(T.min.x + 24.0f, R.max.x - max_of(Q + affixes.suffix_allowance, M)));

    const FontId font =
        spec.monospace ? FontId::monospace(font_size - 0.5f) : FontId::proportional(font_size);
    const float m = t.comfortable ? 4.0f : 2.0f;
    const Id editor_id = field_id.with("text");
    Response resp;
    {
        // The editor gets its own child confined to T, which keeps it clear of the space set aside
        // for icon and affixes.
        auto editor_ui =
            ui.new_child(UiBuilder{}.with_id_salt("field").with_max_rect(T).with_layout(
                Layout::left_to_right(Align::Center).with_cross_justify(true)));
        TextEditOptions o;
        o.id = editor_id;
        o.font = font;
        o.hint = spec.placeholder;
        o.hint_color = t.text_muted;
        o.text_color = t.text;
        o.desired_width = T.width();
        o.margin = Margin{0.0f, 0.0f, m, m};
        // Masking uses the flag read before the toggle is handled, so a click on the eye changes
        // the text from the next pass on.
        o.password = spec.secret && !revealed;
        o.interactive = ui.is_enabled();
        resp = text_edit(*editor_ui, *spec.text, o);
    }
    // Claims the whole of R in this ui, not just the editor's part, so the message row comes below
    // the frame.
    ui.allocate_rect(R, Sense::hover());

    describe_text_editor(ctx, editor_id, spec.label.value_or(spec.placeholder), spec.validation);

    // The reveal toggle (secret mode).
    bool toggle_now_revealed = revealed;
    Response toggle;
    if (spec.secret) {
        const std::string_view toggle_label = revealed ? spec.hide_label : spec.reveal_label;
        // The eye spans from 25 to 3 before the right edge, which fits in the 26 that Q reserves.
        const Rect tr = Rect::from_center_size({R.max.x - 14.0f, cy}, {22.0f, 22.0f});
        toggle = ui.interact(tr, field_id.with("eye"), Sense::click());
        describe_widget(toggle, button_description(ui, toggle_label));
        if (toggle.primary_clicked() && ui.is_enabled()) {
            toggle_now_revealed = !revealed;
            // Stored under the field's id and read again at the start of the next pass.
            ctx.memory().insert_temp(reveal_id, toggle_now_revealed);
        }
        if (ui.is_rect_visible(tr)) {
            if (toggle.hovered || toggle.has_focus)
                ui.painter().rect_filled(tr, CornerRadius::same(4), t.hover);
            // The icon follows the new state at once, while the label and hover text still
            // describe the state before the click.
            detail::paint_icon_at(detail::icon(toggle_now_revealed ? 136 : 135), ui.painter(),
                                  tr.center(), 7.25f, toggle.hovered ? t.text : t.text_muted);
        }
        hover_text(toggle, toggle_label);
    }

    if (ui.is_rect_visible(R)) {
        const bool enabled = ui.is_enabled();
        const bool focused = resp.has_focus;
        // The animation state is keyed by the field's id, so two fields with the same id would
        // share it.
        const float amount = transition(kFocusSeconds, kEaseOut, ctx, field_id.with("focus"),
                                        focused ? 1.0f : 0.0f, t.reduce_motion);
        const FrameTone tone = frame_tone(t, spec.validation, enabled);
        const Color32 B = border_colour(t, tone, focused, amount);
        const float border_width = focused || tone.emphasised ? 1.5f : 1.0f;
        // Stays empty when the ui is disabled, so a disabled field has no halo even with an error.
        // While focused, the alpha before conversion runs from 32.3 (0.85 times 38) to 38, so the
        // halo is clearly visible from the first frame.
        std::optional<uint8_t> halo;
        if (focused && enabled)
            halo = detail::alpha_of(std::max(amount, 0.85f) * 38.0f);
        else if (enabled && tone.emphasised)
            halo = 17;
        // The order is back to front: halo, fill, the faint bottom line of the dark theme, then
        // the border. The fill would cover the inside border if it came later.
        std::vector<Shape> shapes;
        shapes.reserve(4);
        if (halo)
            shapes.push_back(stroke_shape(R.expand(1.5f), r + 2.0f,
                                          Stroke(3.0f, detail::with_alpha(B, *halo)),
                                          StrokeKind::Outside));
        shapes.push_back(
            RectShape{R, detail::radius(r), tone.fill, Stroke(), StrokeKind::Inside, 0.0f});
        if (t.dark && enabled)
            shapes.push_back(LineSegmentShape{{R.min.x + r, R.max.y - 0.5f},
                                              {R.max.x - r, R.max.y - 0.5f},
                                              Stroke(1.0f, Color32::white_alpha(12))});
        shapes.push_back(stroke_shape(R, r, Stroke(border_width, B), StrokeKind::Inside));
        if (ui.painter().is_visible()) slot.set(std::move(shapes));
        slot.close();

        Painter& p = ui.painter();
        detail::paint_icon_at(spec.leading_icon, p, {R.min.x + 14.0f, cy}, 7.25f, t.text_muted);
        if (affixes.prefix)
            p.galley({R.min.x + L, cy - affixes.prefix->size.y * 0.5f}, affixes.prefix);
        if (affixes.suffix) {
            // Usually both values agree: with R ending at 260, Q zero and a suffix 20 wide, T ends
            // at 232 and the suffix starts there. When the 24 minimum has pushed T further right,
            // the first value wins and the suffix starts after the editor.
            const float x = std::max(T.max.x, R.max.x - Q - affixes.suffix->size.x - 8.0f);
            p.galley({x, cy - affixes.suffix->size.y * 0.5f}, affixes.suffix);
        }
        if (check)
            detail::paint_icon_at(detail::icon(131), p, {R.max.x - 12.0f, cy}, 6.75f, t.success);
    }
    // Covers the case where R is not visible and the block above, with its own close, was skipped.
    slot.close();

    if (shows_message(spec.validation)) show_field_message(ui, t, spec.validation, width);
    return resp;
}

// The halo, border or bar of a text area, painted above the editor.
void paint_text_area_frame(Ui& ui, const Theme& t, const Rect& R, bool focused, Id area_id,
                           const FieldValidation& v, bool compact) {
    // Called after the editor, since it needs the editor's focus and final rect. The fill is not
    // drawn here, as it would cover the text; text_area_body puts it in the reserved slot.
    const float amount = transition(kFocusSeconds, kEaseOut, ui.ctx(), area_id.with("focus"),
                                    focused ? 1.0f : 0.0f, t.reduce_motion);
    const bool enabled = ui.is_enabled();
    const FrameTone tone = frame_tone(t, v, enabled);
    Painter& p = ui.painter();
    // Compact mode replaces border and halo with a bar at the left edge, and draws nothing when
    // the area is neither focused nor emphasised.
    if (compact) {
        std::optional<Color32> bar;
        if (focused)
            bar = tone.emphasised ? tone.tone : t.accent;
        else if (tone.emphasised)
            bar = tone.tone;
        if (bar)
            p.rect_filled(Rect({R.min.x, R.min.y + 2.0f}, {R.min.x + 2.5f, R.max.y - 2.0f}),
                          CornerRadius::same(1), *bar);
        return;
    }
    const Color32 B = border_colour(t, tone, focused, amount);
    const float border_width = focused || tone.emphasised ? 1.5f : 1.0f;
    if (enabled) {
        // Same scheme as the field with slightly weaker values: a focused halo starts at 28.9 and
        // reaches 34 before conversion.
        std::optional<uint8_t> halo;
        if (focused)
            halo = detail::alpha_of(std::max(amount, 0.85f) * 34.0f);
        else if (tone.emphasised)
            halo = 15;
        if (halo)
            p.rect_stroke(R.expand(1.5f), CornerRadius::same(8),
                          Stroke(3.0f, detail::with_alpha(B, *halo)), StrokeKind::Outside);
    }
    p.rect_stroke(R, CornerRadius::same(6), Stroke(border_width, B), StrokeKind::Inside);
}

Response text_area_body(Ui& ui, const TextAreaSpec& spec, const Theme& t, Id area_id, float width,
                        const FontId& font, Margin margin) {
    // Unlike the field, only the width is fixed here. The height comes from the editor's content,
    // so the frame's rect is known only once the child has returned.
    ui.set_width(width);
    ui.set_item_spacing({ui.item_spacing().x, 4.0f});
    ShapeSlot slot = ui.painter().reserve_slot();
    const Id editor_id = area_id.with("text");
    Response resp;
    auto child = ui.scope_builder(
        UiBuilder{}.with_id_salt("area").with_layout(Layout::top_down(Align::Min)), [&](Ui& c) {
            Frame::none().with_inner_margin(margin).show(c, [&](Ui& in) {
                TextEditOptions o;
                o.id = editor_id;
                o.multiline = true;
                o.font = font;
                o.desired_rows = std::max<uint32_t>(spec.rows, 1);
                // The margins come off the outer width: 300 with margins of 10 on both sides
                // leaves 280. The lower bound of 40 keeps the editor usable when the area is very
                // narrow.
                o.desired_width = std::max(width - margin.left - margin.right, 40.0f);
                o.hint = spec.placeholder;
                o.hint_color = t.text_muted;
                o.text_color = t.text;
                o.interactive = ui.is_enabled();
                resp = text_edit(in, *spec.text, o);
            });
        });
    const Rect R = child.response.rect;
    if (ui.is_rect_visible(R)) {
        // A compact area leaves the slot unfilled, so whatever lies behind it shows through.
        if (!spec.compact && ui.painter().is_visible())
            slot.set({RectShape{R, CornerRadius::same(6),
                                frame_tone(t, spec.validation, ui.is_enabled()).fill, Stroke(),
                                StrokeKind::Inside, 0.0f}});
        slot.close();
        paint_text_area_frame(ui, t, R, resp.has_focus, area_id, spec.validation, spec.compact);
    }
    slot.close();
    describe_text_editor(ui.ctx(), editor_id, spec.label.value_or(spec.placeholder),
                         spec.validation);
    if (shows_message(spec.validation)) show_field_message(ui, t, spec.validation, width);
    return resp;
}

}  // namespace

// ---- text field --------------------------------------------------------------------------------

Response text_field(const TextFieldSpec& spec, Ui& ui) {
    // There is no buffer to edit, so nothing is laid out and the caller gets a default Response.
    if (spec.text == nullptr) return Response{};
    const Theme t = current_theme(ui);
    // The metrics for the size step are defaults only; an explicit height or font size in the spec
    // replaces them.
    const detail::FieldMetrics m = detail::field_metrics(spec.size, t.comfortable);
    const float height = spec.height.value_or(m.height);
    const float font_size = spec.font_size.value_or(m.font);
    const float r = spec.size == 3 ? 6.0f : 5.0f;

    const float width =
        detail::field_width(spec.width.value_or(260.0f), ui.available_width(), 64.0f);
    // Combining the parent's id with the spec's lets the same spec id recur under different
    // parents. Within one parent it must be unique, or the fields share reveal flag and focus
    // animation.
    const Id field_id = ui.id().with(spec.id);
    return ui
        .allocate_ui_with_layout({width, height}, Layout::top_down(Align::Min),
                                 [&](Ui& c) {
                                     c.set_width(width);
                                     return text_field_body(c, spec, t, field_id, width, height,
                                                            font_size, r);
                                 })
        .inner;
}

// ---- text area ---------------------------------------------------------------------------------

TextAreaSpec text_area_rows(TextAreaSpec spec, uint32_t rows) {
    // Zero rows become one, so the spec always asks for at least one line.
    spec.rows = rows == 0 ? 1 : rows;
    return spec;
}

Response text_area(const TextAreaSpec& spec, Ui& ui) {
    if (spec.text == nullptr) return Response{};
    const Theme t = current_theme(ui);
    const float size = spec.font_size.value_or(13.0f);
    const FontId font = spec.monospace ? FontId::monospace(size) : FontId::proportional(size);
    // The minimum of 120 applies only to the default width; a width given in the spec is used as
    // it is.
    const float width = spec.width.value_or(std::max(ui.available_width(), 120.0f));
    const Margin margin =
        spec.compact ? Margin::symmetric(8.0f, 3.0f) : Margin::symmetric(10.0f, 8.0f);
    const Id area_id = ui.id().with(spec.id);
    // The requested height of zero leaves the region to grow with the editor and the message row.
    return ui
        .allocate_ui_with_layout(
            {width, 0.0f}, Layout::top_down(Align::Min),
            [&](Ui& c) { return text_area_body(c, spec, t, area_id, width, font, margin); })
        .inner;
}

// ---- accessibility -----------------------------------------------------------------------------

bool describe_text_editor(Context& ctx, Id editor_id, std::string_view label,
                          const FieldValidation& validation) {
    // The node is looked up, not created, so this must follow the text_edit call for the same id.
    // False means there was no node to describe.
    AccessNode* node = ctx.accessibility().node_mut(editor_id);
    if (node == nullptr) return false;
    node->info.label = std::string(label);
    // Both are cleared first, so that a validation state which has since gone does not linger on
    // the node.
    node->description.reset();
    node->invalid = false;
    if (validation.tag == ValidationTag::Warning && !validation.message.empty())
        node->description = std::string(validation.message);
    // An error marks the node invalid even without a message, whereas a warning only adds its
    // message as the description.
    if (validation.tag == ValidationTag::Error) {
        node->invalid = true;
        if (!validation.message.empty()) node->description = std::string(validation.message);
    }
    return true;
}

}  // namespace quarn
