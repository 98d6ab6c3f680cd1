// The select's popup content: the search box, the filter, the arrow keys, the option list and
// the empty message.
#include <algorithm>

#include "base/unicode.hpp"
#include "components/input_common.hpp"
#include "quarn/animation/describe.hpp"
#include "quarn/components/search_field.hpp"
#include "quarn/components/select.hpp"
#include "quarn/components/tooltip.hpp"
#include "quarn/containers.hpp"

namespace quarn {

namespace {

// A hairline across the region in the style's separator colour.
void separator(Ui& ui) {
    auto [rect, resp] = ui.allocate_exact_size({ui.available_width(), 1.0f}, Sense::hover());
    if (ui.is_rect_visible(rect))
        ui.painter().hline(rect.min.x, rect.max.x, rect.center().y,
                           ui.visuals().widgets.noninteractive.bg_stroke);
}

// `needle` inside `text` lower-cased into `scratch`.
bool contains_lowered(std::string_view text, std::string_view needle, std::string& scratch) {
    // lower_case_into overwrites scratch, so the search below runs on the lowered copy and text
    // itself stays as it was. The needle is compared as it comes and must already be lower-cased,
    // as select_search_needle returns it.
    korvane::unicode::lower_case_into(text, scratch);
    return scratch.find(needle) != std::string::npos;
}

// An empty needle keeps the option without looking at it. Otherwise the label is tried first and
// the detail second; the second try may overwrite scratch because the first has already given its
// answer.
bool matches(const SelectOption& option, std::string_view needle, std::string& scratch) {
    if (needle.empty()) return true;
    if (contains_lowered(option.label, needle, scratch)) return true;
    return option.detail && contains_lowered(*option.detail, needle, scratch);
}

// +1 for ArrowDown, −1 for ArrowUp (consumed), 0 for neither.
int read_vertical_arrow_step(Context& ctx) {
    InputState& in = ctx.input();
    // ArrowDown is tested first, so when both keys arrive in one pass the step is +1 and ArrowUp
    // stays in the input.
    if (in.consume_key(Modifiers::none(), Key::ArrowDown)) return 1;
    if (in.consume_key(Modifiers::none(), Key::ArrowUp)) return -1;
    return 0;
}

// A disabled child region holding the row, so its response reports disabled and no click.
Response allocate_disabled_row(Ui& ui, Vec2 size) {
    return ui
        .scope_builder(UiBuilder{}.with_disabled(),
                       [&](Ui& c) { return c.allocate_exact_size(size, Sense::click()).second; })
        .inner;
}

// Draws the kept rows and writes a clicked row's index straight into the caller's choice. The
// result is true only when a click picked a row other than the chosen one.
bool draw_select_options(Ui& ui, const SelectPopupData& data,
                         std::span<const SelectMatch> matches) {
    const Theme& t = data.theme;
    Context& ctx = ui.ctx();
    std::optional<size_t>& choice = *data.choice;
    bool changed = false;
    ui.set_item_spacing({ui.item_spacing().x, 2.0f});
    const FontId label_font = FontId::proportional(13.0f);
    const FontId detail_font = FontId::proportional(11.0f);
    for (const SelectMatch& match : matches) {
        const SelectOption& option = *match.option;
        // match.index is the position in the full option list, not among the filtered rows, so it
        // compares directly with the choice. It is read before the click below is handled, so a
        // newly clicked row is still painted unchosen in this pass.
        const bool chosen = choice && *choice == match.index;
        const float row_h = option.detail ? 40.0f : 28.0f;
        const Vec2 size{ui.available_width(), row_h};
        Response row = option.enabled ? ui.allocate_exact_size(size, Sense::click()).second
                                      : allocate_disabled_row(ui, size);
        // Runs before the visibility test, so rows scrolled out of view are described too.
        describe_widget(row, selectable_description(option.enabled, option.label, chosen));
        const Rect rr = row.rect;
        bool painted = false, truncated = false;
        if (ui.is_rect_visible(rr)) {
            painted = true;
            Painter p = ui.painter_at(rr);
            if (!option.enabled) p.multiply_opacity(0.45f);
            // Hover and focus win over the chosen look: a chosen row under the pointer loses its
            // bar but keeps the strong text colour and the icon at its right end.
            if (row.hovered || row.has_focus) {
                p.rect_filled(rr, CornerRadius::same(6), t.accent_soft);
            } else if (chosen) {
                p.rect_filled(rr, CornerRadius::same(6), t.accent_soft.gamma_multiply(0.55f));
                // The bar leaves 5 points free above and below: 18 points high in a 28-point row,
                // 30 in a 40-point one.
                const float bar_h = std::max(row_h - 10.0f, 8.0f);
                p.rect_filled(Rect({rr.min.x + 1.25f, rr.center().y - bar_h * 0.5f},
                                   {rr.min.x + 3.75f, rr.center().y + bar_h * 0.5f}),
                              CornerRadius::same(2), t.accent);
            }
            if (row.has_focus)
                p.rect_stroke(rr.shrink(0.5f), CornerRadius::same(5), Stroke(1.0f, t.accent),
                              StrokeKind::Inside);
            const Color32 c = chosen ? t.accent_strong : t.text;
            float x = rr.min.x + 8.0f;
            if (detail::has_icon(option.icon)) {
                detail::paint_icon_at(option.icon, p, {x + 7.5f, rr.center().y}, 7.5f, c);
                // The icon is 15 points wide from x, so a step of 22 leaves 7 points before the
                // text.
                x += 22.0f;
            }
            // The 24 points on the right are kept for the icon of the chosen row, centred 13
            // points from the edge. They are kept in every row, so text does not shift when the
            // choice moves. The clip rectangle below ends at the same edge.
            const float avail = std::max(rr.max.x - 24.0f - x, 8.0f);
            Painter text_p = p.with_clip_rect(Rect({x, rr.min.y}, {rr.max.x - 24.0f, rr.max.y}));
            GalleyPtr label = ctx.layout_no_wrap(std::string(option.label), label_font, c);
            if (option.detail) {
                GalleyPtr det =
                    ctx.layout_no_wrap(std::string(*option.detail), detail_font, t.text_muted);
                text_p.galley({x, rr.min.y + 5.0f}, label);
                text_p.galley({x, rr.min.y + 22.0f}, det);
                // The text is laid out at full length and merely clipped, so comparing its size
                // with avail is what tells whether some of it is hidden and the row needs a
                // tooltip.
                truncated = label->size.x > avail || det->size.x > avail;
            } else {
                text_p.galley({x, rr.center().y - label->size.y * 0.5f}, label);
                truncated = label->size.x > avail;
            }
            if (chosen)
                detail::paint_icon_at(detail::icon(131), p, {rr.max.x - 13.0f, rr.center().y},
                                      7.25f, t.accent_strong);
        }
        // Clicking the row that is already chosen closes the popup without reporting a change.
        if (row.primary_clicked() && option.enabled) {
            if (!chosen) {
                choice = match.index;
                changed = true;
            }
            ctx.memory().close_popup();
        }
        if (painted && truncated) {
            if (option.detail) {
                std::string tip(option.label);
                tip += '\n';
                tip += *option.detail;
                hover_text(row, tip);
            } else {
                hover_text(row, option.label);
            }
        }
    }
    return changed;
}

void draw_select_empty_message(Ui& ui, const Theme& t, std::string_view text) {
    ui.add_space(8.0f);
    ui.vertical_centered(
        [&](Ui& c) { c.label(text, FontId::proportional(12.0f), t.text_muted, true); });
    ui.add_space(8.0f);
}

void select_popup_content(Ui& ui, SelectPopupData& data) {
    // A popup 220 points wide gives 206 points of content. Setting both the minimum and the
    // maximum pins the width, so it does not follow the length of the labels.
    const float content_w = std::max(data.popup_width - 14.0f, 80.0f);
    ui.set_min_width(content_w);
    ui.set_max_width(content_w);
    std::string needle;
    // data.search points to an optional, whose query is a pointer as well; all three must be set
    // before the box is shown. Without it the needle stays empty and the filter keeps every
    // option.
    if (data.search && *data.search && (*data.search)->query) {
        const SelectSearch& search = **data.search;
        ui.add_space(2.0f);
        const Layout row_layout = ui.layout().prefer_right_to_left()
                                      ? Layout::right_to_left(Align::Center)
                                      : Layout::left_to_right(Align::Center);
        ui.allocate_ui_with_layout({ui.available_width(), 0.0f}, row_layout, [&](Ui& row) {
            row.add_space(2.0f);
            SearchFieldSpec s;
            s.width = std::max(row.available_width() - 4.0f, 72.0f);
            s.id = data.select_id.with("search");
            s.text = search.query;
            s.placeholder = search.placeholder;
            s.clear_label = data.clear_label.value_or("");
            s.size = 1;
            SearchFieldOutput out = search_field(s, row);
            // Typing filters at once: the box takes the focus when the popup opens, or in its
            // first shown pass when the opening one only measured the popup.
            Memory& memory = row.ctx().memory();
            // The flag is kept in memory because data is built anew in each pass and just_opened
            // holds for the opening pass alone.
            const Id pending = data.select_id.with("search-focus");
            if (data.just_opened || memory.has_temp(pending)) {
                if (row.is_sizing_pass()) {
                    memory.insert_temp(pending, true);
                } else {
                    out.response.request_focus();
                    memory.remove_temp(pending);
                }
            }
        });
        // Taken after the search box has run, so an edit it makes to the query filters the list in
        // this same pass.
        needle = select_search_needle(*search.query);
        ui.add_space(3.0f);
        separator(ui);
        ui.add_space(2.0f);
    }
    // The matches hold pointers into data.options, which must stay in place until the list is
    // drawn.
    const std::vector<SelectMatch> kept = filter_select_options(data.options, needle);
    // The keys step through the kept rows, so options hidden by the filter are passed over.
    // Stepping before the list is drawn lets the new choice show in this pass.
    if (step_select_with_arrows(ui.ctx(), kept, *data.choice)) data.changed = true;
    if (!kept.empty()) {
        ScrollArea::vertical()
            .id_salt(data.select_id.with("options-scroll"))
            .max_height(256.0f)
            .auto_shrink(false, true)  // rows span the popup, the list takes their height
            .min_scrolled_height(64.0f)
            .min_scrolled_width(64.0f)
            .show(ui, [&](Ui& list) {
                if (draw_select_options(list, data, kept)) data.changed = true;
            });
    } else {
        draw_select_empty_message(ui, data.theme, data.empty_text.value_or(""));
    }
}

}  // namespace

// Fills in the missing texts, runs the content in a scoped popup and leaves the outcome in
// data.changed, which the caller reads afterwards.
void show_select_popup(SelectPopupData& data, Ui& popup) {
    // A text given by the caller wins; the catalog is asked only when none was set.
    if (!data.empty_text) data.empty_text = lookup_text(data.catalog, "select.empty");
    if (!data.clear_label) data.clear_label = lookup_text(data.catalog, "search.clear");
    bool changed = false;
    show_scoped_popup(popup, data.theme, [&](Ui& content) {
        select_popup_content(content, data);
        changed = data.changed;
    });
    // If the content callback did not run, this leaves false, whatever data.changed held on entry.
    data.changed = changed;
}

// ---- filtering and keys ------------------------------------------------------------------------

std::string select_search_needle(std::string_view query) {
    // Trims and lowers, so "  Foo " becomes "foo". A query of nothing but white space becomes
    // empty and therefore keeps all options.
    return korvane::unicode::lower_case(korvane::unicode::trim_white_space(query));
}

bool matches_search_query(const SelectOption& option, std::string_view needle) {
    std::string scratch;
    return matches(option, needle, scratch);
}

// Keeps the options' order and records each one's position in the full list: the needle "b" on
// "Ab", "C", "Bd" gives the indices 0 and 2. The pointers stay valid only as long as the options
// behind the span do.
std::vector<SelectMatch> filter_select_options(std::span<const SelectOption> options,
                                               std::string_view needle) {
    std::vector<SelectMatch> out;
    out.reserve(options.size());
    std::string scratch;
    for (size_t i = 0; i < options.size(); ++i)
        if (matches(options[i], needle, scratch)) out.push_back({i, &options[i]});
    return out;
}

std::vector<size_t> enabled_option_indices(std::span<const SelectMatch> matches) {
    std::vector<size_t> out;
    for (const SelectMatch& m : matches)
        if (m.option->enabled) out.push_back(m.index);
    return out;
}

// Moves the choice one enabled match up or down, wrapping at both ends, and returns true only when
// it really changed.
bool step_select_with_arrows(Context& ctx, std::span<const SelectMatch> matches,
                             std::optional<size_t>& choice) {
    const std::vector<size_t> E = enabled_option_indices(matches);
    // Leaves before the keys are read, so with no enabled match the arrows are not consumed.
    if (E.empty()) return false;
    const int step = read_vertical_arrow_step(ctx);
    if (step == 0) return false;
    size_t at = 0;
    // A choice that is disabled or filtered out is not found here and is treated like no choice:
    // Down starts at the first match, Up at the last.
    auto it = choice ? std::find(E.begin(), E.end(), *choice) : E.end();
    if (it != E.end()) {
        const size_t p = static_cast<size_t>(it - E.begin());
        // Adding the size before subtracting keeps the unsigned value from going below zero: with
        // 3 entries, Up from position 0 gives (0 + 3 - 1) % 3 = 2.
        at = step > 0 ? (p + 1) % E.size() : (p + E.size() - 1) % E.size();
    } else {
        at = step > 0 ? 0 : E.size() - 1;
    }
    // With a single enabled match that is already chosen, the step wraps onto itself. The key has
    // been consumed, but nothing changed.
    if (choice && *choice == E[at]) return false;
    choice = E[at];
    return true;
}

}  // namespace quarn
