// A native dialog facility for tests: each started dialog takes the next
// scripted answer (a path, a cancel, a failure at start or at its first poll,
// or never ready), and every dialog it was asked for is recorded.
//
// Invariants: (1) a dialog without a scripted answer is never ready; (2) a
// never-ready dialog can be finished later with `finish_waiting`, which calls
// its last waker. Thread-safe: a test may finish a dialog from another thread.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dialog/native_dialog.hpp"

namespace korvane {

struct ScriptedDialogAnswer {
    enum class Kind { Path, Cancel, FailAtStart, FailAtPoll, NeverReady };
    Kind kind = Kind::NeverReady;
    std::filesystem::path path;  // Kind::Path only

    static ScriptedDialogAnswer chosen(std::filesystem::path path) {
        return {Kind::Path, std::move(path)};
    }
    static ScriptedDialogAnswer cancel() { return {Kind::Cancel, {}}; }
    static ScriptedDialogAnswer failure_at_start() { return {Kind::FailAtStart, {}}; }
    static ScriptedDialogAnswer failure_at_poll() { return {Kind::FailAtPoll, {}}; }
    static ScriptedDialogAnswer never_ready() { return {Kind::NeverReady, {}}; }
};

class ScriptedDialogFacility final : public NativeDialogFacility {
  public:
    struct Shown {
        bool save = false;
        NativeDialogConfig config;
    };

    ScriptedDialogFacility();

    // The answer of the next dialog started (answers are taken in order).
    void push_answer(ScriptedDialogAnswer answer);
    // Gives the oldest dialog still waiting this answer (Path or Cancel) and
    // calls its waker; false when none is waiting.
    bool finish_waiting(ScriptedDialogAnswer answer);

    // Every dialog asked for, failures at start included, in order.
    std::vector<Shown> shown() const;
    // Dialogs whose future is still held by someone.
    std::size_t live_dialogs() const;
    // Polls received by all dialogs.
    std::size_t polls() const;

    Result<NativeDialogFuture, DialogStartError> pick_file(
        NativeDialogConfig config) const override;
    Result<NativeDialogFuture, DialogStartError> save_file(
        NativeDialogConfig config) const override;

    struct Script;  // shared with the futures it made

  private:
    Result<NativeDialogFuture, DialogStartError> start(NativeDialogConfig config, bool save) const;
    std::shared_ptr<Script> script_;
};

}  // namespace korvane
