/*
 * Plays the part of a native dialog facility without showing anything, answering from a queue
 * filled beforehand. Each start records its config and takes the oldest queued answer; with none
 * queued, the dialog stays pending until finish_waiting gives it one. The facility and its futures
 * share one Script, guarded by its mutex, and each future also shares a Waiting slot through which
 * its result arrives.
 */
#include "platform/dialog/scripted_dialog.hpp"

namespace korvane {

struct ScriptedDialogFacility::Script {
    // A dialog that was started and is not finished yet.
    struct Waiting {
        // Empty while the dialog is pending; poll moves the value out once it is there.
        std::optional<Poll<std::optional<DialogEntry>>> result;
        Waker waker;
        bool dropped = false;
    };

    mutable std::mutex mutex;
    std::deque<ScriptedDialogAnswer> answers;
    std::vector<Shown> shown;
    // Holds only dialogs started without a ready result. A dropped one stays queued until
    // finish_waiting passes it.
    std::deque<std::shared_ptr<Waiting>> waiting;  // oldest first
    // Futures not yet destroyed, including those that have already given their result.
    std::size_t live = 0;
    std::size_t polls = 0;
};

namespace {

using Script = ScriptedDialogFacility::Script;

Poll<std::optional<DialogEntry>> answer_result(const ScriptedDialogAnswer& answer) {
    if (answer.kind == ScriptedDialogAnswer::Kind::Path) {
        return std::optional<DialogEntry>{DialogEntry{answer.path}};
    }
    if (answer.kind == ScriptedDialogAnswer::Kind::FailAtPoll) {
        return PollFailed{"scripted failure"};
    }
    // All other kinds count as a dialog closed without a choice.
    return std::optional<DialogEntry>{};
}

class ScriptedFuture final : public Future<std::optional<DialogEntry>> {
  public:
    ScriptedFuture(std::shared_ptr<Script> script, std::shared_ptr<Script::Waiting> slot)
        : script_(std::move(script)), slot_(std::move(slot)) {}

    ~ScriptedFuture() override {
        std::lock_guard lock(script_->mutex);
        --script_->live;
        // The slot may still be queued in the script, so the mark tells finish_waiting not to
        // spend an answer on it.
        slot_->dropped = true;
    }

    Poll<std::optional<DialogEntry>> poll(const Waker& waker) override {
        if (ended_) future_polled_after_end("a scripted dialog");
        std::lock_guard lock(script_->mutex);
        ++script_->polls;
        if (!slot_->result) {
            // Each pending poll replaces the waker, so only the latest one is called.
            slot_->waker = waker;
            return PollPending{};
        }
        ended_ = true;
        return std::move(*slot_->result);
    }

  private:
    std::shared_ptr<Script> script_;
    std::shared_ptr<Script::Waiting> slot_;
    bool ended_ = false;
};

}  // namespace

ScriptedDialogFacility::ScriptedDialogFacility() : script_(std::make_shared<Script>()) {}

void ScriptedDialogFacility::push_answer(ScriptedDialogAnswer answer) {
    std::lock_guard lock(script_->mutex);
    script_->answers.push_back(std::move(answer));
}

// Answers the oldest dialog still waiting and returns false if there is none. With two waiting and
// the first dropped, the second gets the answer.
bool ScriptedDialogFacility::finish_waiting(ScriptedDialogAnswer answer) {
    Waker waker;
    {
        std::lock_guard lock(script_->mutex);
        auto& waiting = script_->waiting;
        while (!waiting.empty() && (waiting.front()->dropped || waiting.front()->result)) {
            waiting.pop_front();
        }
        if (waiting.empty()) return false;
        waiting.front()->result = answer_result(answer);
        waker = waiting.front()->waker;
        waiting.pop_front();
    }
    // Called after the lock is released: a waker that polls the future at once would take the same
    // mutex and deadlock.
    if (waker) waker();
    return true;
}

std::vector<ScriptedDialogFacility::Shown> ScriptedDialogFacility::shown() const {
    std::lock_guard lock(script_->mutex);
    return script_->shown;
}

std::size_t ScriptedDialogFacility::live_dialogs() const {
    std::lock_guard lock(script_->mutex);
    return script_->live;
}

std::size_t ScriptedDialogFacility::polls() const {
    std::lock_guard lock(script_->mutex);
    return script_->polls;
}

Result<NativeDialogFuture, DialogStartError> ScriptedDialogFacility::pick_file(
    NativeDialogConfig config) const {
    return start(std::move(config), false);
}

Result<NativeDialogFuture, DialogStartError> ScriptedDialogFacility::save_file(
    NativeDialogConfig config) const {
    return start(std::move(config), true);
}

Result<NativeDialogFuture, DialogStartError> ScriptedDialogFacility::start(
    NativeDialogConfig config, bool save) const {
    std::lock_guard lock(script_->mutex);
    // Recorded before the answer is looked at, so a start that fails is listed in shown() as well.
    script_->shown.push_back({save, std::move(config)});
    ScriptedDialogAnswer answer = ScriptedDialogAnswer::never_ready();
    if (!script_->answers.empty()) {
        answer = std::move(script_->answers.front());
        script_->answers.pop_front();
    }
    if (answer.kind == ScriptedDialogAnswer::Kind::FailAtStart) {
        return make_error(DialogStartError{kNoFileChooserText});
    }
    auto slot = std::make_shared<Script::Waiting>();
    if (answer.kind == ScriptedDialogAnswer::Kind::NeverReady) {
        script_->waiting.push_back(slot);
    } else {
        slot->result = answer_result(answer);
    }
    // Counted only past the failing return above; the future's destructor takes it back.
    ++script_->live;
    return NativeDialogFuture(std::make_unique<ScriptedFuture>(script_, std::move(slot)));
}

}  // namespace korvane
