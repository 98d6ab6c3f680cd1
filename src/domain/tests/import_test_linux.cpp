// Imports of what only a Linux system makes easy to make: FIFOs, device nodes, sparse files
// and an address-space limit in a forked child.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "domain/import.hpp"
#include "testsupport/paths.hpp"
#include "testsupport/sanitizers.hpp"

namespace korvane {
namespace {

class ImportFileKindTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = testing::make_temp_dir("korvane-import-kind"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string import_error(const std::filesystem::path& path) {
        auto result = import_capture_file(path);
        if (result) return "(imported)";
        return format_backend_error(result.error());
    }

    std::filesystem::path dir_;
};

TEST_F(ImportFileKindTest, RefusesWhatIsNotARegularFile) {
    EXPECT_EQ(import_error(dir_ / "missing.pcap"), "PCAP read failed: No such file or directory");
    EXPECT_EQ(import_error(dir_), "PCAP read failed: the path is a folder, not a regular file");
    const auto fifo = dir_ / "pipe.pcap";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Would block for ever if the importer opened and read the FIFO.
    EXPECT_EQ(import_error(fifo), "PCAP read failed: the path is a FIFO, not a regular file");
    EXPECT_EQ(import_error("/dev/null"),
              "PCAP read failed: the path is a device, not a regular file");
}

TEST_F(ImportFileKindTest, RefusesFilesTooLargeToHold) {
    const auto path = dir_ / "huge.pcap";
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Sparse: no disk space is used.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxCaptureFileBytes + 1)), 0);
    ::close(fd);
    EXPECT_EQ(import_error(path), "PCAP read failed: the file is too large to import (" +
                                      std::to_string(kMaxCaptureFileBytes + 1) +
                                      " bytes; at most " + std::to_string(kMaxCaptureFileBytes) +
                                      " bytes can be loaded)");
}

// A large file that is no capture is refused by its first bytes: it is never
// read whole, so an address space far smaller than the file is enough.
TEST_F(ImportFileKindTest, LargeFileThatIsNoCaptureIsRefusedBeforeItIsRead) {
#if KORVANE_ADDRESS_SANITIZER
    GTEST_SKIP() << "the address-space limit leaves the sanitizer no room";
#else
    const auto path = dir_ / "large.pcap";
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "\x01\x02\x03\x04", 4), 4);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(3ull << 30)), 0);  // sparse
    ::close(fd);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{1ull << 30, 1ull << 30};
        ::setrlimit(RLIMIT_AS, &limit);
        auto result = import_capture_file(path);
        const bool refused = !result && format_backend_error(result.error()) ==
                                            "PCAP read failed: unsupported pcap magic";
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
}  // namespace korvane
