// The Descriptors workspace, the second tab of the main window's central area: the tree of
// the session's devices and descriptors on the left, a draggable handle, and the detail pane
// of the selected row on the right (header card with breadcrumbs, title block, actions and
// stat cells, then the descriptor fields, child descriptors, findings and raw bytes cards).
//
// Invariants: (1) a view: it reads the session as const and writes only the draft's
// `descriptor_selection` and `panel_sizes[2]` (the tree pane width) and appends actions;
// (2) a new selection or width takes effect on the next pass; (3) the tree rows are cached per
// workspace generation (every change of the session advances it) and equal a rebuild; (4) the tree
// lays out only the rows in view. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/shell_state.hpp"
#include "app/core/view_pass.hpp"
#include "domain/workspace.hpp"
#include "quarn/i18n/catalog.hpp"
#include "quarn/icons/icons.hpp"
#include "quarn/theme/theme.hpp"
#include "quarn/ui.hpp"
#include "ui/descriptors/descriptor_rows.hpp"

namespace korvane::descriptors {

inline constexpr float kDescriptorHandleWidth = 8.0f;
inline constexpr float kDescriptorTreeResetWidth = 336.0f;
inline constexpr float kDescriptorTreeRowHeight = 42.0f;
inline constexpr float kDescriptorTreeRowGap = 3.0f;

// ---- the workspace ----------------------------------------------------------------------------

// The tree pane width's bounds for a split `rect_width` wide.
struct SplitBounds {
    float lower = 0.0f;
    float upper = 0.0f;
};
SplitBounds descriptor_split_bounds(float rect_width);

// Writes a pass's requested selection: the tree's click wins over the detail pane's (a crumb
// or a child tile); with neither the selection stays.
void apply_descriptor_pick(ShellState& draft, std::optional<std::string> tree_pick,
                           std::optional<std::string> detail_pick);

// One pass of the workspace in `ui` (the central area's region).
void draw_descriptors_workspace(quarn::Ui& ui, const ViewPass& pass);

// The rows of the session, rebuilt only when its generation changed (invariant 3); kept in
// the context's memory under `ui`'s id.
const std::vector<DescriptorTreeRow>& cached_descriptor_rows(quarn::Ui& ui,
                                                             const SessionWorkspace& session);

// ---- the tree pane ------------------------------------------------------------------------

// A colour with all four (premultiplied) channels multiplied by f, rounded.
quarn::Color32 scale_color(quarn::Color32 c, float f);
// The theme colour of a row tone: 0 text_muted, 1 accent, 2 success, 3 warning, 4 danger.
quarn::Color32 tone_color(const quarn::Theme& theme, std::uint8_t tone);

// The clicked row id, if any.
std::optional<std::string> draw_descriptor_tree_pane(quarn::Ui& ui, const ViewPass& pass,
                                                     const std::vector<DescriptorTreeRow>& rows,
                                                     std::size_t selected);
// Paints one row into `rect` with `painter` (guides, pill, title, subtitle).
void paint_descriptor_tree_row(const quarn::Ui& ui, const ViewPass& pass,
                               const quarn::Painter& painter, const DescriptorTreeRow& row,
                               quarn::Rect rect, bool selected, bool hovered);

// ---- section header -------------------------------------------------------------------------

inline constexpr quarn::IconKind kNoSectionIcon = static_cast<quarn::IconKind>(230);

struct SectionHeaderSpec {
    std::optional<std::string_view> caption;
    std::optional<std::string_view> subtitle;
    std::string_view title;
    quarn::IconKind icon = kNoSectionIcon;
    bool divider = false;
    bool prominent = false;
};
using SectionTrailing = std::function<void(quarn::Ui&)>;

void section_header(quarn::Ui& ui, const ViewPass& pass, const SectionHeaderSpec& spec,
                    const SectionTrailing& trailing = {});
// The count badge: `count` in plain decimal in a kit badge of `tone`.
void count_badge(quarn::Ui& ui, std::uint64_t count, std::uint8_t tone);

// ---- the detail pane --------------------------------------------------------------------------

// The requested selection (a crumb or a child tile clicked), if any.
std::optional<std::string> draw_descriptor_detail_pane(quarn::Ui& ui, const ViewPass& pass,
                                                       const std::vector<DescriptorTreeRow>& rows,
                                                       std::size_t selected);

// Stat cell widths for an available width: max(w, 320) less three 8-point gaps in four.
std::array<float, 4> descriptor_stat_widths(float available);
// Child tile widths (left, right) for an available width.
std::pair<float, float> child_tile_widths(float available);
// The descriptor fields table's body height for `rows` fields.
float spec_table_body_height(std::size_t rows);
// The display label of a stored field label (device labels translated).
std::string translate_field_label(const quarn::Catalog& catalog, std::string_view label);

// The cards' contents (each drawn inside a kit card by the detail pane).
void draw_spec_card_content(quarn::Ui& ui, const ViewPass& pass, const DescriptorTreeRow& row);
void draw_children_card(quarn::Ui& ui, const ViewPass& pass,
                        std::span<const DescriptorTreeRow* const> children,
                        std::optional<std::string>& requested);
bool draw_child_tile(quarn::Ui& ui, const ViewPass& pass, const DescriptorTreeRow& row,
                     float width);
void draw_findings_card(quarn::Ui& ui, const ViewPass& pass,
                        std::span<const Diagnostic> diagnostics);
void draw_raw_bytes_card(quarn::Ui& ui, const ViewPass& pass, std::string dump,
                         std::span<const std::uint8_t> payload, const DescriptorTreeRow& row);

}  // namespace korvane::descriptors
