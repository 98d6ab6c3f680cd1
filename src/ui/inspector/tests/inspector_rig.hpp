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

using namespace korvane::inspector;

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

    // The views' context of a pass in `ui`, appending to `pass`.
    ViewPass view(const quarn::Ui& ui) { return make_view_pass(ui, frame_context, draft, pass); }

    quarn::testing::Harness h;
    AnalyzerApp app;
    ShellFrameContext frame_context{app.session_workspace, "", "", "", std::nullopt};
    ShellState draft;
    UiActions pass;
    UiActions seen;
    quarn::RecordingSink sink;
    std::function<void(quarn::Ui&)> draw = [this](quarn::Ui& ui) {
        draw_inspector_panel(ui, view(ui));
    };
};

// The endpoint number and direction of a label such as "0x81 IN", with the label itself.
inline void set_endpoint(UsbTransfer& t, const std::string& label) {
    t.endpoint_label = label;
    t.endpoint = static_cast<std::uint8_t>(std::stoul(label.substr(2, 2), nullptr, 16));
    t.direction = label.ends_with(" IN")    ? TransferDirection::In
                  : label.ends_with(" OUT") ? TransferDirection::Out
                                            : TransferDirection::Unknown;
}

// A transfer row of the workspace with its payload, in no transaction.
inline void add_row(SessionWorkspace& ws, const UsbTransfer& transfer, const Bytes& payload = {}) {
    ws.transfers.push_back(transfer, payload, !payload.empty());
    invalidate_workspace_lookup(ws);
}

// A transaction the rig adds: a callback row `id` alone, or with `completion` a submission
// `id` and then its callback `completion`, `duration_us` later. The callback carries the
// status and the payload; both rows are of `device_key` and the endpoint `ep`.
struct TransactionSpec {
    explicit TransactionSpec(std::string first_id) : id(std::move(first_id)) {}

    std::string id;
    std::string ep = "0x81 IN";
    TransferType type = TransferType::Bulk;
    Bytes payload;
    std::optional<std::int32_t> status = 0;
    std::optional<std::string> completion;
    std::uint64_t duration_us = 0;
    std::string device_key;
};

// Adds the rows that `spec` describes and pairs them as the session's pairing does; the new
// transaction's summary is "transfer {id}". Its seq.
inline std::uint64_t add_transaction(SessionWorkspace& ws, const TransactionSpec& spec) {
    constexpr std::int64_t kStartUs = 1'767'225'600'000'000;  // 2026-01-01T00:00:00Z
    const std::int64_t start = kStartUs + static_cast<std::int64_t>(ws.transfers.size()) * 1000;
    UsbTransfer t;
    t.id = spec.id;
    t.urb_id = "urb-" + spec.id;
    t.timestamp = time_text(start);
    t.device_key = spec.device_key;
    set_endpoint(t, spec.ep);
    t.transfer_type = spec.type;
    t.requested_length = 64;
    const std::size_t first_row = ws.transfers.size();
    if (spec.completion) {
        UsbTransfer submission = t;
        submission.event_type = "submission";
        ws.transfers.push_back(submission, {}, false);
        t.id = *spec.completion;
        t.timestamp = time_text(start + static_cast<std::int64_t>(spec.duration_us));
    }
    t.event_type = "callback";
    t.status = spec.status;
    t.actual_length = spec.payload.size();
    t.captured_length = spec.payload.size();
    ws.transfers.push_back(t, spec.payload, !spec.payload.empty());
    const AssemblyOutcome outcome =
        assemble_into(ws.assembler, ws.transfers, first_row, ws.document.decoded_events,
                      ws.document.decoded_events.size(), ws.transactions);
    EXPECT_EQ(ws.transactions.size(), outcome.first_new_index + 1);
    const std::size_t index = ws.transactions.size() - 1;
    ws.transactions.set_label(index, ws.transactions.badge(index), "transfer " + spec.id);
    invalidate_workspace_lookup(ws);
    return index + 1;
}

inline std::uint64_t add_transaction(SessionWorkspace& ws, std::string id, std::string ep,
                                     TransferType type, Bytes payload = {},
                                     std::optional<std::int32_t> status = 0) {
    TransactionSpec spec(std::move(id));
    spec.ep = std::move(ep);
    spec.type = type;
    spec.payload = std::move(payload);
    spec.status = status;
    return add_transaction(ws, spec);
}

}  // namespace korvane::inspectortest
