// Shared rig of the trace view tests: a real application object (no worker) whose workspace
// holds a generated session, a headless 1380 × 860 harness with the product's dark theme, and
// the texts the last pass of every frame painted, with where they were painted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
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

// The ids of the two rows of transaction `seq` in a generated session.
inline std::string submission_id(std::uint64_t seq) {
    return "packet-" + std::to_string(2 * seq - 1);
}
inline std::string callback_id(std::uint64_t seq) {
    return "packet-" + std::to_string(2 * seq);
}

// The bytes every callback of a generated session carries.
inline constexpr std::uint8_t kGeneratedPayload[] = {0xde, 0xad, 0xbe, 0xef};

// `n` bulk IN transactions of seq 1..n on device "1:2", endpoint 0x81, each a submission and a
// callback row (submission_id, callback_id, URB id 0x1000 + seq, the callback 100 + seq % 7 µs
// after the submission and carrying kGeneratedPayload with an actual length of 4 + seq % 60),
// paired as the session's transactions; each is labelled `badge`, "Bulk IN transfer {seq}".
// `edit` may change the rows of a seq before they are stored.
inline CaptureSession generated_session(
    std::size_t n, std::string badge = "BULK", TransferType type = TransferType::Bulk,
    const std::function<void(std::uint64_t, TransferRow&)>& edit = {}) {
    CaptureSession s;
    s.title = "generated";
    s.document = new_capture_session("gen", "2026-01-01T00:00:00.000Z");
    s.document.state.status = CaptureStatus::Finished;
    TransferTable& rows = s.transfers;
    rows.reserve(2 * n, n * sizeof kGeneratedPayload);
    const std::uint32_t device = rows.intern_device("1:2", 1, 2);
    constexpr std::int64_t kStartUs = 1'767'225'600'000'000;  // 2026-01-01T00:00:00Z
    for (std::uint64_t seq = 1; seq <= n; ++seq) {
        for (int k = 0; k < 2; ++k) {
            const bool callback = k == 1;
            TransferRow r;
            r.id_number = static_cast<std::uint32_t>(2 * seq - 1 + k);
            r.time_us =
                kStartUs + static_cast<std::int64_t>(seq * 500 + (callback ? 100 + seq % 7 : 0));
            r.urb_id = 0x1000 + seq;
            r.device = device;
            r.endpoint = 0x81;
            r.set_kinds(TransferDirection::In, type,
                        callback ? UrbEventKind::Callback : UrbEventKind::Submission);
            r.flags = TransferRow::kTimeValid;
            if (callback) {
                r.flags |= TransferRow::kHasStatus | TransferRow::kHasPayload;
                r.actual_length = static_cast<std::uint32_t>(4 + seq % 60);
                r.captured_length = sizeof kGeneratedPayload;
            }
            if (edit) edit(seq, r);
            rows.push_back_row(r, callback ? std::span<const std::uint8_t>(kGeneratedPayload)
                                           : std::span<const std::uint8_t>());
        }
    }
    s.transactions = assemble_transactions(s.transfers, s.document.decoded_events);
    for (std::size_t i = 0; i < s.transactions.size(); ++i)
        s.transactions.set_label(i, badge, "Bulk IN transfer " + std::to_string(i + 1));
    return s;
}

inline quarn::testing::HarnessOptions rig_options(quarn::Vec2 size = {1380.0f, 860.0f}) {
    quarn::testing::HarnessOptions o;
    o.screen_size = size;
    return o;
}

struct PaintedText {
    std::string text;
    quarn::Rect rect;
};

class TraceRig {
  public:
    quarn::testing::Harness h;
    AnalyzerApp app;
    ShellState draft;
    ShellState pass_draft;  // the draft of the pass being drawn
    std::vector<UiAction> actions;
    std::vector<PaintedText> texts;
    std::vector<quarn::RectShape> rects;   // the filled rectangles of the last pass
    std::function<void(quarn::Ui&)> view;  // what a frame draws; the trace table by default
    ShellFrameContext frame_context{app.session_workspace, "", "", "", std::nullopt};

    explicit TraceRig(quarn::Vec2 size = {1380.0f, 860.0f}) : h(rig_options(size)) {
        app.session_workspace = new_live_workspace();
        view = [this](quarn::Ui& ui) { draw_trace_table(ui, pass(ui)); };
    }
    // The views' context of a pass in `ui`, over the pass's draft and actions.
    ViewPass pass(const quarn::Ui& ui) {
        return make_view_pass(ui, frame_context, pass_draft, actions);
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
