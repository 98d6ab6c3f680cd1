// The desktop dialog client: starts a native file dialog and hands it back as
// one future of a list of paths, which is what the window keeps in its dialog
// slot.
//
// Invariants: (1) the list holds no path (cancelled) or exactly one; (2) the
// future is one-shot (dialog_future.hpp). Starting runs on the caller's thread
// and never waits for the dialog.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/dialog/dialog_future.hpp"
#include "platform/dialog/native_dialog.hpp"

namespace korvane {

using PathsFuture = BoxedFuture<std::vector<std::filesystem::path>>;

// Awaits the optional path and gives a list of that one path, or an empty list.
PathsFuture single_choice_paths(BoxedFuture<std::optional<std::filesystem::path>> path);

// start_native_dialog wrapped in single_choice_paths.
Result<PathsFuture, DialogStartError> start_desktop_dialog(
    DialogParent parent, FileDialogSpec spec,
    const NativeDialogFacility& facility = system_dialog_facility());

}  // namespace korvane
