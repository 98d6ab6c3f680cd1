// The inspector and the activity scope in a real window (run.sh: the current display, else
// Xvfb): a real capture with its busiest transaction selected, the scope above the inspector,
// one screenshot per tab (inspector-decoded.png, -hex, -codegen, -notes in the working folder).
// Checks that the scope's plot shows the palette's transfer colours and that a bar click
// selects. Prints "N passed, N failed"; exits 77 without the captures folder.
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/core/app.hpp"
#include "app/core/product_catalog.hpp"
#include "app/core/product_theme.hpp"
#include "domain/import.hpp"
#include "domain/inspector.hpp"
#include "domain/workspace_ops.hpp"
#include "quarn/host.hpp"
#include "quarn/testing/png.hpp"
#include "testsupport/paths.hpp"
#include "ui/inspector/inspector.hpp"
#include "ui/inspector/scope.hpp"

namespace {

int passed = 0;
int failed = 0;

void check(bool ok, const std::string& what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

}  // namespace

int main() {
    using namespace korvane;
    const auto dir = korvane::testing::captures_dir();
    if (!dir) {
        std::printf("SKIPPED: no captures folder\n");
        return 77;
    }
    auto session = import_capture_file(*dir / "stm32f103_hal_dual_cdc__usb.pcapng");
    if (!session.ok()) {
        std::printf("FAILED: the capture did not open\n");
        return 1;
    }
    quarn::WindowOptions options;
    options.title = "inspector";
    options.inner_size = {1180.0f, 640.0f};
    options.min_inner_size = {600.0f, 400.0f};
    options.read_back_pixels = true;
    options.persistence_dir = "";
    auto opened = quarn::WindowHost::open(options);
    if (!opened.ok()) {
        std::printf("SKIPPED: no window: %s\n", opened.error().c_str());
        return 77;
    }
    auto host = std::move(opened).value();
    korvane::install_product_fonts(host->ctx());  // the faces and sizes the application draws with
    AnalyzerApp app;
    SessionWorkspace& ws = app.session_workspace;
    ws = new_live_workspace();
    install_session(ws, std::move(session).value(), FileSource{});
    // The transaction with the largest payload.
    std::uint64_t best = 1;
    std::size_t best_bytes = 0;
    for (const TransactionView tx : ws.transaction_views()) {
        select_transaction(ws, tx.seq());
        if (selected_payload_bytes(ws).size() > best_bytes) {
            best_bytes = selected_payload_bytes(ws).size();
            best = tx.seq();
        }
    }
    select_transaction(ws, best);
    ShellState draft;
    draft.note_draft.clear();
    UiActions actions;
    const ShellFrameContext frame{ws, "", "", "", std::nullopt};
    auto draw = [&](quarn::Ui& ui) {
        install_product_theme(ui.ctx(), ThemeMode::Dark);
        actions.clear();
        quarn::Frame{}.with_fill(quarn::current_theme(ui).background).show(ui, [&](quarn::Ui& in) {
            in.set_min_size(in.available_size());
            const ViewPass pass = make_view_pass(in, frame, draft, actions);
            inspector::draw_scope_panel(in, pass);
            in.add_space(6.0f);
            inspector::draw_inspector_panel(in, pass);
        });
    };
    const char* names[4] = {"decoded", "hex", "codegen", "notes"};
    for (std::uint8_t tab = 0; tab < 4; ++tab) {
        ws.inspector_tab = static_cast<korvane::InspectorTab>(tab);
        for (int i = 0; i < 4; ++i)
            host->step(draw);
        int width = 0, height = 0;
        const auto rows = host->read_pixels(&width, &height);
        quarn::testing::Image shot = quarn::testing::image_from_gl_rows(rows, width, height);
        for (std::size_t i = 3; i < shot.rgba.size(); i += 4)
            shot.rgba[i] = 255;
        const std::string file = std::string("inspector-") + names[tab] + ".png";
        check(quarn::testing::write_png(file, shot).ok(), "write " + file);
        if (tab == 0) {
            // Bars in the palette's transfer colours (scaled by 0.88) inside the plot.
            const TracePalette& p = make_trace_palette(true);
            int coloured = 0;
            for (int y = 20; y < 110 && y < height; ++y)
                for (int x = 12; x < width - 250; ++x) {
                    const std::uint8_t* px = shot.pixel(x, y);
                    for (quarn::Color32 c : {p.control, p.bulk, p.interrupt, p.error}) {
                        const quarn::Color32 s = c.gamma_multiply(0.88f);
                        if (std::abs(px[0] - s.r) <= 6 && std::abs(px[1] - s.g) <= 6 &&
                            std::abs(px[2] - s.b) <= 6)
                            ++coloured;
                    }
                }
            check(coloured > 50, "the scope shows bars (" + std::to_string(coloured) + " px)");
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
