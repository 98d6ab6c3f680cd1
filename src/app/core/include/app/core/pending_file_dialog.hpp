// The window's dialog slot: at most one native file dialog at a time, started
// without blocking, polled once per frame, and its chosen path routed to the
// open, save or export step.
//
//   empty --open_file_dialog--> pending --poll: value or failure--> empty
//     ^  \--start failed (notice)     |  \--poll: not ready--> pending
//     +-------------------------------+
//
// Invariants: (1) a second open while one is pending changes nothing; (2) the
// slot is emptied before a result is looked at, so a result is taken once and
// the future never polled again; (3) a cancel changes nothing else. UI thread
// only; the dialog's thread reaches it only through the waker.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/file_dialog_kinds.hpp"
#include "platform/dialog/desktop_dialog.hpp"

namespace korvane {

struct PendingFileDialog {
    PathsFuture future;
    Waker waker;  // asks the window for a repaint; callable from any thread
    FileDialogKind kind;
};

using FileDialogSlot = std::optional<PendingFileDialog>;

// The error notices of the dialogs (title, then the message of each failure), as keys of the
// product catalog: the window shows them in its language.
inline constexpr std::string_view kDialogUnavailableTitle = "notice.dialog_unavailable_title";
inline constexpr std::string_view kDialogStartFailedMessage = "notice.dialog_start_failed";
inline constexpr std::string_view kDialogClosedMessage = "notice.dialog_closed";

// An error-level notice to show, by the product catalog's keys of its title and message.
struct DialogNotice {
    std::string_view title_key;
    std::string_view message_key;
    friend bool operator==(const DialogNotice&, const DialogNotice&) = default;
};

// What open_file_dialog reads of the application object.
struct FileDialogContext {
    const std::optional<std::filesystem::path>& source_path;  // of the active session
    std::string_view session_title;
    const DialogParent& parent;
};

struct OpenedFileDialog {
    enum class Outcome {
        Started,         // the slot holds the dialog: ask for a repaint
        AlreadyPending,  // dropped, without a notice
        Unavailable,     // the slot stays empty: show `notice`
    };
    Outcome outcome;
    std::optional<DialogNotice> notice;
    friend bool operator==(const OpenedFileDialog&, const OpenedFileDialog&) = default;
};

// Starts the dialog of `kind` into an empty slot; `waker` goes with it.
OpenedFileDialog open_file_dialog(FileDialogSlot& slot, FileDialogKind kind,
                                  const FileDialogContext& context, Waker waker,
                                  const NativeDialogFacility& facility = system_dialog_facility());

// ---- the frame's poll and the routing of its result --------------------------

// The shared step a chosen path goes to.
enum class DialogStep : std::uint8_t { OpenCapture, SaveSession, ExportSession };

struct DialogRoute {
    DialogStep step;
    std::filesystem::path path;
    bool as_reference = false;              // OpenCapture: the comparison baseline
    std::optional<ExportKind> export_kind;  // ExportSession: 1 to 7
    std::string busy_label;                 // what that step shows while the worker runs
    friend bool operator==(const DialogRoute&, const DialogRoute&) = default;
};

struct DialogIntake {
    enum class State {
        Idle,       // no dialog
        Pending,    // still open; the slot is unchanged
        Failed,     // show `notice`
        Cancelled,  // nothing happens
        Chosen,     // call `route`'s step
    };
    State state = State::Idle;
    std::optional<DialogNotice> notice;
    std::optional<DialogRoute> route;
    friend bool operator==(const DialogIntake&, const DialogIntake&) = default;
};

// What a finished dialog of `kind` asks for (the first path counts).
DialogIntake route_dialog_result(FileDialogKind kind,
                                 Poll<std::vector<std::filesystem::path>> polled);

// The route of a chosen path of `kind`.
DialogRoute route_dialog_path(FileDialogKind kind, std::filesystem::path path);

// The busy label of an export: "Exporting .{}…" with the kind's extension name.
std::string export_busy_label(ExportKind kind);
inline constexpr std::string_view kLoadingCaptureLabel = "Loading USB capture…";
inline constexpr std::string_view kSavingSessionLabel = "Saving .kvane session…";

// The first pass's poll: polls a pending dialog once with its waker; when it
// has finished, empties the slot first and gives what must happen.
DialogIntake poll_file_dialog(FileDialogSlot& slot);

}  // namespace korvane
