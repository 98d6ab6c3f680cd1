#include "base/work_progress.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace korvane {
namespace {

// A monitor passes on its first note, every change of stage and the end of a stage, and
// nothing else within the interval; a note after it passes again.
TEST(WorkMonitor, ReportsAtMostEveryIntervalPerStage) {
    std::vector<WorkProgress> seen;
    WorkMonitor monitor(make_cancel_flag(), [&](const WorkProgress& p) { seen.push_back(p); });
    EXPECT_TRUE(monitor.note(WorkStage::Reading, 0, 100));
    EXPECT_TRUE(monitor.note(WorkStage::Reading, 10, 100));   // within the interval
    EXPECT_TRUE(monitor.note(WorkStage::Reading, 100, 100));  // the stage's end
    // Before the report the interval is counted from, so the wait below is at least as long.
    const auto last = std::chrono::steady_clock::now();
    EXPECT_TRUE(monitor.note(WorkStage::Decoding, 0, 50));  // a new stage
    EXPECT_TRUE(monitor.note(WorkStage::Decoding, 5, 50));
    // The same note again until it passes: not before the interval is over.
    while (seen.size() < 4 && std::chrono::steady_clock::now() - last < std::chrono::seconds(30))
        EXPECT_TRUE(monitor.note(WorkStage::Decoding, 20, 50));
    EXPECT_GE(std::chrono::steady_clock::now() - last, kProgressInterval);
    const std::vector<WorkProgress> expected = {{WorkStage::Reading, 0, 100},
                                                {WorkStage::Reading, 100, 100},
                                                {WorkStage::Decoding, 0, 50},
                                                {WorkStage::Decoding, 20, 50}};
    EXPECT_EQ(seen, expected);
}

// The flag stops the work at its next note, also one set by the report itself, and a
// monitor without a flag or a report never stops anything.
TEST(WorkMonitor, TheFlagStopsTheWorkAtItsNextNote) {
    const CancelFlag flag = make_cancel_flag();
    int reports = 0;
    WorkMonitor monitor(flag, [&](const WorkProgress&) { ++reports; });
    EXPECT_TRUE(monitor.note(WorkStage::Saving, 0, 10));
    flag->store(true);
    EXPECT_TRUE(monitor.cancelled());
    EXPECT_FALSE(monitor.note(WorkStage::Saving, 10, 10));
    EXPECT_EQ(reports, 1);  // a cancelled work reports nothing more

    const CancelFlag second = make_cancel_flag();
    WorkMonitor stops_itself(second, [&](const WorkProgress&) { second->store(true); });
    EXPECT_FALSE(stops_itself.note(WorkStage::Exporting, 0, 1));

    WorkMonitor none;
    EXPECT_TRUE(none.note(WorkStage::Loading, 1, 2));
    EXPECT_FALSE(none.cancelled());
    EXPECT_TRUE(note_progress(nullptr, WorkStage::Loading, 1, 2));
    EXPECT_FALSE(work_cancelled(nullptr));
    EXPECT_EQ(format_backend_error(work_cancelled_error()), "cancelled");
}

}  // namespace
}  // namespace korvane
