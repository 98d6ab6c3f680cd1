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

}  // namespace korvane
