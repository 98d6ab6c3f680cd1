// The per-pass values the trace view keeps between passes (the selected position among the
// visible rows, the preset counts, the star of each row): after random sequences of filter,
// order, selection, note, view and live-batch changes they equal the scans they stand for.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/core/reducer.hpp"
#include "domain/live_ingest.hpp"
#include "trace_rig.hpp"

namespace korvane::trace::test {
namespace {

struct Lcg {
    std::uint64_t state;
    std::uint32_t below(std::uint32_t n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33) % n;
    }
};

// The star of a row as a scan over every annotation.
bool starred_by_scan(const TransactionView& t, const SessionWorkspace& ws) {
    const std::string primary = t.primary_packet_id();
    const std::optional<std::string> submit = t.submit_packet_id();
    const std::optional<std::string> complete = t.complete_packet_id();
    return std::any_of(ws.document.annotations.begin(), ws.document.annotations.end(),
                       [&](const SessionAnnotation& a) {
                           return a.target_id == primary || (submit && a.target_id == *submit) ||
                                  (complete && a.target_id == *complete);
                       });
}

// One more URB as a live capture sends it: its submission and its callback.
LiveBatch next_urb_batch(const SessionWorkspace& ws, std::uint32_t n) {
    LiveBatch batch;
    batch.capture_id = ws.document.session_id;
    batch.started_at = ws.document.state.started_at;
    batch.statistics = ws.document.statistics;
    for (int k = 0; k < 2; ++k) {
        UsbTransfer t;
        t.id = k == 0 ? "ls" : "lc";
        t.id += std::to_string(n);
        t.urb_id = "live-";
        t.urb_id += std::to_string(n);
        t.event_type = k == 0 ? "submission" : "callback";
        t.timestamp = format_capture_timestamp(1'700'000'000, n * 100 + k * 10);
        t.device_key = "1:2";
        t.direction = TransferDirection::In;
        t.endpoint = 0x81;
        t.endpoint_label = "0x81 IN";
        t.transfer_type = n % 3 == 0 ? TransferType::Interrupt : TransferType::Bulk;
        if (k == 1) t.status = n % 4 == 0 ? -32 : 0;
        batch.transfers.push_back(t, {}, false);
    }
    return batch;
}

TEST(TraceCaches, CachedValuesEqualTheScansAfterRandomActions) {
    TraceRig rig;
    rig.install(generated_session(300));
    SessionWorkspace& ws = rig.ws();
    quarn::Context& ctx = rig.h.ctx();
    Lcg rng{7};
    std::uint32_t live = 0;
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        const std::uint32_t n = static_cast<std::uint32_t>(ws.transactions.size());
        switch (rng.below(10)) {
            case 0:
                apply_ui_action(rig.app, action::SortBy{static_cast<TraceSortKey>(rng.below(7))});
                break;
            case 1: {
                static const char* const kTexts[] = {"", "transfer 1", "0x81", "zz"};
                action::SetFilterFields f;
                f.text = kTexts[rng.below(4)];
                // Every direction and kind, or none (any).
                if (const auto d = rng.below(4); d < 3)
                    f.direction = static_cast<TransferDirection>(d);
                if (const auto t = rng.below(6); t < 5)
                    f.transfer_type = static_cast<TransferType>(t);
                apply_ui_action(rig.app, f);
                break;
            }
            case 2:
                apply_ui_action(rig.app,
                                action::ApplyPreset{static_cast<QuickFilterPreset>(rng.below(8))});
                break;
            case 3:
                apply_ui_action(rig.app, action::SelectTransaction{1 + rng.below(n + 2)});
                break;
            case 4: {
                const std::size_t row = rng.below(static_cast<std::uint32_t>(ws.transfers.size()));
                apply_ui_action(rig.app, action::SelectPacket{ws.transfers.id(row)});
                break;
            }
            case 5: {
                const std::size_t row = rng.below(static_cast<std::uint32_t>(ws.transfers.size()));
                apply_ui_action(rig.app, action::SaveNote{ws.transfers.id(row),
                                                          rng.below(3) == 0 ? "" : "note"});
                break;
            }
            case 6:
                // A switch as the frame controller brings it in.
                ws.settings.trace_view_mode = static_cast<TraceViewMode>(rng.below(2));
                bring_visible_rows_current(ws);
                break;
            case 7:
                ingest_live_batch(ws, next_urb_batch(ws, ++live));
                break;
            case 8:
                apply_ui_action(rig.app, action::ToggleErrorsOnly{});
                break;
            default:
                apply_ui_action(rig.app, action::ClearFilters{});
                break;
        }
        // Twice: the first call may fill the cache, the second must answer from it.
        for (int k = 0; k < 2; ++k) {
            for (const TraceViewMode mode : {TraceViewMode::Paired, TraceViewMode::RawUrbs}) {
                if (mode == TraceViewMode::RawUrbs && ws.visible_raw_stale) continue;
                EXPECT_EQ(cached_selected_visible_position(ctx, ws, mode),
                          selected_visible_position(ws, mode));
            }
            EXPECT_EQ(cached_quick_filter_counts(ctx, ws),
                      quick_filter_counts(ws.transaction_views(), ws.document.annotations.size()));
        }
        for (const std::uint32_t p : ws.visible_paired)
            ASSERT_EQ(is_bookmarked(ws.transaction(p), ws.bookmarks),
                      starred_by_scan(ws.transaction(p), ws));
    }
    EXPECT_GT(live, 0u);
    EXPECT_FALSE(ws.document.annotations.empty());

    // A session that comes with the counts its loader made, then grows by a live batch.
    CaptureSession next = generated_session(250);
    PreparedSession prepared = prepare_session(next);
    install_session(ws, std::move(next), FileSource{"next.pcap", 0}, std::move(prepared));
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(cached_quick_filter_counts(ctx, ws),
                  quick_filter_counts(ws.transaction_views(), ws.document.annotations.size()));
        ingest_live_batch(ws, next_urb_batch(ws, ++live));
    }
}

}  // namespace
}  // namespace korvane::trace::test
