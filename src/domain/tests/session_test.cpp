/*
 * Checks the plain constructors of the session model and the test for an active capture, without
 * any JSON. A new session must be idle, carry the given start time and hold nothing else, and an
 * adapter must keep its arguments as passed.
 */
#include "domain/session.hpp"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(NewCaptureSession, IdleAndEmpty) {
    const SessionDocument d = new_capture_session("ready", "2026-01-01T00:00:00.000Z");
    EXPECT_EQ(d.session_id, "ready");
    EXPECT_EQ(d.state, (CaptureState{CaptureStatus::Idle, "2026-01-01T00:00:00.000Z", {}, {}}));
    EXPECT_FALSE(d.request);
    EXPECT_FALSE(d.adapter);
    EXPECT_TRUE(d.devices.empty() && d.descriptors.empty() && d.decoded_events.empty() &&
                d.diagnostics.empty() && d.timeline.empty() && d.annotations.empty());
    EXPECT_EQ(d.statistics, TransferStatistics{});
    EXPECT_EQ(d.statistics.throughput_bps, 0.0);
    EXPECT_EQ(d.filters, PacketFilter{});
    EXPECT_FALSE(d.filters.direction);
    EXPECT_FALSE(d.filters.transfer_type);
    EXPECT_TRUE(d.metadata.empty());
}

TEST(NewWindowsAdapter, KeepsEmptyDetail) {
    const CaptureAdapter a =
        new_windows_adapter("windows-usbpcap", "USBPcap", AdapterStatus::MissingDependency, "");
    EXPECT_EQ(a.id, "windows-usbpcap");
    EXPECT_EQ(a.platform, CapturePlatform::Windows);
    EXPECT_EQ(a.label, "USBPcap");
    EXPECT_EQ(a.status, AdapterStatus::MissingDependency);
    EXPECT_EQ(a.detail, "");
}

TEST(CaptureStatus, ActiveWhileStartingRunningOrPaused) {
    // Relies on the numeric order of CaptureStatus: 1 to 3 are active, 0 and 4 to 6 are not.
    // Reordering the values, or adding one past 6, means changing these bounds.
    for (int s = 0; s <= 6; ++s) {
        EXPECT_EQ(is_capture_active(static_cast<CaptureStatus>(s)), s >= 1 && s <= 3) << s;
    }
}

}  // namespace
}  // namespace korvane
