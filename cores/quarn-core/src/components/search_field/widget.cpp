// The search field: Escape and input-method rules, layout, clear button, frame and chip.
#include "quarn/components/search_field.hpp"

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

// Runs a one-line search input: Escape handling first, then layout and the text editor, then the
// clear button, the magnifier's zone and the painting. Escape has to be dealt with before the
// editor sees it, while the frame waits for the editor because its colours depend on this pass's
// focus. The caller owns the query string, and both Escape and the clear button empty it in place.
// The composition state is kept in temporary memory between passes.
constexpr float kFocusSeconds = 0.14f;
constexpr uint8_t kEaseOut = static_cast<uint8_t>(TransitionEasing::EaseOutCubic);
constexpr float kHintFont = 10.5f;

// A pointer press (any button) or a Tab press in this pass: the focus is about to move.
bool focus_leaving_input(const InputState& in) {
    // When this is true, the Escape rules are skipped for the pass and the stored composition
    // state is reset, since the field may be about to lose its focus.
    for (const Event& e : in.events) {
        if (auto* b = std::get_if<PointerButtonEvent>(&e); b && b->pressed) return true;
        if (auto* k = std::get_if<KeyEvent>(&e); k && k->pressed && k->key == Key::Tab) return true;
    }
    return false;
}

// The input holds the focus, or nothing does and the input held it in the previous pass.
bool input_had_focus(const Context& ctx, Id input_id) {
    if (ctx.has_focus(input_id)) return true;
    // Another widget holding the focus rules this field out. Only when nothing is focused does the
    // previous response count, which covers a focus dropped earlier in the same pass.
    if (ctx.focused()) return false;
    auto previous = ctx.read_response(input_id);
    return previous && previous->has_focus;
}

// Empties the query; the editor takes the change as an edit, so undo restores the query.
void clear_search_text(std::string& text) {
    text.clear();
}

void paint_shortcut_chip(Ui& ui, const Theme& t, const Rect& R, const GalleyPtr& hint) {
    Painter p = ui.painter_at(R);
    // The same width formula is used for the text's right reserve in search_field, so change both
    // together.
    const float c = std::max(hint->size.x + 10.0f, 20.0f);
    const Rect chip = Rect::from_min_size({R.max.x - 6.0f - c, R.center().y - 9.0f}, {c, 18.0f});
    p.rect_filled(chip, CornerRadius::same(5), mix_colors(t.surface, t.hover, 0.55f));
    p.galley(chip.center() - hint->size * 0.5f, hint);
}

}  // namespace

SearchFieldOutput search_field(const SearchFieldSpec& spec, Ui& ui) {
    SearchFieldOutput out;
    // Without a string to edit, nothing is laid out and the output keeps its defaults.
    if (spec.text == nullptr) return out;
    Context& ctx = ui.ctx();
    std::string& text = *spec.text;
    const Theme t = current_theme(ui);
    const detail::FieldMetrics metrics = detail::field_metrics(spec.size, t.comfortable);
    const float height = metrics.height;
    const float r = spec.size == 3 ? 6.0f : 5.0f;

    // Sizing.
    const float w = detail::field_width(spec.width.value_or(280.0f), ui.available_width(), 72.0f);

    const Id field_id = ui.id().with(spec.id);
    const Id input_id = field_id.with("input");
    const Id composing_id = field_id.with("ime-composition");

    // Keyboard, before the editor runs (invariants 1 and 2).
    InputState& in = ctx.input();
    const bool has_focus = !focus_leaving_input(in) && input_had_focus(ctx, input_id);
    bool composing = false;
    bool activity = false;
    if (has_focus) {
        composing = ctx.memory().get_temp<bool>(composing_id).value_or(false);
        // activity starts from last pass's state and is never switched off again in the loop. If a
        // composition was open and an empty preedit arrives together with Escape, composing
        // becomes false but activity stays true, so that Escape leaves the query alone.
        activity = composing;
        for (const Event& e : in.events) {
            if (auto* ime = std::get_if<ImeEvent>(&e)) {
                activity = true;
                composing = ime->kind == ImeEvent::Kind::Preedit && !ime->text.empty();
            }
        }
    }
    // Written on passes without focus too, so an old composition can't affect Escape when the
    // focus returns.
    ctx.memory().insert_temp(composing_id, composing);
    std::string previous_text;
    if (has_focus && ui.is_enabled()) {
        if (activity) {
            // The input method cancels its composition; the editor keeps the focus and the
            // query (the runtime's editor would let go of the focus on an Escape it sees).
            if (in.consume_key(Modifiers::none(), Key::Escape)) ctx.request_focus(input_id);
        } else if (in.consume_key(Modifiers::none(), Key::Escape)) {
            // The first Escape empties the query and keeps the focus; one on an empty query gives
            // the focus up. Both are consumed, so neither reaches an enclosing dialog's Escape
            // check.
            if (!text.empty()) {
                previous_text = text;
                clear_search_text(text);
                ctx.request_focus(input_id);
                out.cleared = true;
            } else {
                ctx.surrender_focus(input_id);
            }
        }
    }

    // Layout.
    const Rect R = Rect::from_min_size(ui.cursor(), {w, height});
    const float cy = R.center().y;
    // Fixed before the editor runs, so the text area and the button agree for the whole pass. Text
    // typed in this pass brings the button up in the next one.
    const bool show_clear = !text.empty() && w >= 52.0f;
    GalleyPtr hint;
    if (spec.hint)
        hint = ctx.layout_no_wrap(std::string(*spec.hint), FontId::proportional(kHintFont),
                                  t.text_muted);
    // Space kept free at the right: the clear button, the chip or plain padding. A hint 24 wide
    // needs 34 for the chip, plus its 6 from the edge and 6 between it and the text, so 46.
    const float O = show_clear ? 28.0f
                    : hint     ? std::max(hint->size.x + 10.0f, 20.0f) + 12.0f
                               : 8.0f;
    const float left_inset = w >= 64.0f ? 28.0f : 4.0f;
    Rect T = R;
    T.min.x = min_of(R.min.x + left_inset, R.max.x - 24.0f);
    // Keeps at least 24 points for text where the field allows it. At w = 280 with a clear button
    // the text runs from 28 to 252; at w = 72 with a reserve of 46 it runs from 28 to 52 instead
    // of ending at 26.
    T.max.x = min_of(R.max.x, max_of(T.min.x + 24.0f, R.max.x - O));
    // Reserved before the editor paints, so the frame filled in later still lies behind the text.
    ShapeSlot slot = ui.painter().reserve_slot();
    {
        auto edit = ui.new_child(UiBuilder{}.with_id_salt("edit").with_max_rect(T).with_layout(
            Layout::left_to_right(Align::Center).with_cross_justify(true)));
        TextEditOptions o;
        o.id = input_id;
        o.font = FontId::proportional(metrics.font);
        o.hint = spec.placeholder;
        o.hint_color = t.text_muted;
        o.text_color = t.text;
        o.desired_width = T.width();
        o.interactive = ui.is_enabled();
        out.response = text_edit(*edit, text, o);
    }
    // Claims the whole field in the parent's layout, since the editor was placed in a child
    // covering only the text area.
    ui.allocate_rect(R, Sense::hover());

    // Clear button.
    if (show_clear) {
        const Rect cr = Rect::from_center_size({R.max.x - 14.0f, cy}, {20.0f, 20.0f});
        Response clear = ui.interact(cr, field_id.with("clear"), Sense::click());
        describe_widget(clear, button_description(ui, spec.clear_label));
        // The editor has already drawn the old query, hence the extra repaint. The focus goes back
        // to the input so typing can continue.
        if (clear.primary_clicked() && ui.is_enabled()) {
            previous_text = text;
            clear_search_text(text);
            out.response.mark_changed();
            ctx.request_focus(input_id);
            ctx.request_repaint();
            out.cleared = true;
        }
        if (ui.is_rect_visible(cr)) {
            Painter& p = ui.painter();
            if (clear.hovered || clear.has_focus) p.circle_filled(cr.center(), 8.5f, t.hover);
            if (clear.has_focus) p.circle_stroke(cr.center(), 8.5f, Stroke(1.25f, t.accent));
            detail::paint_icon_at(detail::icon(76), p, cr.center(), 6.0f,
                                  clear.hovered ? t.text : t.text_muted);
        }
        hover_text(clear, spec.clear_label);
    }

    // The magnifier's zone focuses the input.
    Response lead =
        ui.interact(Rect(R.min, {T.min.x, R.max.y}), field_id.with("lead"), Sense::from_bits(1));
    if (lead.primary_clicked() && ui.is_enabled()) ctx.request_focus(input_id);

    // Frame, magnifier, chip.
    if (ui.is_rect_visible(R)) {
        const bool enabled = ui.is_enabled();
        const bool focused = out.response.has_focus;
        const float amount = transition(kFocusSeconds, kEaseOut, ctx, field_id.with("focus"),
                                        focused ? 1.0f : 0.0f, t.reduce_motion);
        const Color32 F = !enabled ? t.surface
                          : t.dark ? mix_colors(t.background, t.surface, 0.34f)
                                   : t.surface_raised;
        const float k = t.dark ? 0.45f : 0.55f;
        const Color32 B = mix_colors(mix_colors(F, t.border, k), t.accent, amount);
        // Blends from 1 point unfocused to 1.5 focused; halfway it is 1.25.
        const float border_width = 1.5f * amount + (1.0f - amount);
        std::vector<Shape> shapes;
        shapes.reserve(4);
        // Order matters from here: halo, fill, the dark theme's lower highlight, then the border
        // on top.
        if (amount > 0.02f && enabled)
            shapes.push_back(
                RectShape{R.expand(1.5f), detail::radius(r + 2.0f), Color32::transparent(),
                          Stroke(3.0f, detail::with_alpha(B, detail::alpha_of(38.0f * amount))),
                          StrokeKind::Outside, 0.0f});
        shapes.push_back(RectShape{R, detail::radius(r), F, Stroke(), StrokeKind::Inside, 0.0f});
        if (t.dark && enabled)
            shapes.push_back(LineSegmentShape{{R.min.x + r, R.max.y - 0.5f},
                                              {R.max.x - r, R.max.y - 0.5f},
                                              Stroke(1.0f, Color32::white_alpha(12))});
        shapes.push_back(RectShape{R, detail::radius(r), Color32::transparent(),
                                   Stroke(border_width, B), StrokeKind::Inside, 0.0f});
        if (ui.painter().is_visible()) slot.set(std::move(shapes));
        slot.close();
        if (w >= 64.0f) {
            const Color32 colour = enabled ? mix_colors(t.text_muted, t.accent_strong, amount)
                                           : t.text_muted.gamma_multiply(0.45f);
            detail::paint_icon_at(detail::icon(1), ui.painter(), {R.min.x + 15.0f, cy}, 7.25f,
                                  colour);
        }
        // The chip hides on focus, but its space stays reserved while the query is empty, so the
        // text area doesn't change width when the field is entered.
        if (w >= 96.0f && hint && !focused && text.empty()) paint_shortcut_chip(ui, t, R, hint);
    }
    // Also reached when the field is out of view and the block above was skipped, so the reserved
    // slot is closed there too.
    slot.close();

    // After drawing.
    if (out.cleared) {
        // Needed for Escape, which emptied the query before this response existed. The description
        // carries the old text beside the new one.
        out.response.mark_changed();
        describe_widget(out.response,
                        text_edit_description(ui, spec.label.value_or(spec.placeholder), text,
                                              previous_text, spec.placeholder));
    }
    describe_text_editor(ctx, input_id, spec.label.value_or(spec.placeholder),
                         FieldValidation::none());
    return out;
}

}  // namespace quarn
