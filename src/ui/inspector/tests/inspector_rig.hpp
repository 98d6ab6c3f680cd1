// A headless rig for the inspector and the scope: a real application object whose workspace
// the tests fill, the kit's harness, and the shapes of the last pass to find texts and click.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/app.hpp"
#include "domain/inspector.hpp"
#include "domain/workspace.hpp"
#include "domain/workspace_ops.hpp"
#include "quarn/painter.hpp"
#include "quarn/testing/harness.hpp"
#include "ui/inspector/inspector.hpp"

namespace korvane::inspectortest {

struct Rig {
    explicit Rig(quarn::Vec2 size = {1100.0f, 420.0f})
        : h(quarn::testing::HarnessOptions{.screen_size = size}) {
        app.session_workspace = new_live_workspace();
    }

    // One frame; the actions of its last pass are kept and also appended to `seen`.
    void frame() {
        h.run([&](quarn::Ui& ui) {
            sink.clear();
            pass.clear();
            ui.painter() = quarn::Painter(&sink, ui.clip_rect());
            draw(ui);
        });
        seen.insert(seen.end(), pass.begin(), pass.end());
    }
    // Press and release at `pos` (two frames).
    void click(quarn::Vec2 pos) {
        h.move_to(pos);
        frame();
        h.press();
        frame();
        h.release();
        frame();
    }
    // The painted texts of the last pass.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& t : sink.shapes_of<quarn::TextShape>())
            out.push_back(t.galley->text);
        return out;
    }
    bool shows(std::string_view text) const {
        for (const auto& t : texts())
            if (t == text) return true;
        return false;
    }
    std::optional<quarn::Rect> text_rect(std::string_view text) const {
        for (const auto& t : sink.shapes_of<quarn::TextShape>())
            if (t.galley->text == text) return quarn::Rect::from_min_size(t.pos, t.galley->size);
        return std::nullopt;
    }
    // Clicks the centre of a painted text; false when it is not shown.
    bool click_text(std::string_view text) {
        const auto r = text_rect(text);
        if (!r) return false;
        click(r->center());
        return true;
    }

    // Selection helpers over the workspace.
    void select_seq(std::uint64_t seq) { select_transaction(app.session_workspace, seq); }

    quarn::testing::Harness h;
    AnalyzerApp app;
    ShellState draft;
    UiActions pass;
    UiActions seen;
    quarn::RecordingSink sink;
    std::function<void(quarn::Ui&)> draw = [this](quarn::Ui& ui) {
        draw_inspector_panel(ui, app.session_workspace, draft, pass);
    };
};

// A transfer row of the workspace with a payload.
inline void add_row(SessionWorkspace& ws, UsbTransfer transfer, Bytes payload = {}) {
    if (!payload.empty()) ws.payloads[transfer.id] = payload;
    ws.transfers.push_back(make_transfer_row(std::move(transfer), payload));
}

// A transaction whose primary row is `id` (the row is added too).
inline UsbTransaction& add_transaction(SessionWorkspace& ws, std::string id, std::string ep,
                                       TransferType type, Bytes payload = {},
                                       std::optional<std::int32_t> status = 0) {
    UsbTransfer t;
    t.id = id;
    t.urb_id = "urb-" + id;
    t.event_type = "C";
    t.endpoint_label = ep;
    t.transfer_type = type;
    t.status = status;
    t.actual_length = payload.size();
    t.captured_length = payload.size();
    t.requested_length = 64;
    add_row(ws, t, payload);
    UsbTransaction tx;
    tx.seq = ws.transactions.size() + 1;
    tx.tx_id = "tx-" + std::to_string(tx.seq);
    tx.urb_id = t.urb_id;
    tx.primary_packet_id = id;
    tx.complete_packet_id = id;
    tx.endpoint_label = ep;
    tx.transfer_type = type;
    tx.status = status;
    tx.is_error = status && *status < 0 && *status != -115;
    tx.actual_length = payload.size();
    tx.captured_length = payload.size();
    tx.requested_length = 64;
    tx.summary = "transfer " + id;
    ws.transactions.push_back(tx);
    invalidate_workspace_lookup(ws);
    return ws.transactions.back();
}

}  // namespace korvane::inspectortest
