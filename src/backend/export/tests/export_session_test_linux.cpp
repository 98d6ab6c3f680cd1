#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "domain/examples.hpp"
#include "export/export.hpp"
#include "fixtures.hpp"

namespace korvane {
namespace {

using exports_test::folder_entries;
using exports_test::read_text;
using exports_test::write_text;

std::string message_of_export(const Status<BackendError>& result) {
    return result.ok() ? std::string("ok") : format_backend_error(result.error());
}

// Every kind, the session file's too, refuses what it may not replace and leaves it
// as it was: a read-only file (also behind a link) and a FIFO.
TEST(ExportSession, EveryKindRefusesAReadOnlyTargetOrANode) {
    const CaptureSession session = build_lab_session(LabCapture::CdcAtModem);
    exports_test::TempFolder dir;
    write_text(dir / "locked", "keep");
    ::chmod((dir / "locked").c_str(), 0444);
    ::symlink((dir / "locked").c_str(), (dir / "locked-link").c_str());
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (std::uint8_t k = 0; k <= 7; ++k) {
        const auto kind = static_cast<ExportKind>(k);
        // The session file has its own save procedure, and no stage.
        const std::string prefix =
            kind == ExportKind::SessionFile ? "" : "Stage export file failed: ";
        const struct {
            const char* name;
            std::string message;
        } cases[] = {
            {"locked", prefix + "permission denied"},
            {"locked-link", prefix + "permission denied"},
            {"fifo", prefix + "not a regular file"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(k) + " " + c.name);
            EXPECT_EQ(
                message_of_export(export_session((dir / c.name).string(), kind, session, "# md")),
                c.message);
        }
    }
    EXPECT_EQ(read_text(dir / "locked"), "keep");
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(folder_entries(dir.path()),
              (std::vector<std::string>{"fifo", "locked", "locked-link"}));
}

}  // namespace
}  // namespace korvane
