// The activity scope above the trace table: the session's transactions binned over time as
// bars coloured by what dominates each bin, error dots, the selected transaction's marker, the
// time axis, the hover tooltip of the bin under the pointer and the busiest endpoints beside
// the plot. A bar click selects the bin's first transaction; an endpoint row filters the trace.
// Keeps no state: everything is worked out each pass from BusActivity.
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/trace_palette.hpp"
#include "app/core/view_pass.hpp"
#include "domain/activity.hpp"
#include "domain/workspace.hpp"
#include "quarn/theme/theme.hpp"
#include "quarn/ui.hpp"

namespace korvane::inspector {

// "{} MB" / "{} KB" with one decimal, else "{} B".
std::string format_byte_size(std::uint64_t bytes);

// The whole panel; its marker is the selected transaction's time.
void draw_scope_panel(quarn::Ui& ui, const ViewPass& pass);
void draw_scope_body(quarn::Ui& ui, const ViewPass& pass, const BusActivity& activity,
                     std::optional<double> marker_ms);
void draw_scope_header(quarn::Ui& ui, const ViewPass& pass, const BusActivity& activity);
void draw_scope_legend_item(quarn::Ui& ui, const ViewPass& pass, std::string_view text,
                            quarn::Color32 colour);
void draw_scope_span_label(quarn::Ui& ui, const ViewPass& pass, double span_ms);
void draw_scope_plot(quarn::Ui& ui, const ViewPass& pass, const BusActivity& activity,
                     std::optional<double> marker_ms, float width);
void draw_scope_endpoint_list(quarn::Ui& ui, const ViewPass& pass, const BusActivity& activity);
bool draw_scope_endpoint_row(quarn::Ui& ui, const ViewPass& pass, const EndpointActivity& endpoint,
                             std::uint64_t largest_bytes);

// ---- the numbers the plot draws with ------------------------------------------------------

// The palette colour of a bin (before the 0.88 scaling).
quarn::Color32 scope_bar_colour(const ActivityBin& bin, const TracePalette& palette);
// The bar's height in a height range.
float scope_bar_height(const ActivityBin& bin, std::uint32_t largest, float range);
// The marker's x inside the bar area [left, right].
float scope_marker_x(double t_ms, double span_ms, float left, float right);
// The bin under x of a plot [x0, x1] with n bins.
std::size_t scope_bin_index(float x, float x0, float x1, std::size_t bins);
// "{}–{} ms · {} tx ({} err) · {}".
std::string scope_tooltip(const ActivityBin& bin);
// Side list shown for this available width.
bool scope_side_list_shown(float available_width, const BusActivity& activity);
// The plot's width for this available width.
float scope_plot_width(float available_width, const BusActivity& activity);

}  // namespace korvane::inspector
