// The native dialog facility: what shows a file dialog on this system, and the
// binding that turns a FileDialogSpec into one running dialog.
//
// On Linux the facility runs zenity (else yad) as a child process on a thread
// of its own, started by the first poll; its standard output is the chosen
// path. On Windows it shows the shell's open or save dialog (IFileOpenDialog,
// IFileSaveDialog) on a thread of its own, owned by the HWND in the parent's
// window handle. A test stand-in (scripted_dialog.hpp) answers from a script.
//
// Invariants: (1) the tool gets its texts only as argv elements, never through
// a shell; (2) dropping a pending dialog's future ends the tool's process (on
// Windows: asks the open dialog to close);
// (3) the waker is called from the dialog's thread once the result is stored.
// Facilities are immutable: any thread may start a dialog.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/dialog/dialog_future.hpp"
#include "platform/dialog/file_dialog.hpp"

namespace korvane {

// The facility's configuration of one dialog: the parent, then what the
// request and the settings given (nothing set is the facility's default).
struct NativeDialogConfig {
    DialogParent parent;
    std::optional<std::string> title;
    std::optional<std::filesystem::path> folder;  // the starting folder
    std::optional<std::string> file_name;         // proposed by a save dialog
    std::vector<FileFilter> filters;              // one file-type entry each, in order
    friend bool operator==(const NativeDialogConfig&, const NativeDialogConfig&) = default;
};

// One file chosen in a native dialog.
struct DialogEntry {
    std::filesystem::path path;  // full path of the chosen file
};

// A dialog that could not be started; the text is the one the user sees.
struct DialogStartError {
    std::string message;
};

inline constexpr const char* kNoFileChooserText =
    "Could not open the native file chooser on this system.";

// Pending until the user closes the dialog; none when they cancelled.
using NativeDialogFuture = BoxedFuture<std::optional<DialogEntry>>;

class NativeDialogFacility {
  public:
    virtual ~NativeDialogFacility() = default;
    // Choose one existing file.
    virtual Result<NativeDialogFuture, DialogStartError> pick_file(
        NativeDialogConfig config) const = 0;
    // Choose a file to write (the config's file name proposed).
    virtual Result<NativeDialogFuture, DialogStartError> save_file(
        NativeDialogConfig config) const = 0;
};

// ---- the binding -----------------------------------------------------------------

// The parent's configuration with the title, the folder and every filter, in
// that order.
NativeDialogConfig configure_native_dialog(DialogParent parent, const FileDialogRequest& request);

// Configures the dialog, sets a save dialog's file name, and starts an open or a
// save dialog; the result is `picked_path` over the facility's future.
Result<BoxedFuture<std::optional<std::filesystem::path>>, DialogStartError> start_native_dialog(
    DialogParent parent, FileDialogSpec spec, const NativeDialogFacility& facility);

// Awaits the chosen entry and gives a copy of its path, or none on cancel.
BoxedFuture<std::optional<std::filesystem::path>> picked_path(NativeDialogFuture entry);

// ---- the system's facility ---------------------------------------------------------

// Linux: zenity --file-selection, else yad --file, found on a search path at each
// start (neither there: DialogStartError with kNoFileChooserText). Exit 0 gives
// the output without one trailing line feed (empty: cancel), exit 1 cancel
// (yad also 252, its Esc or window close), anything else or a signal fails.
// Windows: the shell's dialogs; a save dialog adds the first filter's first
// extension to a name typed without one; the search path is not used.
class ToolDialogFacility final : public NativeDialogFacility {
  public:
    // `search_path` in PATH form; none reads PATH at each start.
    explicit ToolDialogFacility(std::optional<std::string> search_path = std::nullopt);

    Result<NativeDialogFuture, DialogStartError> pick_file(
        NativeDialogConfig config) const override;
    Result<NativeDialogFuture, DialogStartError> save_file(
        NativeDialogConfig config) const override;

  private:
    Result<NativeDialogFuture, DialogStartError> start(NativeDialogConfig config, bool save) const;
    std::optional<std::string> search_path_;
};

// The system's facility (on Linux the one over PATH).
const NativeDialogFacility& system_dialog_facility();

}  // namespace korvane
