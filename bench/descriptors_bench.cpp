// CPU cost of one pass of the Descriptors workspace, headless with the kit's fonts, over a
// session of 10,000 descriptor nodes (one device, 100 configurations of 99 children each) with
// a configuration selected, and the cost of building its rows afresh for comparison. Target:
// a pass at most 4 ms (the rows are cached by the session's contents and the tree lays out
// only the rows in view).
#include <benchmark/benchmark.h>

#include "app/core/product_catalog.hpp"
#include "quarn/testing/harness.hpp"
#include "quarn/theme/theme.hpp"
#include "ui/descriptors/descriptors_workspace.hpp"

namespace {

using namespace korvane;
using namespace korvane::descriptors;

SessionWorkspace big_session() {
    SessionWorkspace ws;
    UsbDeviceSummary d;
    d.key = "usb-1-2";
    d.product = "Bench device";
    ws.document.devices.push_back(d);
    for (int c = 0; c < 100; ++c) {
        UsbDescriptorNode cfg;
        cfg.id = "cfg-" + std::to_string(c);
        cfg.kind = "configuration-descriptor";
        cfg.title = "Configuration " + std::to_string(c);
        cfg.device_key = d.key;
        cfg.packet_id = "packet-" + std::to_string(c);
        cfg.fields = {{"bLength", "9"}, {"wTotalLength", "1200"}, {"bNumInterfaces", "4"}};
        for (int k = 0; k < 99; ++k) {
            UsbDescriptorNode ep;
            ep.id = cfg.id + "-ep-" + std::to_string(k);
            ep.kind = "endpoint-descriptor";
            ep.title = "Endpoint " + std::to_string(k);
            ep.device_key = d.key;
            ep.fields = {{"bEndpointAddress", "0x81"}, {"wMaxPacketSize", "512"}};
            cfg.children.push_back(std::move(ep));
        }
        ws.document.descriptors.push_back(std::move(cfg));
    }
    UsbTransfer t;
    t.id = "packet-0";
    t.device_key = d.key;
    t.captured_length = 600;
    ws.transfers.push_back(t, Bytes(600, 0x5a), true);
    return ws;
}

void BM_DescriptorsWorkspacePass(benchmark::State& state) {
    quarn::testing::HarnessOptions o;
    o.screen_size = {1380, 860};
    quarn::testing::Harness h(o);
    korvane::install_product_fonts(h.ctx());
    const SessionWorkspace session = big_session();
    ShellState draft;
    draft.descriptor_selection = "d0-cfg-0";
    UiActions actions;
    const ShellFrameContext frame{session, "", "", "", std::nullopt};
    auto draw = [&](quarn::Ui& ui) {
        quarn::apply_theme(quarn::dark_theme_defaults(), ui);
        draw_descriptors_workspace(ui, make_view_pass(ui, frame, draft, actions));
    };
    h.run_frames(3, draw);
    for (auto _ : state)
        h.run(draw);
    state.counters["nodes"] = 10000;
}
BENCHMARK(BM_DescriptorsWorkspacePass)->Unit(benchmark::kMillisecond);

void BM_DescriptorRowsRebuild(benchmark::State& state) {
    const SessionWorkspace session = big_session();
    for (auto _ : state) {
        auto rows =
            build_descriptor_tree_rows(session.document.devices, session.document.descriptors);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_DescriptorRowsRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
