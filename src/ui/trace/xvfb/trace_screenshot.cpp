// Screenshots of the trace view under an X server (run it under xvfb-run): a real capture (the
// first argument; a generated session without one) installed in an application object, drawn
// with the sidebar on the left and the trace table beside it in both view modes, each written as
// a PNG into the folder of the second argument.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/core/app.hpp"
#include "app/core/product_theme.hpp"
#include "domain/import.hpp"
#include "domain/workspace_ops.hpp"
#include "quarn/host.hpp"
#include "quarn/i18n/language.hpp"
#include "quarn/testing/png.hpp"
#include "quarn/theme/theme.hpp"
#include "ui/trace/trace_view.hpp"

using namespace korvane;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::printf("usage: trace_screenshot CAPTURE|- OUT_DIR\n");
        return 2;
    }
    AnalyzerApp app;
    app.session_workspace = new_live_workspace();
    if (std::string(argv[1]) != "-") {
        auto session = import_capture_file(argv[1]);
        if (!session) {
            std::printf("could not import %s\n", argv[1]);
            return 1;
        }
        install_session(app.session_workspace, std::move(session.value()), FileSource{argv[1], 0});
    }
    quarn::WindowOptions o;
    o.title = "trace";
    o.app_id = "korvane-trace-shot";
    o.persistence_dir = std::string();
    o.read_back_pixels = true;
    auto opened = quarn::WindowHost::open(o);
    if (!opened) {
        std::printf("could not open the window: %s\n", opened.error().c_str());
        return 77;
    }
    auto host = std::move(opened.value());
    ShellState draft;
    UiActions actions;
    const ShellFrameContext frame{app.session_workspace, "", "", "", std::nullopt};
    auto draw = [&](quarn::Ui& ui) {
        install_product_theme(ui.ctx(), ThemeMode::Dark);
        const quarn::Rect all = ui.max_rect();
        quarn::Rect left = all;
        left.max.x = all.min.x + 236.0f;
        quarn::Rect centre = all;
        centre.min.x = left.max.x + 1.0f;
        ui.painter().rect_filled(all, quarn::CornerRadius{}, quarn::current_theme(ui).background);
        ui.allocate_new_ui(
            quarn::UiBuilder{}.with_max_rect(left.shrink(8.0f)), [&](quarn::Ui& side) {
                trace::draw_sidebar_scroll(side, make_view_pass(side, frame, draft, actions));
            });
        ui.allocate_new_ui(quarn::UiBuilder{}.with_max_rect(centre), [&](quarn::Ui& c) {
            trace::draw_trace_table(c, make_view_pass(c, frame, draft, actions));
        });
    };
    auto shoot = [&](const std::string& name) {
        for (int i = 0; i < 30; ++i) {
            host->step(draw);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        int width = 0, height = 0;
        const std::vector<uint8_t> px = host->read_pixels(&width, &height);
        const auto path = std::filesystem::path(argv[2]) / (name + ".png");
        if (quarn::testing::write_png(path.string(),
                                      quarn::testing::image_from_gl_rows(px, width, height)))
            std::printf("wrote %s\n", path.c_str());
    };
    shoot("trace");
    app.session_workspace.settings.trace_view_mode = TraceViewMode::RawUrbs;
    shoot("trace-raw");
    return 0;
}
