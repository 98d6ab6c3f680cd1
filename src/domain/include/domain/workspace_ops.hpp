// Workspace operations outside live batches and selection: installing a
// loaded, imported or example session, clearing the trace, the refresh chain
// of the derived views, the reference capture, the device list, the live
// capture request, notes and bookmarks, and the Markdown summary options.
//
// Invariants: (1) the refresh chain always runs bus activity, lint findings,
// visible rows, comparison, Markdown summary, in that order; (2) install and
// clear start a new session epoch; (3) annotation ids stay unique within a
// session. Window thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/repro.hpp"
#include "domain/session.hpp"
#include "domain/workspace.hpp"

namespace korvane {

// ---- the active session ------------------------------------------------------------

// Makes `session` the active one, refreshes every view and selects the first
// error transaction, else the first transaction, else nothing. `prepared`, the
// session's prepare_session made where it was loaded, spares indexing and scanning
// its lists here (one that does not cover exactly its lists is not used).
void install_session(SessionWorkspace& workspace, CaptureSession session, SessionSource source,
                     std::optional<PreparedSession> prepared = std::nullopt);

// Empties the recorded traffic (rows, payloads, transactions, descriptors,
// events, findings, timeline, notes, statistics); id, state, request, adapter,
// devices, filter and metadata stay.
void clear_trace(SessionWorkspace& workspace);

// ---- the refresh chain --------------------------------------------------------------

// Bus activity from scratch, lint findings, visible rows, comparison, summary.
void refresh_analysis(SessionWorkspace& workspace);

// Puts the live bus activity back to 56 requested bins and nothing counted,
// then refresh_analysis (the end of a live capture).
void reset_bus_activity(SessionWorkspace& workspace);

// Filters and orders visible_paired and visible_raw anew, rebuilds the
// bookmark set and advances the generation.
void refresh_visible_rows(SessionWorkspace& workspace);

// The same for the lists the window reads now: visible_paired always (the
// status bar counts it) and visible_raw only while the raw view shows; else
// visible_raw is left stale until bring_visible_rows_current. Each list it
// builds equals the one refresh_visible_rows builds.
void refresh_shown_visible_rows(SessionWorkspace& workspace);

// Rebuilds visible_raw when it is stale and the raw view shows (after a view
// switch); otherwise changes nothing.
void bring_visible_rows_current(SessionWorkspace& workspace);

// Where `target` (a transaction's or a row's position) stands in `visible`, one of the
// workspace's visible lists: by binary search in the natural order (seq ascending, which lists
// ascending positions), else by a scan; none when the list does not hold it.
std::optional<std::size_t> visible_position(const SessionWorkspace& workspace,
                                            const VisibleRowIndex& visible, std::uint32_t target);

// The comparison with the reference (absent without one), then the summary.
void refresh_capture_diff(SessionWorkspace& workspace);

// The summary alone: refresh_ai_brief (workspace.hpp), which selecting also runs.

// ---- reference capture ----------------------------------------------------------------

// Replaces the reference capture, then refresh_capture_diff.
void set_reference_session(SessionWorkspace& workspace, CaptureSession session);

// ---- devices and the capture request --------------------------------------------------

// visible_devices = the session's devices for a file or example, the
// environment's for an idle or live workspace; the other list when that one is
// empty.
void refresh_device_list(SessionWorkspace& workspace);

// The first device with exactly that key: in the preferred list, then the
// session's devices, then the environment's. Null when there is none.
const UsbDeviceSummary* find_device_by_key(const SessionWorkspace& workspace, std::string_view key);

// The request of the next live capture: selected adapter, scope and device,
// snap length clamped to 64..1,048,576, data bytes capped at 1,048,576, and
// the normalised trigger when it is enabled.
CaptureRequest build_capture_request(const SessionWorkspace& workspace);

// ---- notes -------------------------------------------------------------------------------

// Adds, changes or (with a blank text) removes the note on a transfer, found
// through any packet of its transaction; a new blank note gets a default
// label. Marks the workspace dirty and refreshes the shown visible rows.
void upsert_bookmark(SessionWorkspace& workspace, std::string_view packet_id, std::string text);

// ---- summary options ------------------------------------------------------------------

// Flips the section's flag; a value out of range changes nothing. Then refresh_ai_brief.
void toggle_brief_option(SessionWorkspace& workspace, BriefOption option);

// The context window becomes `count`, 0 giving 1 and more than 20 giving 20.
// Then refresh_ai_brief.
void set_brief_context_window(SessionWorkspace& workspace, std::uint64_t count);

// The summary's reproducer language; the caller keeps the inspector's snippet
// language itself. Then refresh_ai_brief.
void set_brief_language(SessionWorkspace& workspace, ReproLanguage language);

}  // namespace korvane
