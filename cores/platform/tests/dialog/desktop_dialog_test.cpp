/*
 * Runs start_desktop_dialog against a scripted facility, so no real window opens. Answers are
 * pushed before the dialog starts and are used up in that order, one for each start; a dialog
 * started with none left stays pending until finish_waiting supplies one. The facility also
 * records each configuration it was asked to show and counts live dialogs and polls, which lets
 * the tests check both what was requested and what was released.
 */
#include "platform/dialog/desktop_dialog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/dialog/scripted_dialog.hpp"

namespace korvane {
namespace {

using Paths = std::vector<std::filesystem::path>;

// with_filter can fail, so it gives a result; value() is taken unchecked because this fixed label
// and extension are valid.
FileDialogSpec save_spec(std::string file_name) {
    auto request = with_filter(with_title({}, "Save Korvane Session"), "Korvane Session",
                               std::vector<std::string_view>{"kvane"});
    return {FileDialogSpec::Save{std::move(request).value(), std::move(file_name)}};
}

// No filter is added here, so the builders hand back a plain request and nothing needs unwrapping.
FileDialogSpec open_spec(std::filesystem::path folder) {
    return {FileDialogSpec::Open{with_directory(with_title({}, "Open"), folder)}};
}

TEST(DesktopDialog, ChoosingGivesOnePathAndCancellingAnEmptyList) {
    ScriptedDialogFacility facility;
    facility.push_answer(ScriptedDialogAnswer::chosen("/data/run.kvane"));
    facility.push_answer(ScriptedDialogAnswer::cancel());

    auto chosen =
        start_desktop_dialog(DialogParent{9, std::nullopt}, save_spec("run.kvane"), facility);
    ASSERT_TRUE(chosen.ok());
    EXPECT_EQ(chosen.value()->poll([] {}), (Poll<Paths>{Paths{"/data/run.kvane"}}));

    auto cancelled = start_desktop_dialog({}, save_spec("x.kvane"), facility);
    ASSERT_TRUE(cancelled.ok());
    // A cancel is a finished poll with an empty list, distinct from both PollPending and
    // PollFailed.
    EXPECT_EQ(cancelled.value()->poll([] {}), (Poll<Paths>{Paths{}}));

    // Both dialogs are recorded in start order, so index 0 is the save dialog with parent 9.
    const auto shown = facility.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].save);
    EXPECT_EQ(shown[0].config, (NativeDialogConfig{DialogParent{9, std::nullopt},
                                                   "Save Korvane Session",
                                                   std::nullopt,
                                                   "run.kvane",
                                                   {FileFilter{"Korvane Session", {"kvane"}}}}));
}

TEST(DesktopDialog, OpenDialogsCarryTheirFolderAndNoFileName) {
    ScriptedDialogFacility facility;
    facility.push_answer(ScriptedDialogAnswer::cancel());
    auto future = start_desktop_dialog({}, open_spec("/captures"), facility);
    ASSERT_TRUE(future.ok());
    // The future has not been polled: the configuration is already recorded at the start.
    const auto shown = facility.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].save);
    EXPECT_EQ(shown[0].config.folder, std::filesystem::path("/captures"));
    EXPECT_EQ(shown[0].config.file_name, std::nullopt);
}

TEST(DesktopDialog, FailuresAtStartAndAtPollAreReported) {
    ScriptedDialogFacility facility;
    facility.push_answer(ScriptedDialogAnswer::failure_at_start());
    facility.push_answer(ScriptedDialogAnswer::failure_at_poll());

    // The failed start uses up the first answer, which leaves the poll failure for the second
    // start.
    auto failed = start_desktop_dialog({}, save_spec("a.kvane"), facility);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "Could not open the native file chooser on this system.");

    auto future = start_desktop_dialog({}, save_spec("a.kvane"), facility);
    ASSERT_TRUE(future.ok());
    EXPECT_TRUE(std::holds_alternative<PollFailed>(future.value()->poll([] {})));
    // A dialog that failed still has to be dropped by its owner; after that neither attempt may
    // leave one alive.
    future.value().reset();
    EXPECT_EQ(facility.live_dialogs(), 0u);
}

TEST(DesktopDialog, AWaitingDialogWakesItsPollerFromTheDialogsThread) {
    ScriptedDialogFacility facility;
    auto future = start_desktop_dialog({}, open_spec("/x"), facility);
    ASSERT_TRUE(future.ok());
    std::atomic<int> wakes = 0;
    std::atomic<bool> woken_elsewhere = false;
    const auto ui_thread = std::this_thread::get_id();
    const Waker waker = [&] {
        ++wakes;
        // Runs on whichever thread calls the waker, so the comparison tells whether the wake came
        // from outside the test's own thread.
        woken_elsewhere = std::this_thread::get_id() != ui_thread;
    };
    EXPECT_TRUE(std::holds_alternative<PollPending>(future.value()->poll(waker)));
    EXPECT_TRUE(std::holds_alternative<PollPending>(future.value()->poll(waker)));
    // Polling a pending dialog must not call the waker itself, or a caller that polls on each wake
    // would spin.
    EXPECT_EQ(wakes, 0);

    // The join guarantees that the wake has happened before the counters are read.
    std::thread([&] { facility.finish_waiting(ScriptedDialogAnswer::chosen("/x/a.pcap")); }).join();
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(woken_elsewhere);
    EXPECT_EQ(future.value()->poll(waker), (Poll<Paths>{Paths{"/x/a.pcap"}}));
    // Two pending polls and the one that gave the path.
    EXPECT_EQ(facility.polls(), 3u);
}

TEST(DesktopDialog, DroppingAWaitingDialogReleasesIt) {
    ScriptedDialogFacility facility;
    auto future = start_desktop_dialog({}, open_spec("/x"), facility);
    ASSERT_TRUE(future.ok());
    EXPECT_TRUE(std::holds_alternative<PollPending>(future.value()->poll([] {})));
    EXPECT_EQ(facility.live_dialogs(), 1u);
    future.value().reset();
    EXPECT_EQ(facility.live_dialogs(), 0u);
    // With the dialog gone nothing is waiting, so the late answer is turned away with false.
    EXPECT_FALSE(facility.finish_waiting(ScriptedDialogAnswer::cancel()));
}

TEST(DesktopDialogDeathTest, PollingAfterTheValueStopsTheProgram) {
    ScriptedDialogFacility facility;
    facility.push_answer(ScriptedDialogAnswer::cancel());
    auto future = start_desktop_dialog({}, open_spec("/x"), facility);
    ASSERT_TRUE(future.ok());
    (void)future.value()->poll([] {});
    // The poll above took the cancel's value. EXPECT_DEATH runs this second one in a child
    // process, so the abort does not end the test run.
    EXPECT_DEATH((void)future.value()->poll([] {}), "polled after it ended");
}

}  // namespace
}  // namespace korvane
