// ShellState: the window's own UI state, kept between frames. The shell and its
// dialogs edit a working copy of it (the frame draft) while they draw; the
// reducers and the worker replies edit the committed record. The application
// core copies it whole and reads only the fields below; the shell keeps fields
// of its own in it too.
//
// Invariants: (1) a plain value, copied whole once per frame; (2) a default
// record holds the initial state of a new window. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "domain/repro.hpp"
#include "usb/records.hpp"

namespace korvane {

// The modal dialog that is open.
enum class ShellDialog : std::uint8_t {
    Settings = 0,
    LinuxCaptureAccess = 2,
    CaptureTrigger = 3,
    KeyboardShortcuts = 4,
    About = 5,
    Notices = 6,
    None = 7,
    UnsavedChanges = 8,  // save, discard or cancel before a step that drops unsaved changes
};

// The status bar's five-second display of the current notice: the message it
// tracks (title, message) and when it expires, in seconds of the input clock.
struct StatusTimeout {
    std::optional<std::pair<std::string, std::string>> message;
    double expires_at = 0.0;

    friend bool operator==(const StatusTimeout&, const StatusTimeout&) = default;
};

// Initial widths in points of the inspector panel, the left sidebar and the
// descriptors workspace's tree pane.
inline constexpr std::array<float, 3> kInitialPanelSizes{244.0f, 236.0f, 340.0f};

struct ShellState {
    std::string filter_text;
    std::string filter_hex;
    std::string filter_endpoint;
    std::string trigger_endpoint;
    std::string trigger_text;
    std::string trigger_hex;
    std::string trigger_limit;  // decimal, as typed
    // Why Apply Trigger was refused (a catalog text); empty once the drafts are sound.
    std::string trigger_refusal;
    std::string note_draft;      // the inspector's note being edited
    std::string note_target_id;  // primary packet id of the transaction note_draft belongs to
    StatusTimeout status_timer;
    std::array<float, 3> panel_sizes = kInitialPanelSizes;
    // The descriptors workspace's selected tree row (its row id); absent: the first row.
    std::optional<std::string> descriptor_selection;
    bool startup_visible = true;
    bool filter_hex_mode = false;
    bool focus_filter = false;  // one-shot request to focus the filter field
    bool trigger_enabled = false;
    bool trigger_status_error = true;
    // A live capture starts as soon as an environment refresh reports capture
    // possible.
    bool pending_live_start = false;
    std::optional<TransferDirection> filter_direction;     // the filter bar's; absent: any
    ReproLanguage repro_language = ReproLanguage::Python;  // the inspector's code view's
    std::optional<TransferType> filter_transfer_type;      // absent: any
    ShellDialog dialog = ShellDialog::None;

    friend bool operator==(const ShellState&, const ShellState&) = default;
};

}  // namespace korvane
