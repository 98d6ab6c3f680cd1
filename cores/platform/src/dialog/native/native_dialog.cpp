// The binding from a FileDialogSpec to the facility, and `picked_path`.
//
// picked_path is a one-shot state machine:
//
//   NotPolled --poll--> Waiting --inner gives a value--> Done
//                          |  \--inner fails----------> Failed
//                          +--poll, inner pending: stays Waiting
//
// The inner future is released on the way to Done or Failed; polling in Done
// or Failed stops the program.
#include <cstdio>
#include <cstdlib>

#include "platform/dialog/native_dialog.hpp"

namespace korvane {
namespace {

class PickedPath final : public Future<std::optional<std::filesystem::path>> {
  public:
    explicit PickedPath(NativeDialogFuture inner) : inner_(std::move(inner)) {}

    Poll<std::optional<std::filesystem::path>> poll(const Waker& waker) override {
        if (state_ == State::Done || state_ == State::Failed) {
            future_polled_after_end("picked_path");
        }
        state_ = State::Waiting;
        // The same waker goes to the inner future, which has to wake the task itself; nothing here
        // calls it.
        Poll<std::optional<DialogEntry>> inner = inner_->poll(waker);
        if (std::holds_alternative<PollPending>(inner)) return PollPending{};
        // The result has already been moved into a local, so the inner future can go now instead
        // of living as long as this object.
        inner_.reset();
        if (auto* failed = std::get_if<PollFailed>(&inner)) {
            state_ = State::Failed;
            return std::move(*failed);
        }
        state_ = State::Done;
        auto& entry = std::get<std::optional<DialogEntry>>(inner);
        // An empty entry means the dialog was closed without a choice, which is a normal end and
        // not a failure.
        if (!entry) return std::optional<std::filesystem::path>{};
        return std::optional<std::filesystem::path>{entry->path};
    }

  private:
    enum class State { NotPolled, Waiting, Done, Failed };
    NativeDialogFuture inner_;
    State state_ = State::NotPolled;
};

}  // namespace

// Does not return: the poll methods rely on the abort and go on without a check of their own.
void future_polled_after_end(const char* which) {
    std::fprintf(stderr, "%s polled after it ended\n", which);
    std::abort();
}

NativeDialogConfig configure_native_dialog(DialogParent parent, const FileDialogRequest& request) {
    NativeDialogConfig config{std::move(parent), {}, {}, {}, {}};
    if (request.title) config.title = *request.title;
    // An empty path counts as no folder, so the facility is not asked to start from one. The file
    // name stays unset here, since only a save has one.
    if (request.directory && !request.directory->empty()) config.folder = *request.directory;
    for (const FileFilter& filter : request.filters)
        config.filters.push_back(filter);
    return config;
}

BoxedFuture<std::optional<std::filesystem::path>> picked_path(NativeDialogFuture entry) {
    return std::make_unique<PickedPath>(std::move(entry));
}

// Errors come by two ways: a dialog that cannot start gives a DialogStartError here, while a later
// failure reaches the caller as PollFailed from the returned future.
Result<BoxedFuture<std::optional<std::filesystem::path>>, DialogStartError> start_native_dialog(
    DialogParent parent, FileDialogSpec spec, const NativeDialogFacility& facility) {
    // The request is copied into the config before the save branch moves the file name out of
    // spec.mode.
    NativeDialogConfig config = configure_native_dialog(std::move(parent), spec.request());
    Result<NativeDialogFuture, DialogStartError> started =
        [&]() -> Result<NativeDialogFuture, DialogStartError> {
        // spec is this function's own copy, so its file name can be moved out. Any other mode
        // opens a file.
        if (auto* save = std::get_if<FileDialogSpec::Save>(&spec.mode)) {
            config.file_name = std::move(save->file_name);
            return facility.save_file(std::move(config));
        }
        return facility.pick_file(std::move(config));
    }();
    if (!started) return make_error(std::move(started).error());
    return picked_path(std::move(started).value());
}

const NativeDialogFacility& system_dialog_facility() {
    // Built on the first call and shared by later ones; C++ makes this initialisation safe across
    // threads.
    static const ToolDialogFacility facility;
    return facility;
}

}  // namespace korvane
