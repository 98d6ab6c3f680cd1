// The application object inside the window: the creator the window calls once to build it,
// the per-pass update that hands the window's native handles to the file dialogs and runs
// the frame controller (the waker a pending file dialog calls is in repaint_waker.hpp).
// Invariants: (1) dialog_parent is refreshed on the first pass of every frame, before the
// controller can start a dialog; (2) a creation failure is the worker thread's start error
// and leaves nothing behind. UI thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/core/app.hpp"
#include "app/core/repaint_waker.hpp"
#include "base/result.hpp"
#include "platform/dialog/file_dialog.hpp"
#include "quarn/context.hpp"
#include "quarn/host.hpp"
#include "quarn/ui.hpp"

namespace korvane {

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
