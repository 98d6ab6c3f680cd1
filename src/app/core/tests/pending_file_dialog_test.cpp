/*
 * Runs the open, poll and routing steps of a file dialog against a scripted facility whose answers
 * the tests choose. A typical test queues an answer, opens a dialog into the shared slot, polls
 * the slot and compares the whole intake with the expected one. The slot ties the steps together:
 * a started dialog fills it, a chosen, cancelled or failed result empties it, and while it is full
 * a further open is turned away. An answer has to be queued before the open that uses it; without
 * one the dialog stays pending until finish_waiting supplies it.
 */
#include "app/core/pending_file_dialog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/dialog/scripted_dialog.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using K = FileDialogKind;
using State = DialogIntake::State;

// Members are destroyed in reverse order, so slot_ lets go of its dialog while facility_ still
// exists. Keep facility_ declared before slot_.
class PendingDialog : public ::testing::Test {
  protected:
    // The context is built from the members at the call, so a test changes the folder by assigning
    // source_ before it opens.
    OpenedFileDialog open(K kind) {
        return open_file_dialog(
            slot_, kind, FileDialogContext{source_, title_, parent_}, [this] { ++wakes_; },
            facility_);
    }

    ScriptedDialogFacility facility_;
    FileDialogSlot slot_;
    std::optional<fs::path> source_ = fs::path("/data/caps/run.kvane");
    std::string title_ = "Probe #1";
    DialogParent parent_{0x3400001, 0x1234};
    // Atomic because the waker can run on the thread that finishes the dialog, while the test
    // thread reads the count.
    std::atomic<int> wakes_ = 0;
};

TEST_F(PendingDialog, EachKindRoutesItsChosenPath) {
    struct Case {
        K kind;
        DialogRoute route;
    };
    const fs::path p = "/out/chosen";
    // Row order matters: the checks after the loop index the shown dialogs, so row 0 has to stay
    // OpenCapture and row 9 ExportMarkdown. The two open kinds share a step and a label and differ
    // just in the flag, true for the reference.
    const Case cases[] = {
        {K::OpenCapture, {DialogStep::OpenCapture, p, false, std::nullopt, "Loading USB capture…"}},
        {K::OpenReference,
         {DialogStep::OpenCapture, p, true, std::nullopt, "Loading USB capture…"}},
        {K::SaveSession,
         {DialogStep::SaveSession, p, false, std::nullopt, "Saving .kvane session…"}},
        {K::ExportPcapng,
         {DialogStep::ExportSession, p, false, ExportKind::Pcapng, "Exporting .pcapng…"}},
        {K::ExportCsv, {DialogStep::ExportSession, p, false, ExportKind::Csv, "Exporting .csv…"}},
        {K::ExportJson,
         {DialogStep::ExportSession, p, false, ExportKind::Json, "Exporting .json…"}},
        {K::ExportText,
         {DialogStep::ExportSession, p, false, ExportKind::PlainText, "Exporting .txt…"}},
        {K::ExportHtml,
         {DialogStep::ExportSession, p, false, ExportKind::Html, "Exporting .html…"}},
        {K::ExportPdf, {DialogStep::ExportSession, p, false, ExportKind::Pdf, "Exporting .pdf…"}},
        {K::ExportMarkdown,
         {DialogStep::ExportSession, p, false, ExportKind::Markdown, "Exporting .md…"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        facility_.push_answer(ScriptedDialogAnswer::chosen(p));
        EXPECT_EQ(open(c.kind).outcome, OpenedFileDialog::Outcome::Started);
        ASSERT_TRUE(slot_.has_value());
        EXPECT_EQ(slot_->kind, c.kind);
        EXPECT_EQ(poll_file_dialog(slot_), (DialogIntake{State::Chosen, std::nullopt, c.route}));
        // A slot left full here would make the next row's open answer AlreadyPending.
        EXPECT_FALSE(slot_.has_value());
    }
    EXPECT_EQ(facility_.live_dialogs(), 0u);

    // Every dialog was the kind's, parented to the window, in the source's folder.
    const auto shown = facility_.shown();
    ASSERT_EQ(shown.size(), 10u);
    EXPECT_EQ(shown[0].config.title, "Open USB Capture");
    EXPECT_EQ(shown[0].config.file_name, std::nullopt);
    EXPECT_TRUE(shown[9].save);
    // The title "Probe #1" becomes "Probe--1": the blank and the # turn into one hyphen each, then
    // the suffix is added.
    EXPECT_EQ(shown[9].config.file_name, "Probe--1-summary.md");
    for (const auto& s : shown) {
        EXPECT_EQ(s.config.parent, parent_);
        EXPECT_EQ(s.config.folder, fs::path("/data/caps"));
    }
}

TEST_F(PendingDialog, ASecondOpenWhileOneIsPendingIsIgnored) {
    EXPECT_EQ(open(K::OpenCapture).outcome, OpenedFileDialog::Outcome::Started);
    // No answer was queued, so the poll finds nothing yet and leaves the dialog in the slot.
    EXPECT_EQ(poll_file_dialog(slot_).state, State::Pending);
    EXPECT_EQ(open(K::SaveSession),
              (OpenedFileDialog{OpenedFileDialog::Outcome::AlreadyPending, std::nullopt}));
    EXPECT_EQ(facility_.shown().size(), 1u);
    EXPECT_EQ(slot_->kind, K::OpenCapture);
    EXPECT_EQ(poll_file_dialog(slot_).state, State::Pending);

    // The dialog closes on its own thread, which wakes the window through the slot's waker.
    std::thread([&] { facility_.finish_waiting(ScriptedDialogAnswer::chosen("/a.pcap")); }).join();
    // The join comes first, so the count is final: one finished dialog gives one wake, and the
    // polls before it gave none.
    EXPECT_EQ(wakes_, 1);
    const DialogIntake intake = poll_file_dialog(slot_);
    EXPECT_EQ(intake.state, State::Chosen);
    EXPECT_EQ(intake.route->path, fs::path("/a.pcap"));
    EXPECT_EQ(intake.route->step, DialogStep::OpenCapture);

    facility_.push_answer(ScriptedDialogAnswer::cancel());
    EXPECT_EQ(open(K::SaveSession).outcome, OpenedFileDialog::Outcome::Started);
    EXPECT_EQ(facility_.shown().size(), 2u);
}

TEST_F(PendingDialog, FailuresShowTheirNoticeEmptyTheSlotAndTheNextOpenWorks) {
    // A failure at the start is reported by the open itself, and the slot stays empty. A failure
    // at the poll, tested next, lets the open succeed and shows up in the intake.
    facility_.push_answer(ScriptedDialogAnswer::failure_at_start());
    EXPECT_EQ(open(K::ExportPdf), (OpenedFileDialog{OpenedFileDialog::Outcome::Unavailable,
                                                    DialogNotice{"notice.dialog_unavailable_title",
                                                                 "notice.dialog_start_failed"}}));
    EXPECT_FALSE(slot_.has_value());

    facility_.push_answer(ScriptedDialogAnswer::failure_at_poll());
    EXPECT_EQ(open(K::ExportPdf).outcome, OpenedFileDialog::Outcome::Started);
    EXPECT_EQ(poll_file_dialog(slot_),
              (DialogIntake{State::Failed,
                            DialogNotice{"notice.dialog_unavailable_title", "notice.dialog_closed"},
                            std::nullopt}));
    EXPECT_FALSE(slot_.has_value());
    EXPECT_EQ(facility_.live_dialogs(), 0u);  // the failed future was released

    facility_.push_answer(ScriptedDialogAnswer::chosen("/r.pdf"));
    EXPECT_EQ(open(K::ExportPdf).outcome, OpenedFileDialog::Outcome::Started);
    EXPECT_EQ(poll_file_dialog(slot_).route->export_kind, ExportKind::Pdf);
}

TEST_F(PendingDialog, CancelChangesNothingButTheSlot) {
    facility_.push_answer(ScriptedDialogAnswer::cancel());
    EXPECT_EQ(open(K::SaveSession).outcome, OpenedFileDialog::Outcome::Started);
    EXPECT_EQ(poll_file_dialog(slot_),
              (DialogIntake{State::Cancelled, std::nullopt, std::nullopt}));
    EXPECT_FALSE(slot_.has_value());
    EXPECT_EQ(poll_file_dialog(slot_), DialogIntake{});  // an empty slot: nothing
}

TEST_F(PendingDialog, NoSourcePathOpensWithoutAFolder) {
    source_ = std::nullopt;
    (void)open(K::OpenCapture);
    // Without this reset the second open would be ignored and one dialog shown instead of two.
    slot_.reset();  // dropping the slot releases the dialog
    // A bare file name has an empty parent path, which has to become no folder rather than an
    // empty one.
    source_ = fs::path("run.kvane");
    (void)open(K::OpenCapture);
    const auto shown = facility_.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].config.folder, std::nullopt);
    EXPECT_EQ(shown[1].config.folder, std::nullopt);
    slot_.reset();
    EXPECT_EQ(facility_.live_dialogs(), 0u);
}

TEST(DialogRouting, OnlyTheFirstPathCounts) {
    const DialogIntake intake =
        route_dialog_result(K::ExportCsv, std::vector<fs::path>{"/a.csv", "/b.csv"});
    EXPECT_EQ(intake.route->path, fs::path("/a.csv"));
    EXPECT_EQ(intake.route->busy_label, "Exporting .csv…");
}

}  // namespace
}  // namespace korvane
