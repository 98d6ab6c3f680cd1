#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "domain/examples.hpp"
#include "export/export.hpp"
#include "fixtures.hpp"
#include "storage/session_store.hpp"

namespace korvane {
namespace {

using exports_test::folder_entries;
using exports_test::read_text;
using exports_test::TempFolder;
using exports_test::write_text;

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
    WriteOutcome write(int fd, std::span<const std::uint8_t> bytes) const override {
        if (write_error) return {0, write_error};
        return AtomicWriteSeam::write(fd, bytes);
    }
    int sync(int fd) const override { return sync_error ? sync_error : AtomicWriteSeam::sync(fd); }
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

TEST(ExportSession, ReplacesAnExistingFileOnlyWhenTheCommitSucceeds) {
    const CaptureSession session = build_lab_session(LabCapture::MscScsiSense);
    TempFolder dir;
    const auto target = (dir / "out.html").string();
    write_text(target, "old report");

    FailingSeam seam;
    seam.write_error = ENOSPC;
    EXPECT_EQ(message_of(export_session(target, ExportKind::Html, session, "", seam)),
              "Write export bytes failed: No space left on device");
    EXPECT_EQ(read_text(target), "old report");
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"out.html"});

    seam.write_error = 0;
    seam.sync_error = EIO;
    EXPECT_EQ(message_of(export_session(target, ExportKind::Html, session, "", seam)),
              "Commit export file failed: Input/output error");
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
    ::chmod((dir / "locked.txt").c_str(), 0444);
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
