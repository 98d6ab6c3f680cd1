#include "platform/dialog/native_dialog.hpp"

namespace korvane {

// The Windows build has no dialog tool to run yet: every start reports that no file chooser
// could be opened, as a Linux system without zenity or yad does.
ToolDialogFacility::ToolDialogFacility(std::optional<std::string> search_path)
    : search_path_(std::move(search_path)) {}

Result<NativeDialogFuture, DialogStartError> ToolDialogFacility::pick_file(
    NativeDialogConfig config) const {
    return start(std::move(config), false);
}

Result<NativeDialogFuture, DialogStartError> ToolDialogFacility::save_file(
    NativeDialogConfig config) const {
    return start(std::move(config), true);
}

Result<NativeDialogFuture, DialogStartError> ToolDialogFacility::start(NativeDialogConfig,
                                                                       bool) const {
    return make_error(DialogStartError{kNoFileChooserText});
}

}  // namespace korvane
