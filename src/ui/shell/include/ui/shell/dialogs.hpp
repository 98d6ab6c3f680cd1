// The dialog host and its dialogs: the capture trigger dialog edits the trigger drafts of
// the frame's draft and pushes ApplyTrigger only from its Apply button.
// Invariants: (1) a dialog's content only sets outcome flags; the host turns them into
// actions or draft changes after the modal is drawn; (2) closing a dialog keeps the drafts.
// UI thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "quarn/i18n/catalog.hpp"
#include "quarn/icons/icons.hpp"
#include "quarn/theme/theme.hpp"
#include "ui/shell/shell.hpp"

namespace korvane::shell {

struct TriggerColumns {
    float left = 0.0f;
    float right = 0.0f;
};
// The filter card's columns: gap 10, total max(width, 320) - 10, the left one half rounded
// down.
TriggerColumns trigger_columns(float available_width);

struct TriggerOutcome {
    bool reset = false;
    bool apply = false;
    bool cancel = false;
};

// Why the drafts cannot be applied, naming the first value that is not an
// endpoint (0x81, 0x81 IN or 129), a packet count (digits, an optional "+") or a
// hex pattern (at least one hex digit); empty when they can. Blank fields are
// sound: they set no condition.
std::string trigger_draft_refusal(const ShellState& draft, const quarn::Catalog& catalog);
void draw_trigger_dialog_body(quarn::Ui& ui, const ViewPass& pass);
void draw_trigger_dialog_footer(quarn::Ui& ui, const ViewPass& pass, TriggerOutcome& outcome);
void draw_trigger_dialog(quarn::Ui& ui, const ViewPass& pass);

// The question before a step that would drop unsaved changes: Save…, Don't Save or Cancel
// (also the modal's close, Escape and the scrim), each one ResolveUnsavedChanges; closed by any.
void draw_unsaved_changes_dialog(quarn::Ui& ui, const ViewPass& pass);

// The startup screen's tile width: max((max(width, 260) - 10) / 2, 120).
float startup_tile_width(float available_width);
// The live tile's hint: `startup.live_hint`, then " · " and `sidebar.active_count` when
// devices were detected.
std::string startup_live_hint(const quarn::Catalog& catalog, std::size_t devices);
quarn::Response draw_start_tile(quarn::Ui& ui, const ViewPass& pass, float width,
                                quarn::IconKind kind, std::string_view title, std::string_view hint,
                                bool highlight);
// The startup screen; hidden (startup_visible := false) when closed, by the workbench button
// or by a live, recent or example choice; the Open tile keeps it.
void draw_startup_dialog(quarn::Ui& ui, const ViewPass& pass);

}  // namespace korvane::shell
