// Screenshots of the Descriptors workspace in a real window: a real capture with two devices,
// a configuration row selected, dark English and light Simplified Chinese. Writes
// descriptors-<theme>-<lang>.png into the folder given as the first argument and checks that
// the tree and the detail pane have ink. Run by CTest through run.sh (skips without a display,
// and without the captures folder).
#include <cstdio>
#include <string>

#include "app/core/product_catalog.hpp"
#include "domain/import.hpp"
#include "domain/workspace_ops.hpp"
#include "quarn/host.hpp"
#include "quarn/i18n/language.hpp"
#include "quarn/testing/png.hpp"
#include "quarn/theme/theme.hpp"
#include "testsupport/paths.hpp"
#include "ui/descriptors/descriptors_workspace.hpp"

namespace {

using namespace korvane;
using namespace korvane::descriptors;

int failures = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    if (!ok) ++failures;
}

// Pixels of a rect that differ from `bg` by more than 40 in a channel.
int ink(const quarn::testing::Image& img, int x0, int y0, int x1, int y1, quarn::Color32 bg) {
    int n = 0;
    for (int y = y0; y < y1 && y < img.height; ++y)
        for (int x = x0; x < x1 && x < img.width; ++x) {
            const uint8_t* p = img.pixel(x, y);
            n += std::abs(p[0] - bg.r) > 40 || std::abs(p[1] - bg.g) > 40 ||
                 std::abs(p[2] - bg.b) > 40;
        }
    return n;
}

bool shoot(const SessionWorkspace& session, bool dark, quarn::LanguageCode lang,
           const std::string& path) {
    quarn::WindowOptions o;
    o.title = "korvane descriptors";
    o.app_id = "korvane-descriptors-shot";
    o.inner_size = {1380.0f, 860.0f};
    o.read_back_pixels = true;
    o.persistence_dir = std::string();
    auto opened = quarn::WindowHost::open(o);
    if (!opened.ok()) {
        std::printf("FAILED: window: %s\n", opened.error().c_str());
        return false;
    }
    auto host = std::move(opened.value());
    korvane::install_product_fonts(host->ctx());
    quarn::init_language(host->ctx());
    quarn::set_language(host->ctx(), lang);
    const quarn::Theme theme = dark ? quarn::dark_theme_defaults() : quarn::light_theme_defaults();
    ShellState draft;
    // The first configuration row, else the last row that names its transfer.
    for (const auto& row :
         build_descriptor_tree_rows(session.document.devices, session.document.descriptors)) {
        if (row.badge == "CFG") {
            draft.descriptor_selection = row.id;
            break;
        }
        if (row.packet_id) draft.descriptor_selection = row.id;
    }
    UiActions actions;
    const ShellFrameContext frame_context{session, "", "", "", std::nullopt};
    const std::array<float, 4> clear{theme.background.r / 255.0f, theme.background.g / 255.0f,
                                     theme.background.b / 255.0f, 1.0f};
    for (int frame = 0; frame < 12; ++frame) {
        host->step(
            [&](quarn::Ui& ui) {
                quarn::install_theme(theme, ui.ctx());
                draw_descriptors_workspace(ui, make_view_pass(ui, frame_context, draft, actions));
            },
            clear);
    }
    int w = 0;
    int h = 0;
    const auto px = host->read_pixels(&w, &h);
    const quarn::testing::Image img = quarn::testing::image_from_gl_rows(px, w, h);
    auto written = quarn::testing::write_png(path, img);
    check(written.ok(), "wrote " + path);
    check(ink(img, 0, 80, 340, 400, theme.surface) > 2000, path + ": the tree has rows");
    check(ink(img, 360, 0, w, 300, theme.background) > 5000, path + ": the detail has a header");
    check(actions.empty(), path + ": no actions without input");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string out = argc > 1 ? argv[1] : ".";
    const auto dir = korvane::testing::captures_dir();
    const auto file = dir ? *dir / "stm32f103_hal_dual_cdc__usb.pcapng" : std::filesystem::path();
    if (!dir || !std::filesystem::exists(file)) {
        std::printf("SKIPPED: no captures folder\n");
        return 77;
    }
    auto imported = import_capture_file(file);
    if (!imported.ok()) {
        std::printf("FAILED: import\n");
        return 1;
    }
    SessionWorkspace session;
    const std::size_t devices = imported.value().document.devices.size();
    install_session(session, std::move(imported.value()), FileSource{file.string(), 0});
    check(devices == 2, "the capture holds two devices");
    shoot(session, true, quarn::kEnglish, out + "/descriptors-dark-en.png");
    shoot(session, false, quarn::kSimplifiedChinese, out + "/descriptors-light-zh-CN.png");
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
