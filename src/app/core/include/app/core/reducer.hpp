// The action reducer: applies one UiAction of a committed pass to the application object,
// and the save and export steps of a path chosen in a save or export dialog. It writes the
// settings file after a setting changed, offers work to the background worker, opens the file
// dialogs, puts texts on the clipboard and sets the one notice the status bar shows.
// Invariants: (1) exactly the eight setting actions write the settings file; (2) every open
// moves the session epoch on by one before its request is made; (3) a busy label is set just
// before the request it belongs to; (4) nothing here waits: requests are offered, the
// clipboard and the window's close go through the UI context. UI thread only, after a commit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/app.hpp"
#include "app/core/ui_action.hpp"
#include "usb/trigger.hpp"

namespace korvane {

// ---- the reducer ----------------------------------------------------------------------------

void apply_ui_action(AnalyzerApp& app, UiAction action);

// ---- the shared steps -------------------------------------------------------------------------
// (The open step every open shares, open_capture_path, is declared with the application
// object, which opens a capture path given on the command line.)

// Busy label "Saving .kvane session…", then SaveSession with a copy of the active session;
// the request's id.
std::uint64_t save_session_to(AnalyzerApp& app, std::filesystem::path path);

// Busy label "Exporting .{}…" with the kind's extension name, then ExportSession with a copy
// of the active session and of its Markdown summary. `kind` is 1 to 7.
void export_session_to(AnalyzerApp& app, std::filesystem::path path, ExportKind kind);

// ---- tables and the trigger -------------------------------------------------------------------

// "pcapng", "csv", "html", "pdf", "json", "txt", "md" for kinds 1 to 7 ("kvane" for the
// session file); only the three low bits are read.
std::string_view export_extension_name(ExportKind kind);

// "Python (pyusb)", "Rust (nusb)", "C (libusb)", "Wireshark Filter"; a value above 3 is
// read as the Wireshark filter.
std::string_view repro_language_name(ReproLanguage language);

// The packet limit typed in the trigger dialog: trimmed, an optional "+" and one or more
// decimal digits that fit in 64 bits and are not 0; anything else is no limit.
std::optional<std::uint64_t> parse_trigger_limit(std::string_view text);

// The trigger dialog's drafts as the workspace's trigger: endpoint, text and hex trimmed
// (blank: absent), the limit parsed, the two flags, any direction and any transfer type,
// normalised.
CaptureTrigger build_trigger_from_drafts(const action::ApplyTrigger& drafts);

// ---- the question before unsaved changes are dropped ------------------------------------------
// The question before a step that would drop the session's unsaved changes (closing the
// window, clearing the trace, opening another capture, a recent session, an example or a
// dropped file, starting a live capture): while the unsaved-changes flag is set the step
// waits and the shell asks save, discard or cancel. Save opens the save dialog, and the step
// follows once that save is written; discard applies the step; cancel, a closed save dialog or
// a failed save drops it, and nothing is lost.
//
//     Asking --Save--> ChoosingPath --path--> Saving --written--> the step is applied
//        |                  |                   |
//        +--Discard: the step is applied        +--failed or cancelled: dropped
//        +--Cancel: dropped    +--dialog closed: dropped
//
// Invariants: (1) at most one step waits; a second step asked for meanwhile is dropped;
// (2) the step applied after an answer is not asked about again. UI thread only.
// True when `step` must wait for the user's answer (unsaved changes exist, and it is not the
// answered step itself): it is held and the question is shown, or dropped when another step
// already waits.
bool hold_for_unsaved_changes(AnalyzerApp& app, const UiAction& step);

// The user's answer.
void resolve_unsaved_changes(AnalyzerApp& app, action::UnsavedChoice choice);

// The file dialog closed without a path (cancelled, or it failed).
void unsaved_guard_dialog_closed(AnalyzerApp& app);
// Whether the save dialog that a waiting step opened returned this path: then the live capture
// stops (the step stops it anyway, so the file holds the whole capture) and the save starts.
bool unsaved_guard_save_chosen(AnalyzerApp& app, std::filesystem::path& path);
// A reply to the request `request_id` ended it: `saved` when the session file was written for
// the session still open.
void unsaved_guard_request_ended(AnalyzerApp& app, std::uint64_t request_id, bool saved);

}  // namespace korvane
