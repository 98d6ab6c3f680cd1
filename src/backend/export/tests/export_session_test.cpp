#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "domain/examples.hpp"
#include "export/export.hpp"
#include "fixtures.hpp"
#include "platform/staged_file.hpp"
#include "storage/session_store.hpp"
#include "testsupport/sha256.hpp"

namespace korvane {
namespace {

using exports_test::folder_entries;
using exports_test::read_text;
using exports_test::TempFolder;
using exports_test::write_text;

// The JSON export of varied_json_session as the whole text built in memory gave it.
constexpr std::string_view kVariedJsonDigest =
    "68f90798e80c8ba719822750cccfd02ed830aa7769b521161874bca2d4dbead0";

std::string text_of(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string message_of(const Status<BackendError>& result) {
    return result.ok() ? std::string("ok") : format_backend_error(result.error());
}

class FailingSeam : public AtomicWriteSeam {
  public:
    int write_error = 0;
    int sync_error = 0;
    WriteOutcome write(StagedHandle handle, std::span<const std::uint8_t> bytes) const override {
        if (write_error) return {0, write_error};
        return AtomicWriteSeam::write(handle, bytes);
    }
    int sync(StagedHandle handle) const override {
        return sync_error ? sync_error : AtomicWriteSeam::sync(handle);
    }
};

TEST(ExportSession, EachKindWritesItsWritersBytes) {
    const CaptureSession session = build_lab_session(LabCapture::HidKeyboardJitter);
    TempFolder dir;
    const std::string markdown = "# Capture summary\n\n- one\n";
    struct Case {
        ExportKind kind;
        const char* name;
        std::string expected;
    };
    const Case cases[] = {
        {ExportKind::Pcapng, "a.pcapng", text_of(build_pcapng_export(session))},
        {ExportKind::Csv, "a.csv", build_csv_export(session)},
        {ExportKind::Html, "a.html", build_html_report(session)},
        {ExportKind::PlainText, "a.txt", build_text_report(session)},
        {ExportKind::Json, "a.json", build_json_export(session)},
        {ExportKind::Markdown, "a.md", markdown},
    };
    for (const Case& c : cases) {
        const auto target = (dir / c.name).string();
        ASSERT_EQ(message_of(export_session(target, c.kind, session, markdown)), "ok") << c.name;
        EXPECT_EQ(read_text(target), c.expected) << c.name;
    }
    ASSERT_EQ(message_of(export_session((dir / "a.pdf").string(), ExportKind::Pdf, session, "")),
              "ok");
    EXPECT_TRUE(read_text(dir / "a.pdf").starts_with("%PDF-1.5"));
    EXPECT_EQ(folder_entries(dir.path()),
              (std::vector<std::string>{"a.csv", "a.html", "a.json", "a.md", "a.pcapng", "a.pdf",
                                        "a.txt"}));
}

TEST(ExportSession, TargetIsUsedAsGivenAndMissingFoldersAreCreated) {
    const CaptureSession session = build_lab_session(LabCapture::CdcAtModem);
    TempFolder dir;
    const auto target = dir / "deep" / "er" / "report";  // no extension added
    ASSERT_EQ(message_of(export_session(target.string(), ExportKind::Csv, session, "")), "ok");
    EXPECT_EQ(read_text(target), build_csv_export(session));
    EXPECT_EQ(folder_entries(dir / "deep" / "er"), std::vector<std::string>{"report"});

    write_text(dir / "file", "in the way");
    const auto blocked =
        export_session((dir / "file" / "x.csv").string(), ExportKind::Csv, session, "");
    EXPECT_EQ(message_of(blocked), system_error_text(ENOTDIR));
}

// Enough rows and transactions for several pieces, with payloads of every
// padding and one larger than a piece: submissions and their completions (some
// failed), URB ids and times of other forms that leave rows unpaired, and
// summaries that need quoting.
CaptureSession many_piece_session() {
    CaptureSession session = exports_test::empty_session();
    constexpr std::int64_t kStartUs = 1'795'860'900'000'000;
    for (std::size_t i = 0; i < 20'000; ++i) {
        exports_test::RowSpec spec;
        spec.id = "packet-" + std::to_string(i + 1);
        spec.urb_id = i % 7 == 0 ? "not hex" : std::to_string(1000 + i / 2);
        spec.timestamp =
            i % 11 == 0 ? "later" : time_text(kStartUs + 125 * static_cast<std::int64_t>(i));
        if (i % 2 == 1) {
            spec.event_type = "callback";
            spec.status = i % 4 == 1 ? -32 : 0;
        }
        spec.payload.assign(i == 12'345 ? (std::size_t{3} << 20) + 1 : i % 13, 0);
        for (std::size_t b = 0; b < spec.payload.size(); ++b)
            spec.payload[b] = static_cast<std::uint8_t>(i + b);
        exports_test::add_row(session, spec);
    }
    exports_test::pair_rows(session);
    for (std::size_t i = 0; i < session.transactions.size(); ++i) {
        session.transactions.set_label(
            i, i % 5 == 0 ? "VEND" : "BULK",
            (i % 5 == 0 ? "=HID, \"x\" " : "summary ") + std::to_string(i));
    }
    return session;
}

// Fails every write after the first `allowed`.
class FailingLaterSeam : public AtomicWriteSeam {
  public:
    mutable int allowed = 1;
    WriteOutcome write(StagedHandle handle, std::span<const std::uint8_t> bytes) const override {
        if (allowed-- <= 0) return {0, ENOSPC};
        return AtomicWriteSeam::write(handle, bytes);
    }
};

TEST(ExportSession, LargeExportsWrittenInPiecesKeepTheWritersBytes) {
    const CaptureSession session = many_piece_session();
    TempFolder dir;
    const auto pcapng = (dir / "a.pcapng").string();
    const auto csv = (dir / "a.csv").string();
    ASSERT_EQ(message_of(export_session(pcapng, ExportKind::Pcapng, session, "")), "ok");
    ASSERT_EQ(message_of(export_session(csv, ExportKind::Csv, session, "")), "ok");
    EXPECT_TRUE(read_text(pcapng) == text_of(build_pcapng_export(session)));
    EXPECT_TRUE(read_text(csv) == build_csv_export(session));

    // A write that fails after some pieces leaves the old file and no other.
    for (const ExportKind kind : {ExportKind::Pcapng, ExportKind::Csv}) {
        const auto& target = kind == ExportKind::Pcapng ? pcapng : csv;
        write_text(target, "old");
        FailingLaterSeam seam;
        EXPECT_EQ(message_of(export_session(target, kind, session, "", seam)),
                  "Write export bytes failed: " + file_error_text(ENOSPC));
        EXPECT_LT(seam.allowed, 0);
        EXPECT_TRUE(read_text(target) == "old");
    }
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"a.csv", "a.pcapng"}));

    // A sink that stops the export ends it there.
    int pieces = 0;
    EXPECT_FALSE(
        write_pcapng_export(session, [&](std::span<const std::uint8_t>) { return ++pieces < 2; }));
    EXPECT_EQ(pieces, 2);
}

// The pieces session with the rest of what a JSON export holds: a lab capture's
// document (devices, descriptors, decoded events, findings, timeline,
// annotations), a title and id to escape, and rows whose ids are of other forms
// or repeated, which sort as texts.
CaptureSession varied_json_session() {
    CaptureSession session = many_piece_session();
    const CaptureSession lab = build_lab_session(LabCapture::HidKeyboardJitter);
    const std::string id = session.document.session_id;
    session.document = lab.document;
    session.document.session_id = id + "-\"quoted\"\\\x01";
    session.title = "Caf\xc3\xa9 \xe2\x80\xae \t capture";
    for (const char* other :
         {"zeta", "packet-7", "alpha", "packet-", "\xc3\xa9t\xc3\xa9", "zeta"}) {
        exports_test::RowSpec spec;
        spec.id = other;
        spec.payload = {0xde, 0xad, static_cast<std::uint8_t>(other[0])};
        exports_test::add_row(session, spec);
    }
    return session;
}

// The JSON export of a varied session keeps the bytes it had when it was built
// whole in memory, whether it is built whole or written to its file in pieces.
TEST(ExportSession, TheJsonExportKeepsItsBytesWrittenInPieces) {
    const CaptureSession session = varied_json_session();
    const std::string whole = build_json_export(session);
    EXPECT_EQ(testing::sha256_hex(whole), kVariedJsonDigest);
    TempFolder dir;
    const auto target = (dir / "a.json").string();
    ASSERT_EQ(message_of(export_session(target, ExportKind::Json, session, "")), "ok");
    EXPECT_TRUE(read_text(target) == whole);

    // A write that fails after some pieces leaves the old file and no other.
    write_text(target, "old");
    FailingLaterSeam seam;
    EXPECT_EQ(message_of(export_session(target, ExportKind::Json, session, "", seam)),
              "Write export bytes failed: " + file_error_text(ENOSPC));
    EXPECT_TRUE(read_text(target) == "old");
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"a.json"});
}

// The first flush of the file fails; later ones (the commit's) succeed.
class FirstSyncFailsSeam : public AtomicWriteSeam {
  public:
    mutable std::atomic<int> syncs = 0;
    int sync(StagedHandle handle) const override {
        return syncs++ == 0 ? EIO : AtomicWriteSeam::sync(handle);
    }
};

// A large export is flushed to the disk while it is written: the bytes stay the
// writer's, and a failure of one of those flushes fails the commit, though the
// commit's own flush succeeds, leaving the old file.
TEST(ExportSession, FlushesWhileWritingKeepTheBytesAndTheirFailures) {
    CaptureSession session = exports_test::empty_session();
    for (std::size_t i = 0; i < 6000; ++i) {
        exports_test::RowSpec spec;
        spec.id = "packet-" + std::to_string(i + 1);
        spec.payload.assign(i == 0 ? std::size_t{17} << 20 : i % 9, static_cast<std::uint8_t>(i));
        exports_test::add_row(session, spec);
    }
    TempFolder dir;
    const auto target = (dir / "big.pcapng").string();
    ASSERT_EQ(message_of(export_session(target, ExportKind::Pcapng, session, "")), "ok");
    EXPECT_TRUE(read_text(target) == text_of(build_pcapng_export(session)));

    write_text(target, "old");
    FirstSyncFailsSeam failing_flush;
    EXPECT_EQ(message_of(export_session(target, ExportKind::Pcapng, session, "", failing_flush)),
              "Commit export file failed: " + file_error_text(EIO));
    EXPECT_EQ(failing_flush.syncs, 1);
    // A write failing while a flush may be under way.
    FailingLaterSeam failing_write;
    EXPECT_EQ(message_of(export_session(target, ExportKind::Pcapng, session, "", failing_write)),
              "Write export bytes failed: " + file_error_text(ENOSPC));
    EXPECT_EQ(read_text(target), "old");
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"big.pcapng"});
}

TEST(ExportSession, ReplacesAnExistingFileOnlyWhenTheCommitSucceeds) {
    const CaptureSession session = build_lab_session(LabCapture::MscScsiSense);
    TempFolder dir;
    const auto target = (dir / "out.html").string();
    write_text(target, "old report");

    FailingSeam seam;
    seam.write_error = ENOSPC;
    EXPECT_EQ(message_of(export_session(target, ExportKind::Html, session, "", seam)),
              "Write export bytes failed: " + file_error_text(ENOSPC));
    EXPECT_EQ(read_text(target), "old report");
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"out.html"});

    seam.write_error = 0;
    seam.sync_error = EIO;
    EXPECT_EQ(message_of(export_session(target, ExportKind::Html, session, "", seam)),
              "Commit export file failed: " + file_error_text(EIO));
    EXPECT_EQ(read_text(target), "old report");
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"out.html"});

    ASSERT_EQ(message_of(export_session(target, ExportKind::Html, session, "")), "ok");
    EXPECT_EQ(read_text(target), build_html_report(session));

    // An empty Markdown text replaces the target with an empty file.
    ASSERT_EQ(message_of(export_session(target, ExportKind::Markdown, session, "")), "ok");
    EXPECT_EQ(read_text(target), "");
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"out.html"});
}

TEST(ExportSession, StageFailuresAndUnbuiltContentLeaveTheTargetAlone) {
    CaptureSession session = build_lab_session(LabCapture::Stm32EnumGolden);
    TempFolder dir;
    std::filesystem::create_directory(dir / "folder");
    EXPECT_EQ(message_of(export_session((dir / "folder").string(), ExportKind::Csv, session, "")),
              "Stage export file failed: is a directory");
    write_text(dir / "locked.txt", "keep");
    std::filesystem::permissions(dir / "locked.txt", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::group_read |
                                                         std::filesystem::perms::others_read);
    EXPECT_EQ(message_of(export_session((dir / "locked.txt").string(), ExportKind::PlainText,
                                        session, "")),
              "Stage export file failed: permission denied");
    EXPECT_EQ(read_text(dir / "locked.txt"), "keep");

    // A PDF whose content cannot be rendered writes nothing.
    write_text(dir / "r.pdf", "old pdf");
    session.title = "unused";
    session.document.session_id = "\xF0\x9F\x98\x80";
    EXPECT_EQ(message_of(export_session((dir / "r.pdf").string(), ExportKind::Pdf, session, "")),
              "report font does not contain U+1F600");
    EXPECT_EQ(read_text(dir / "r.pdf"), "old pdf");
    EXPECT_EQ(folder_entries(dir.path()),
              (std::vector<std::string>{"folder", "locked.txt", "r.pdf"}));
}

// The folders a failed export made are gone again; those that were there stay.
TEST(ExportSession, AFailedExportLeavesNoFolderItMade) {
    const CaptureSession session = build_lab_session(LabCapture::CdcAtModem);
    TempFolder dir;
    std::filesystem::create_directory(dir / "was-there");
    const struct {
        std::string target;
        ExportKind kind;
    } cases[] = {
        {(dir / "newdir").string() + "/", ExportKind::Csv},
        {(dir / "newdir").string() + "/", ExportKind::SessionFile},
        {(dir / "a" / "b").string() + "/", ExportKind::Json},
        {(dir / "was-there" / "new").string() + "/", ExportKind::Markdown},
        {(dir / "a" / "b" / "..").string(), ExportKind::Html},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_FALSE(export_session(c.target, c.kind, session, "# md").ok());
        EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"was-there"});
        EXPECT_TRUE(folder_entries(dir / "was-there").empty());
    }
    // A failure at the write takes its new folders away too.
    FailingSeam seam;
    seam.write_error = ENOSPC;
    EXPECT_EQ(message_of(export_session((dir / "x" / "y" / "out.csv").string(), ExportKind::Csv,
                                        session, "", seam)),
              "Write export bytes failed: " + file_error_text(ENOSPC));
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"was-there"});
}

TEST(ExportSession, SessionFileKindGoesThroughTheSessionStore) {
    const CaptureSession session = build_lab_session(LabCapture::CdcAtModem);
    TempFolder dir;
    const auto target = (dir / "nested" / "s.kvane").string();
    ASSERT_EQ(message_of(export_session(target, ExportKind::SessionFile, session, "ignored")),
              "ok");
    auto loaded = open_session_file(target);
    ASSERT_TRUE(loaded.ok()) << format_backend_error(loaded.error());
    EXPECT_EQ(loaded->document.session_id, session.document.session_id);
    EXPECT_EQ(loaded->transfers.size(), session.transfers.size());
    EXPECT_EQ(loaded->transactions.size(), session.transactions.size());
    EXPECT_EQ(folder_entries(dir / "nested"), std::vector<std::string>{"s.kvane"});

    EXPECT_EQ(
        message_of(export_session((dir / "x").string(), static_cast<ExportKind>(8), session, "")),
        "Unknown export kind 8");
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"nested"});
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// An export cancelled while it is written (pcapng and CSV at their first block of records,
// JSON at its first mebibyte, the session file at its first row), or before it began (every
// kind), fails with the cancelled error and leaves the earlier file byte for byte and nothing
// else in its folder.
TEST(ExportCancel, LeavesThePreviousFileAndNoTemporary) {
    const CaptureSession session = build_lab_session(LabCapture::HidKeyboardJitter);
    TempFolder dir;
    struct Case {
        ExportKind kind;
        const char* name;
        bool notes;  // notes progress as it writes
    };
    const Case cases[] = {
        {ExportKind::Pcapng, "a.pcapng", true},  {ExportKind::Csv, "a.csv", true},
        {ExportKind::Json, "a.json", true},      {ExportKind::SessionFile, "a.kvane", true},
        {ExportKind::Html, "a.html", false},     {ExportKind::Pdf, "a.pdf", false},
        {ExportKind::PlainText, "a.txt", false}, {ExportKind::Markdown, "a.md", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = dir / c.name;
        write_text(target, "the earlier file\n");
        for (const bool before_start : {true, false}) {
            if (!before_start && !c.notes) continue;
            const CancelFlag flag = make_cancel_flag();
            if (before_start) flag->store(true);
            int reports = 0;
            WorkMonitor cancelling(flag, [&](const WorkProgress& p) {
                ++reports;
                EXPECT_EQ(p.stage, c.kind == ExportKind::SessionFile ? WorkStage::Saving
                                                                     : WorkStage::Exporting);
                flag->store(true);
            });
            const auto written = export_session(target.string(), c.kind, session, "# md\n",
                                                system_atomic_write_seam(), &cancelling);
            EXPECT_EQ(message_of(written), "cancelled");
            EXPECT_EQ(reports, before_start ? 0 : 1);
            EXPECT_EQ(read_text(target), "the earlier file\n");
            EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{c.name});
        }
        std::filesystem::remove(target);
    }

    // Not cancelled: the records written are noted up to their end.
    std::vector<WorkProgress> seen;
    WorkMonitor watching(make_cancel_flag(), [&](const WorkProgress& p) { seen.push_back(p); });
    ASSERT_EQ(message_of(export_session((dir / "b.csv").string(), ExportKind::Csv, session, "",
                                        system_atomic_write_seam(), &watching)),
              "ok");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), (WorkProgress{WorkStage::Exporting, session.transactions.size(),
                                         session.transactions.size()}));
    EXPECT_EQ(read_text(dir / "b.csv"), build_csv_export(session));
}

}  // namespace
}  // namespace korvane
