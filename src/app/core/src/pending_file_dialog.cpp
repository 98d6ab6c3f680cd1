/*
 * Runs at most one native file dialog at a time, held in a slot from its start until its result is
 * taken. open_file_dialog fills the slot; poll_file_dialog asks the dialog's future and, once that
 * is no longer pending, empties the slot and routes the result. Routing turns it into a cancel, a
 * failure notice, or the step to run with the chosen path.
 */
#include "app/core/pending_file_dialog.hpp"

namespace korvane {

OpenedFileDialog open_file_dialog(FileDialogSlot& slot, FileDialogKind kind,
                                  const FileDialogContext& context, Waker waker,
                                  const NativeDialogFacility& facility) {
    // Refused before anything is built, so the dialog already open keeps its kind and waker.
    if (slot) return {OpenedFileDialog::Outcome::AlreadyPending, std::nullopt};
    FileDialogSpec spec = describe_file_dialog(kind, dialog_starting_folder(context.source_path),
                                               context.session_title);
    const OpenedFileDialog unavailable{
        OpenedFileDialog::Outcome::Unavailable,
        DialogNotice{kDialogUnavailableTitle, kDialogStartFailedMessage}};
    try {
        auto started = start_desktop_dialog(context.parent, std::move(spec), facility);
        if (!started) return unavailable;
        slot = PendingFileDialog{std::move(started).value(), std::move(waker), kind};
    } catch (...) {
        // An exception must not leave the slot filled, or later dialogs would be refused as
        // already pending.
        slot.reset();
        return unavailable;
    }
    return {OpenedFileDialog::Outcome::Started, std::nullopt};
}

std::string export_busy_label(ExportKind kind) {
    // In the order of the ExportKind values: value 6 gives "Exporting .txt…".
    static constexpr std::string_view kNames[] = {"kvane", "pcapng", "csv", "html",
                                                  "pdf",   "json",   "txt", "md"};
    return "Exporting ." + std::string(kNames[static_cast<std::uint8_t>(kind) & 7]) + "…";
}

DialogRoute route_dialog_path(FileDialogKind kind, std::filesystem::path path) {
    switch (kind) {
        case FileDialogKind::OpenCapture:
        case FileDialogKind::OpenReference:
            return {DialogStep::OpenCapture, std::move(path), kind == FileDialogKind::OpenReference,
                    std::nullopt, std::string(kLoadingCaptureLabel)};
        case FileDialogKind::SaveSession:
            return {DialogStep::SaveSession, std::move(path), false, std::nullopt,
                    std::string(kSavingSessionLabel)};
        default: {
            // value() throws for a kind that is no export; the open kinds and the session save are
            // handled above.
            const ExportKind export_kind = export_kind_for_dialog(kind).value();
            return {DialogStep::ExportSession, std::move(path), false, export_kind,
                    export_busy_label(export_kind)};
        }
    }
}

DialogIntake route_dialog_result(FileDialogKind kind,
                                 Poll<std::vector<std::filesystem::path>> polled) {
    if (std::holds_alternative<PollPending>(polled)) return {DialogIntake::State::Pending, {}, {}};
    if (std::holds_alternative<PollFailed>(polled)) {
        return {DialogIntake::State::Failed,
                DialogNotice{kDialogUnavailableTitle, kDialogClosedMessage},
                {}};
    }
    auto& paths = std::get<std::vector<std::filesystem::path>>(polled);
    // A finished dialog without a path is a cancel, not a failure. Of several paths only the first
    // is used.
    if (paths.empty()) return {DialogIntake::State::Cancelled, {}, {}};
    return {DialogIntake::State::Chosen, std::nullopt,
            route_dialog_path(kind, std::move(paths.front()))};
}

DialogIntake poll_file_dialog(FileDialogSlot& slot) {
    if (!slot) return {};
    Poll<std::vector<std::filesystem::path>> polled = PollPending{};
    try {
        polled = slot->future->poll(slot->waker);
    } catch (...) {
        // An exception counts as a failed poll, so the slot is emptied below and the dialog is not
        // polled again.
        polled = PollFailed{"the dialog's poll raised"};
    }
    if (std::holds_alternative<PollPending>(polled)) return {DialogIntake::State::Pending, {}, {}};
    // Invariant 2: empty the slot before the result is looked at.
    PendingFileDialog taken = std::move(*slot);
    slot.reset();
    // Future and waker are released before the result is routed; only the kind is still needed.
    taken.future.reset();
    taken.waker = nullptr;
    return route_dialog_result(taken.kind, std::move(polled));
}

}  // namespace korvane
