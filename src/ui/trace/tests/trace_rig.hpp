// Shared rig of the trace view tests: a real application object (no worker) whose workspace
// holds a generated session, a headless 1380 × 860 harness with the product's dark theme, and
// the texts the last pass of every frame painted, with where they were painted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/core/app.hpp"
#include "app/core/product_theme.hpp"
#include "domain/workspace_ops.hpp"
#include "quarn/painter.hpp"
#include "quarn/testing/harness.hpp"
#include "quarn/theme/theme.hpp"
#include "ui/trace/trace_view.hpp"

namespace korvane::trace::test {

// `n` bulk IN transactions of seq 1..n, each a submission and a callback row ("s{i}", "c{i}");
// `badge` and `type` for every transaction unless a caller edits them.
inline CaptureSession generated_session(std::size_t n, std::string badge = "BULK",
                                        TransferType type = TransferType::Bulk) {
    CaptureSession s;
    s.title = "generated";
    s.document = new_capture_session("gen", "2026-01-01T00:00:00.000Z");
    s.document.state.status = CaptureStatus::Finished;
    s.transactions.reserve(n);
    s.transfers.reserve(2 * n);
    for (std::size_t i = 1; i <= n; ++i) {
        UsbTransaction t;
        t.seq = i;
        t.tx_id = "tx-" + std::to_string(i);
        t.urb_id = std::to_string(1000 + i);
        t.primary_packet_id = "c" + std::to_string(i);
        t.submit_packet_id = "s" + std::to_string(i);
        t.complete_packet_id = "c" + std::to_string(i);
        t.rel_ms = static_cast<double>(i) * 0.5;
        t.duration_us = 100 + i % 7;
        t.device_key = "1:2";
        t.endpoint = 0x81;
        t.endpoint_label = "0x81 IN";
        t.direction = TransferDirection::In;
        t.transfer_type = type;
        t.status = 0;
        t.actual_length = 4 + i % 60;
        t.summary = "Bulk IN transfer " + std::to_string(i);
        t.badge = badge;
        s.transactions.push_back(t);
        for (int k = 0; k < 2; ++k) {
            TransferRow r;
            r.transfer.id = (k == 0 ? "s" : "c") + std::to_string(i);
            r.transfer.urb_id = t.urb_id;
            r.transfer.event_type = k == 0 ? "submission" : "callback";
            r.transfer.device_key = "1:2";
            r.transfer.bus = 1;
            r.transfer.address = 2;
            r.transfer.direction = TransferDirection::In;
            r.transfer.endpoint = 0x81;
            r.transfer.endpoint_label = "0x81 IN";
            r.transfer.transfer_type = type;
            if (k == 1) r.transfer.status = 0;
            r.transfer.actual_length = k == 1 ? t.actual_length : 0;
            r.payload_preview_hex = k == 1 ? "de ad be ef" : "";
            s.transfers.push_back(r);
        }
    }
    return s;
}

inline quarn::testing::HarnessOptions rig_options() {
    quarn::testing::HarnessOptions o;
    o.screen_size = {1380.0f, 860.0f};
    return o;
}

struct PaintedText {
    std::string text;
    quarn::Rect rect;
};

class TraceRig {
  public:
    quarn::testing::Harness h{rig_options()};
    AnalyzerApp app;
    ShellState draft;
    ShellState pass_draft;  // the draft of the pass being drawn
    std::vector<UiAction> actions;
    std::vector<PaintedText> texts;
    std::vector<quarn::RectShape> rects;   // the filled rectangles of the last pass
    std::function<void(quarn::Ui&)> view;  // what a frame draws; the trace table by default

    TraceRig() {
        app.session_workspace = new_live_workspace();
        view = [this](quarn::Ui& ui) {
            draw_trace_table(ui, app.session_workspace, pass_draft, actions);
        };
    }

    void install(CaptureSession session) {
        install_session(app.session_workspace, std::move(session), FileSource{"gen.pcap", 0});
    }
    SessionWorkspace& ws() { return app.session_workspace; }

    quarn::testing::UiFn draw() {
        return [this](quarn::Ui& ui) {
            // As the frame controller does: every pass starts from the committed draft with no
            // actions, and the last pass of the frame is the one committed.
            sink_.clear();
            pass_draft = draft;
            actions.clear();
            quarn::apply_theme(product_theme(true), ui);
            ui.painter() = quarn::Painter(&sink_, ui.clip_rect());
            view(ui);
            texts.clear();
            for (const auto& t : sink_.shapes_of<quarn::TextShape>()) {
                if (t.galley) texts.push_back({t.galley->text, {t.pos, t.pos + t.galley->size}});
            }
            rects = sink_.shapes_of<quarn::RectShape>();
        };
    }
    // One frame; the actions of that frame only.
    std::vector<UiAction> frame() {
        h.run(draw());
        draft = pass_draft;
        return actions;
    }
    std::vector<UiAction> click(quarn::Vec2 at) {
        std::vector<UiAction> all;
        h.move_to(at);
        h.press();
        all = frame();
        h.release();
        auto more = frame();
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
    // The first painted text equal to `text`.
    std::optional<quarn::Rect> find(std::string_view text) const {
        for (const auto& t : texts)
            if (t.text == text) return t.rect;
        return std::nullopt;
    }
    bool shows(std::string_view text) const { return find(text).has_value(); }

  private:
    quarn::RecordingSink sink_;
};

// The actions of one kind among `actions`, in order.
template <class T>
std::vector<T> of(const std::vector<UiAction>& actions) {
    std::vector<T> out;
    for (const auto& a : actions)
        if (auto* p = std::get_if<T>(&a)) out.push_back(*p);
    return out;
}

}  // namespace korvane::trace::test
