// The desktop dialog client and `single_choice_paths`, a one-shot state
// machine like picked_path (native_dialog.cpp):
//
//   NotPolled --poll--> Waiting --inner gives a value--> Done
//                          \--inner fails--------------> Failed
//
// Polling in Done or Failed stops the program.
#include "platform/dialog/desktop_dialog.hpp"

namespace korvane {
namespace {

// Adapts a future of at most one path to one of a path list, so that a single-choice dialog can be
// used where several paths are expected. It owns the inner future until that one ends.
class SingleChoicePaths final : public Future<std::vector<std::filesystem::path>> {
  public:
    explicit SingleChoicePaths(BoxedFuture<std::optional<std::filesystem::path>> inner)
        : inner_(std::move(inner)) {}

    // Passes the waker on to the inner future, which alone decides when to poll again. The end
    // states are checked first because `inner_` is null by then.
    Poll<std::vector<std::filesystem::path>> poll(const Waker& waker) override {
        if (state_ == State::Done || state_ == State::Failed) {
            future_polled_after_end("single_choice_paths");
        }
        state_ = State::Waiting;
        Poll<std::optional<std::filesystem::path>> inner = inner_->poll(waker);
        if (std::holds_alternative<PollPending>(inner)) return PollPending{};
        // The outcome is already in the local `inner`, so the finished future can be released
        // before the outcome is looked at.
        inner_.reset();
        if (auto* failed = std::get_if<PollFailed>(&inner)) {
            state_ = State::Failed;
            return std::move(*failed);
        }
        state_ = State::Done;
        std::vector<std::filesystem::path> paths;
        // No path gives an empty list, which is a success and not a failure; one path gives a list
        // of one.
        if (auto& path = std::get<std::optional<std::filesystem::path>>(inner)) {
            paths.push_back(std::move(*path));
        }
        return paths;
    }

  private:
    enum class State { NotPolled, Waiting, Done, Failed };
    BoxedFuture<std::optional<std::filesystem::path>> inner_;
    State state_ = State::NotPolled;
};

}  // namespace

PathsFuture single_choice_paths(BoxedFuture<std::optional<std::filesystem::path>> path) {
    return std::make_unique<SingleChoicePaths>(std::move(path));
}

// Only a failure to start is returned here; one that comes later arrives through polling the
// returned future. Both `parent` and `spec` are moved into the native dialog.
Result<PathsFuture, DialogStartError> start_desktop_dialog(DialogParent parent, FileDialogSpec spec,
                                                           const NativeDialogFacility& facility) {
    auto started = start_native_dialog(std::move(parent), std::move(spec), facility);
    if (!started) return make_error(std::move(started).error());
    return single_choice_paths(std::move(started).value());
}

}  // namespace korvane
