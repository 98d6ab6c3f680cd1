/*
 * Connects the analyzer to the window shell: it creates the application object and, as frames come
 * in, notes the native window for dialogs and then runs the frame.
 */
#include "app/core/window_app.hpp"

#include <cstdint>
#include <utility>

#include "app/core/controller.hpp"

namespace korvane {

// A null native handle leaves its field at the default of DialogParent.
DialogParent dialog_parent_from_frame(const quarn::WindowFrame& frame) {
    DialogParent parent;
    if (const auto window = reinterpret_cast<std::uintptr_t>(frame.native_window); window != 0) {
        parent.window = static_cast<std::uint64_t>(window);
    }
    if (const auto display = reinterpret_cast<std::uintptr_t>(frame.native_display); display != 0) {
        parent.display = display;
    }
    return parent;
}

void update_frame(AnalyzerApp& app, quarn::Ui& ui, const quarn::WindowFrame& frame) {
    // Later passes of a frame keep the parent noted in pass 0.
    if (ui.ctx().pass_index() == 0) app.dialog_parent = dialog_parent_from_frame(frame);
    run_frame(app, ui);
}

void AnalyzerApp::update(quarn::Ui& ui, quarn::WindowFrame& frame) {
    update_frame(*this, ui, frame);
}

Result<std::unique_ptr<quarn::ShellApplication>, std::string> create_analyzer_app(
    quarn::CreationContext& creation, std::optional<std::filesystem::path> capture_path,
    AppServices services) {
    auto app = new_analyzer_app(creation.ctx, std::move(capture_path), std::move(services));
    if (!app) return make_error(std::move(app).error());
    // Hands ownership to the caller through the base class pointer; a failed start has returned
    // its error text above.
    return std::unique_ptr<quarn::ShellApplication>(std::move(app).value());
}

}  // namespace korvane
