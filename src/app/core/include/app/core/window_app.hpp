// The application object inside the window: the creator the window calls once to build it,
// the per-pass update that hands the window's native handles to the file dialogs and runs
// the frame controller, and the waker a pending file dialog calls to ask for a repaint.
// Invariants: (1) dialog_parent is refreshed on the first pass of every frame, before the
// controller can start a dialog; (2) a creation failure is the worker thread's start error
// and leaves nothing behind. UI thread only, except RepaintWaker, which any thread may call.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/core/app.hpp"
#include "base/result.hpp"
#include "platform/dialog/file_dialog.hpp"
#include "quarn/context.hpp"
#include "quarn/host.hpp"
#include "quarn/ui.hpp"

namespace korvane {

// The waker of a pending file dialog: a holder of the UI context's repaint handle. A copy is
// another holder of the same handle; calling it asks for a repaint; wake() asks and lets go
// of the holder; dropping it lets go.
class RepaintWaker {
  public:
    explicit RepaintWaker(quarn::RepaintHandle handle) : handle_(std::move(handle)) {}

    void operator()() const { handle_.request_repaint(); }
    void wake() && {
        handle_.request_repaint();
        handle_ = quarn::RepaintHandle();
    }

  private:
    quarn::RepaintHandle handle_;
};

// A fresh, empty dialog configuration with the frame's X11 window and display (each absent
// when the frame gives none).
DialogParent dialog_parent_from_frame(const quarn::WindowFrame& frame);

// One pass: on the first pass of a frame dialog_parent becomes the frame's (invariant 1);
// then the frame controller runs.
void update_frame(AnalyzerApp& app, quarn::Ui& ui, const quarn::WindowFrame& frame);

// The window's creator: new_analyzer_app on the creation context's UI context with the
// capture path, as the window's application; the worker thread's start error otherwise.
Result<std::unique_ptr<quarn::ShellApplication>, std::string> create_analyzer_app(
    quarn::CreationContext& creation, std::optional<std::filesystem::path> capture_path,
    AppServices services);

}  // namespace korvane
