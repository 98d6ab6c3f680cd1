// The filter bar above the trace table (search field, Text/Hex switch, direction and type
// selects, Errors, Reset, and the view-mode switch with the row count badge) and the four empty
// states that replace the table when no row is visible.
#include <algorithm>
#include <cmath>

#include "base/saturate.hpp"
#include "quarn/components/badge.hpp"
#include "quarn/components/button.hpp"
#include "quarn/components/empty_state.hpp"
#include "quarn/components/search_field.hpp"
#include "quarn/components/segmented_control.hpp"
#include "quarn/components/select.hpp"
#include "quarn/components/text_line.hpp"
#include "quarn/fonts/fonts.hpp"
#include "quarn/spinner.hpp"
#include "quarn/theme/theme.hpp"
#include "ui/trace/trace_view.hpp"
#include "usb/helpers.hpp"

namespace korvane::trace {

namespace {

// Reset's effect on the drafts (hex mode kept), then ClearFilters.
void reset_filters(ShellState& draft, UiActions& actions) {
    // The search field and the two selects are drawn from these drafts, so clearing them is what
    // makes the controls show the defaults when they are next drawn. errors_only is read from the
    // workspace and is no draft, so nothing here changes it directly.
    draft.filter_text.clear();
    draft.filter_hex.clear();
    draft.filter_endpoint.clear();
    draft.filter_transfer_type.reset();
    draft.filter_direction.reset();
    actions.push_back(action::ClearFilters{});
}

// Copies all five draft fields whichever one was edited, so it has to run after the drafts have
// their final values. The braces fill the action by position: endpoint, text, hex, direction,
// type. filter_hex_mode is not sent; the mode switches keep only the string of the chosen mode
// filled.
action::SetFilterFields filter_fields(const ShellState& draft) {
    return {draft.filter_endpoint, draft.filter_text, draft.filter_hex, draft.filter_direction,
            draft.filter_transfer_type};
}

// Lays the text out on one line just to read its width. Nothing is painted, so the colour does not
// matter and is transparent.
float text_width(quarn::Ui& ui, std::string_view text, float size) {
    return ui.ctx()
        .layout_no_wrap(std::string(text), quarn::FontId::proportional(size),
                        quarn::Color32::transparent())
        ->size.x;
}

// The search field's width, and the least it gives up so that the view-mode switch keeps its
// labels whole in a narrow window.
constexpr float kSearchWidth = 248.0f;
constexpr float kSearchMinWidth = 96.0f;
// Serves both as the bar's item spacing and as the gap subtracted when the search field's width is
// worked out, so the two cannot drift apart.
constexpr float kBarSpacing = 6.0f;

// The natural width of the view-mode switch and the row count badge beside it, as the kit
// lays them out: a segment is its label and 22 points, the track 4 more, in the density's
// font; a badge is its text at 11 points and 14.
float view_mode_cluster_width(quarn::Ui& ui, const ViewPass& pass, std::uint64_t total,
                              std::uint64_t visible) {
    quarn::Context& ctx = ui.ctx();
    const quarn::FontId font = quarn::FontId::proportional(pass.theme.comfortable ? 12.5f : 12.0f);
    // With labels 40 and 30 points wide and a badge text of 20, this gives 4 + 62 + 52 for the
    // switch and 8 + 20 + 14 for the badge, 160 in all.
    float width = 4.0f;
    for (const std::string_view key : {"tool.paired", "tool.raw"})
        width +=
            quarn::measure_text(ctx, quarn::lookup_text(pass.catalog, key), font)->size.x + 22.0f;
    // The 8 is the item spacing that draw_view_mode_toggle sets between the switch and the badge,
    // so a change there has to be made here too. Without a badge neither the gap nor the pill is
    // counted.
    if (const auto badge = row_count_badge(total, visible))
        width += 8.0f +
                 quarn::measure_text(ctx, badge->text, quarn::FontId::proportional(11.0f))->size.x +
                 14.0f;
    return width;
}

quarn::FontId strong(float size) {
    return quarn::FontId{size, quarn::emphasis_family()};
}

// Called in a right-to-left layout, so the switch, added first, takes the right edge and the badge
// lands to its left. Adding them in the other order would swap them on screen.
void draw_view_mode_toggle(quarn::Ui& ui, const ViewPass& pass, std::uint64_t total,
                           std::uint64_t visible) {
    const quarn::Catalog& catalog = pass.catalog;
    ui.set_item_spacing({8.0f, ui.item_spacing().y});
    const std::array<quarn::SegmentItem, 2> items{
        quarn::SegmentItem{quarn::lookup_text(catalog, "tool.paired")},
        quarn::SegmentItem{quarn::lookup_text(catalog, "tool.raw")}};
    // A local copy of the applied setting, which the control may change. The workspace is not
    // written here: the new mode leaves only as an action.
    std::size_t choice = pass.workspace.settings.trace_view_mode == TraceViewMode::RawUrbs ? 1 : 0;
    quarn::SegmentedSpec spec;
    spec.id = quarn::Id::make("korvane-view-mode");
    if (quarn::segmented_control(spec, ui, choice, items).changed) {
        pass.actions.push_back(
            action::SetTraceViewMode{choice != 0 ? TraceViewMode::RawUrbs : TraceViewMode::Paired});
    }
    if (const auto badge = row_count_badge(total, visible)) {
        quarn::badge({badge->text, badge->tone}, ui);
    }
}

}  // namespace

// No rows at all give no badge. With 500 rows, all visible, the text is "500" in the neutral tone;
// with 12 of them visible it is "12 / 500" in the accent tone. Should visible exceed total, both
// numbers are still shown, but in the neutral tone.
std::optional<BadgeText> row_count_badge(std::uint64_t total, std::uint64_t visible) {
    if (total == 0) return std::nullopt;
    if (visible == total) return BadgeText{std::to_string(total), quarn::Tone::Neutral};
    return BadgeText{std::to_string(visible) + " / " + std::to_string(total),
                     visible < total ? quarn::Tone::Accent : quarn::Tone::Neutral};
}

// Decides whether the bar offers Reset. Both query strings count whichever mode is on, and so does
// the endpoint, although the bar has no control for it. Hex mode alone does not count, in step
// with reset_filters, which keeps it; otherwise Reset would stay on show after being clicked.
bool filters_differ_from_defaults(const ShellState& d, bool errors_only) {
    return !d.filter_text.empty() || !d.filter_hex.empty() || !d.filter_endpoint.empty() ||
           d.filter_transfer_type || d.filter_direction || errors_only;
}

// Judges the filter that is applied, not the draft being typed, so the answer belongs to the
// filter in the workspace. A filter without a hex query is never invalid.
bool applied_hex_is_invalid(const PacketFilter& filter) {
    if (!filter.hex) return false;
    return parse_hex_bytes(*filter.hex).is_invalid();
}

// Draws the controls from left to right. They edit the drafts in place, while changes to the
// workspace are only asked for through actions. The counts feed both the badge and the width
// reserved for it, so the same pair must go to both.
void draw_filter_bar(quarn::Ui& ui, const ViewPass& pass, std::uint64_t total,
                     std::uint64_t visible) {
    ShellState& draft = pass.draft;
    const quarn::Catalog& catalog = pass.catalog;
    const SessionWorkspace& w = pass.workspace;
    UiActions& actions = pass.actions;
    ui.set_item_spacing({kBarSpacing, ui.item_spacing().y});
    // Set by the search field, the Text/Hex switch and the two selects. Errors and Reset push
    // actions of their own and leave it alone.
    bool changed = false;
    // What the controls between the search field and the view-mode switch took in the last
    // pass (they keep their natural widths, so the width changes only when one shows or hides).
    const quarn::Id rest_key = ui.make_persistent_id("korvane-filter-bar-rest");
    // Nothing is stored before the first pass, so the controls count as zero wide then and the
    // search field may come out too wide; the width measured at the end of that pass corrects the
    // next one.
    const float rest = ui.ctx().memory().get_temp<float>(rest_key).value_or(0.0f);
    // With 700 points available, 350 taken by the controls and a cluster of 160, the room is 700 -
    // 350 - 6 - 160 = 184, which becomes the field's width. With 900 available it would be 384,
    // held to 248; with 600 it would be 84, raised to 96.
    const float room = ui.available_width() - rest - kBarSpacing -
                       view_mode_cluster_width(ui, pass, total, visible);
    // Whole points only, within the two limits. The finite check comes first because std::clamp
    // would hand a NaN straight through as the width.
    const float search_width = std::isfinite(room)
                                   ? std::clamp(std::floor(room), kSearchMinWidth, kSearchWidth)
                                   : kSearchWidth;
    float rest_start = 0.0f;

    // 1. Search field.
    {
        quarn::SearchFieldSpec spec;
        spec.width = search_width;
        spec.id = quarn::Id::make("korvane-search");
        // The field edits the draft string itself through this pointer, so the mode decides which
        // of the two queries is typed into.
        spec.text = draft.filter_hex_mode ? &draft.filter_hex : &draft.filter_text;
        spec.placeholder =
            quarn::lookup_text(catalog, draft.filter_hex_mode ? "filter.hex_placeholder"
                                                              : "filter.search_placeholder");
        spec.clear_label = "Clear search";
        // The focus is asked for before the field is drawn, on the editor id it had in the
        // previous pass (a pass that draws it for the first time asks after drawing it).
        const quarn::Id remembered = ui.make_persistent_id("korvane-search-editor");
        const std::optional<quarn::Id> editor = ui.ctx().memory().get_temp<quarn::Id>(remembered);
        bool focus_asked = false;
        if (draft.focus_filter && editor) {
            ui.ctx().request_focus(*editor);
            focus_asked = true;
        }
        const quarn::SearchFieldOutput out = quarn::search_field(spec, ui);
        // Stored after every draw, since the id comes with the response; the next pass needs it to
        // ask for the focus before drawing.
        ui.ctx().memory().insert_temp(remembered, out.response.id);
        if (draft.focus_filter && !focus_asked) {
            // Asked after drawing, the editor would turn active a frame later than when asked
            // before: the request stays, and the pass is run again to ask before drawing (or,
            // when no further pass is allowed, the next frame does).
            out.response.request_focus();
            ui.ctx().request_discard("focus the search field before it is drawn");
        } else {
            // Reached once the focus was asked for ahead of the drawing, which ends the request,
            // and also when there was no request, where it changes nothing.
            draft.focus_filter = false;
        }
        // A clear counts as an edit in its own right, so the emptied query is sent as well.
        if (out.response.changed || out.cleared) changed = true;
        // The cursor just after the search field. The distance from here to the cursor after Reset
        // is the width of the controls in between, including the gaps the layout puts there.
        rest_start = ui.cursor().x;
    }
    // 2. Text/Hex switch: the query follows the user across the switch.
    {
        const std::array<quarn::SegmentItem, 2> items{
            quarn::SegmentItem{quarn::lookup_text(catalog, "filter.mode_text")},
            quarn::SegmentItem{"Hex"}};
        std::size_t choice = draft.filter_hex_mode ? 1 : 0;
        quarn::SegmentedSpec spec;
        spec.id = quarn::Id::make("korvane-search-mode");
        quarn::segmented_control(spec, ui, choice, items);
        const bool hex = choice == 1;
        // Compared with the draft instead of relying on the control's own report, so the strings
        // move only on a real change of mode. The search field has already been drawn in this pass
        // and shows the other string from the next one.
        if (hex != draft.filter_hex_mode) {
            if (hex) {
                // The query replaces whatever the other string held: "0a ff" typed as text becomes
                // the hex query "0a ff", and the reverse below. The clear after the move is needed
                // because a moved-from string may still hold characters, and then both queries
                // would be sent.
                draft.filter_hex = std::move(draft.filter_text);
                draft.filter_text.clear();
            } else {
                draft.filter_text = std::move(draft.filter_hex);
                draft.filter_hex.clear();
            }
            draft.filter_hex_mode = hex;
            changed = true;
        }
    }
    // 3. Direction.
    {
        const std::array<quarn::SelectOption, 3> options{
            quarn::SelectOption{std::nullopt, quarn::lookup_text(catalog, "filter.all_dirs")},
            quarn::SelectOption{std::nullopt, "IN"}, quarn::SelectOption{std::nullopt, "OUT"}};
        // The options' order: any, IN, OUT.
        static constexpr std::array<std::optional<TransferDirection>, 3> kDirections{
            std::nullopt, TransferDirection::In, TransferDirection::Out};
        // The option's index, worked out afresh from the draft; no direction set means option 0.
        std::optional<std::size_t> choice = draft.filter_direction == TransferDirection::In    ? 1
                                            : draft.filter_direction == TransferDirection::Out ? 2
                                                                                               : 0;
        const std::optional<std::size_t> before = choice;
        quarn::SelectSpec spec;
        spec.width = 86.0f;
        spec.id = quarn::Id::make("korvane-dir-sel");
        quarn::select(spec, ui, choice, options);
        // An empty choice is ignored, so losing the selection does not alter the filter. Choosing
        // "any" is index 0, a real choice, and stores an empty direction. The std::min keeps the
        // index inside the table.
        if (choice != before && choice) {
            draft.filter_direction = kDirections[std::min<std::size_t>(*choice, 2)];
            changed = true;
        }
    }
    // 4. Transfer type.
    {
        const std::array<quarn::SelectOption, 5> options{
            quarn::SelectOption{std::nullopt, quarn::lookup_text(catalog, "filter.all_types")},
            quarn::SelectOption{std::nullopt, "Control"}, quarn::SelectOption{std::nullopt, "Bulk"},
            quarn::SelectOption{std::nullopt, "Interrupt"},
            quarn::SelectOption{std::nullopt, "Isochronous"}};
        // The options' order: any, then the four kinds in the order of their values.
        static constexpr std::array<std::optional<TransferType>, 5> kTypes{
            std::nullopt, TransferType::Control, TransferType::Bulk, TransferType::Interrupt,
            TransferType::Isochronous};
        // Starts at "any" and the loop begins at 1, because entry 0 of the table is the empty
        // value. A type without an entry in the table would also show as "any".
        std::optional<std::size_t> choice = 0;
        for (std::size_t i = 1; i < kTypes.size(); ++i)
            if (draft.filter_transfer_type == kTypes[i]) choice = i;
        const std::optional<std::size_t> before = choice;
        quarn::SelectSpec spec;
        spec.width = 96.0f;
        spec.id = quarn::Id::make("korvane-type-sel");
        quarn::select(spec, ui, choice, options);
        if (choice != before && choice) {
            draft.filter_transfer_type = kTypes[std::min<std::size_t>(*choice, 4)];
            changed = true;
        }
    }
    // 5. Errors.
    {
        // Its pressed look comes from the workspace, so it follows the applied state and not the
        // click. The flag travels as a separate action because SetFilterFields, as filled here,
        // does not carry it.
        quarn::ButtonSpec spec;
        spec.label = quarn::lookup_text(catalog, "tool.errors");
        spec.leading_icon = quarn::IconKind::AlertCircle;
        spec.variant = quarn::ButtonVariant::Ghost;
        spec.size = quarn::ButtonSize::Small;
        spec.selected = w.errors_only;
        if (quarn::button(spec, ui).primary_clicked())
            actions.push_back(action::ToggleErrorsOnly{});
    }
    // 6. Reset.
    if (filters_differ_from_defaults(draft, w.errors_only)) {
        // Showing or hiding this button changes the measured width, so the search field adapts to
        // it one pass later.
        quarn::ButtonSpec spec;
        spec.label = quarn::lookup_text(catalog, "filter.clear");
        spec.leading_icon = quarn::IconKind::Close;
        spec.variant = quarn::ButtonVariant::Ghost;
        spec.size = quarn::ButtonSize::Small;
        // Runs before step 7 reads the drafts, so if a field was edited in the same pass, the
        // SetFilterFields that follows carries the cleared values and does not bring the old
        // filter back.
        if (quarn::button(spec, ui).primary_clicked()) reset_filters(draft, actions);
    }
    // Kept within a point and a half: the controls' places are snapped to pixels, and a width
    // that followed each snap would move the search field a pixel from one pass to the next.
    const float measured = std::max(ui.cursor().x - rest_start, 0.0f);
    // The comparison is with the stored width, not the latest measurement: with 350 stored, 351.2
    // is ignored and 420 replaces it. Small shifts in one direction therefore still get through
    // once they add up to more than 1.5.
    if (std::abs(measured - rest) > 1.5f) ui.ctx().memory().insert_temp(rest_key, measured);
    // 7. One SetFilterFields for every edit of the pass.
    if (changed) actions.push_back(filter_fields(draft));
    // 8. View mode and the row count, right-aligned.
    ui.with_layout(quarn::Layout::right_to_left(quarn::Align::Center),
                   [&](quarn::Ui& right) { draw_view_mode_toggle(right, pass, total, visible); });
}

// ---- empty states ---------------------------------------------------------------------------

EmptyStateKind empty_state_kind(std::uint64_t total, const SessionWorkspace& w) {
    // Meant for a table with no visible row. If the session has rows, the filters must be hiding
    // them, and an unreadable hex query is told apart from one that merely matches nothing.
    // Without rows, the capture status decides between waiting for traffic and offering a start.
    if (total != 0) {
        return applied_hex_is_invalid(w.filter) ? EmptyStateKind::InvalidHex
                                                : EmptyStateKind::Filtered;
    }
    return is_capture_active(w.document.state.status) ? EmptyStateKind::Live
                                                      : EmptyStateKind::Ready;
}

// Scales by 32, rounds to an integer and scales back, so 10.02 becomes 321 / 32 = 10.03125. Used
// for the leading space of centred button rows.
float round_to_32nd(float value) {
    return static_cast<float>(korvane::saturate_round<std::int64_t>(value * 32.0f)) / 32.0f;
}

// Gives both buttons one width, that of the longer label plus 48 but at least 176, and the space
// that centres the pair. Labels of 90 and 150 give a width of 198; in 600 points the leading space
// is (600 - 406) / 2 = 97. The 10 is the gap between the buttons and must match the row's item
// spacing. Where the pair does not fit, the leading space is 0.
ReadyButtonsLayout ready_buttons_layout(float live_label_width, float open_label_width,
                                        float available_width) {
    ReadyButtonsLayout layout;
    layout.width = std::max({live_label_width + 48.0f, open_label_width + 48.0f, 176.0f});
    layout.leading =
        round_to_32nd(std::max((available_width - (2.0f * layout.width + 10.0f)) / 2.0f, 0.0f));
    return layout;
}

// Draws the one state that empty_state_kind picks. Buttons that alter the filter change the drafts
// first and then push the action, as the filter bar does, so the bar and the applied filter stay
// in step.
void draw_trace_empty_state(quarn::Ui& ui, const ViewPass& pass, std::uint64_t total) {
    ShellState& draft = pass.draft;
    const quarn::Catalog& catalog = pass.catalog;
    const SessionWorkspace& w = pass.workspace;
    UiActions& actions = pass.actions;
    const quarn::Theme& theme = pass.theme;
    auto text = [&](std::string_view key) { return quarn::lookup_text(catalog, key); };
    // Shared by the invalid-hex and filtered states. The minimum width lets the first of them
    // centre its row by a width known before the button is drawn.
    auto ghost_reset = [&](quarn::Ui& row, float min_width) {
        quarn::ButtonSpec spec;
        spec.label = text("filter.clear");
        spec.min_width = min_width;
        spec.leading_icon = quarn::IconKind::Close;
        spec.variant = quarn::ButtonVariant::Ghost;
        spec.size = quarn::ButtonSize::Small;
        if (quarn::button(spec, row).primary_clicked()) reset_filters(draft, actions);
    };

    switch (empty_state_kind(total, w)) {
        case EmptyStateKind::InvalidHex: {
            ui.add_space(44.0f);
            ui.label(text("filter.invalid_hex_title"), strong(13.0f), theme.warning);
            ui.add_space(4.0f);
            ui.label(text("filter.invalid_hex_hint"), quarn::FontId::proportional(12.0f),
                     theme.text_muted);
            ui.add_space(12.0f);
            // Each label's width plus 36 points. The same values are then given to the buttons as
            // minimum widths, so the centring below works with the widths it assumed.
            const float w1 = text_width(ui, text("filter.switch_to_text"), 12.0f) + 36.0f;
            const float w2 = text_width(ui, text("filter.clear"), 12.0f) + 36.0f;
            ui.horizontal([&](quarn::Ui& row) {
                row.set_item_spacing({8.0f, row.item_spacing().y});
                // Centres the two buttons with their gap of 8: widths of 130 and 90 in 500 points
                // leave (500 - 228) / 2 = 136 in front. A row too narrow for them starts at its
                // left edge.
                const float lead = round_to_32nd(
                    std::max((row.available_width() - (w1 + w2 + 8.0f)) / 2.0f, 0.0f));
                if (lead > 0.0f) row.add_space(lead);
                quarn::ButtonSpec spec;
                spec.label = text("filter.switch_to_text");
                spec.min_width = w1;
                spec.leading_icon = quarn::IconKind::Search;
                spec.variant = quarn::ButtonVariant::Secondary;
                spec.size = quarn::ButtonSize::Small;
                if (quarn::button(spec, row).primary_clicked()) {
                    // Keeps what was typed by turning it into a text query, like the bar's
                    // Text/Hex switch. The hex string has to be empty before filter_fields copies
                    // the drafts, or the invalid query would be sent again.
                    draft.filter_text = std::move(draft.filter_hex);
                    draft.filter_hex.clear();
                    draft.filter_hex_mode = false;
                    actions.push_back(filter_fields(draft));
                }
                ghost_reset(row, w2);
            });
            break;
        }
        case EmptyStateKind::Filtered:
            ui.add_space(48.0f);
            ui.label(text("table.empty_filtered"), quarn::FontId::proportional(12.5f),
                     theme.text_muted);
            ui.add_space(8.0f);
            // A minimum width of 0 leaves the button at its natural size, as there is no row to
            // centre here.
            ghost_reset(ui, 0.0f);
            break;
        case EmptyStateKind::Live: {
            ui.add_space(64.0f);
            quarn::spinner(ui);
            ui.add_space(10.0f);
            ui.label(text("status.capturing_live"), strong(14.0f), theme.text);
            ui.add_space(12.0f);
            quarn::ButtonSpec spec;
            spec.label = text("tool.stop");
            spec.leading_icon = quarn::IconKind::Stop;
            spec.variant = quarn::ButtonVariant::SoftDanger;
            if (quarn::button(spec, ui).primary_clicked()) actions.push_back(action::StopCapture{});
            break;
        }
        case EmptyStateKind::Ready: {
            quarn::empty_state(ui, {text("table.empty_ready_title"), text("table.empty_ready_desc"),
                                    quarn::IconKind::Activity, false});
            // Measured before the row is opened, because the leading space depends on both labels
            // and on the full width available.
            const ReadyButtonsLayout layout = ready_buttons_layout(
                text_width(ui, text("startup.live_title"), 12.5f),
                text_width(ui, text("startup.open_title"), 12.5f), ui.available_width());
            ui.horizontal([&](quarn::Ui& row) {
                row.set_item_spacing({10.0f, row.item_spacing().y});
                if (layout.leading > 0.0f) row.add_space(layout.leading);
                quarn::ButtonSpec live;
                live.label = text("startup.live_title");
                live.min_width = layout.width;
                live.leading_icon = quarn::IconKind::Record;
                live.variant = quarn::ButtonVariant::Primary;
                if (quarn::button(live, row).primary_clicked())
                    actions.push_back(action::StartCapture{});
                // Copied from the first button so that both share the minimum width the centring
                // was worked out with; label, icon and variant are then replaced. A field set on
                // the first button later will carry over to this one unless it is replaced too.
                quarn::ButtonSpec open = live;
                open.label = text("startup.open_title");
                open.leading_icon = quarn::IconKind::FolderOpen;
                open.variant = quarn::ButtonVariant::Secondary;
                if (quarn::button(open, row).primary_clicked())
                    actions.push_back(action::ShowOpenDialog{});
            });
            break;
        }
    }
}

}  // namespace korvane::trace
