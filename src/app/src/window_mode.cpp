#include "app/window_mode.hpp"

#include <filesystem>
#include <memory>
#include <utility>

#include "app/core/window_app.hpp"

namespace korvane {

quarn::WindowOptions build_window_options(std::string_view app_id_suffix, std::string_view title) {
    quarn::WindowOptions options;
    options.title = std::string(title);
    options.app_id = std::string(kAppIdPrefix) + "." + std::string(app_id_suffix);
    options.inner_size = {1380.0f, 860.0f};
    options.min_inner_size = {960.0f, 620.0f};
    options.decorated = false;  // the shell draws the title bar, its buttons and the edges
    options.centered = true;
    options.icon = decode_window_icon(embedded_window_icon());  // none: the host's own icon
    options.dithering = false;
    // The window manager's close asks first while the session has unsaved changes.
    options.close_requests_to_app = true;
    return options;
}

Status<std::string> run_window(std::optional<std::string> capture_path, AppServices services) {
    // Every worker of this window counts its saves and exports here.
    std::shared_ptr<PendingWrites> writes = services.worker.writes;
    if (!writes) writes = std::make_shared<PendingWrites>();
    services.worker.writes = writes;

    std::optional<std::filesystem::path> path;
    if (capture_path) path.emplace(std::move(*capture_path));  // the bytes as given
    const quarn::WindowOptions options = build_window_options(kAppIdSuffix, kWindowTitle);
    auto shown = quarn::run_window(options, [&](quarn::CreationContext& creation) {
        return create_analyzer_app(creation, std::move(path), std::move(services));  // once
    });
    // The window is gone; a save or an export the worker still holds or has queued is
    // written before the process ends (loads, refreshes and captures are not waited for).
    writes->wait_until_done();
    if (!shown) return make_error(std::move(shown).error());
    return Unit{};
}

}  // namespace korvane
