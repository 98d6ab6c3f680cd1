// Temporaries whose writer is gone are removed; a writer's own, never.
#include "platform/temporary_lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace korvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCompanions[] = {"-journal", "-wal"};

class TemporaryLock : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("korvane-temporary-lock-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        for (const pid_t child : children_) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        fs::remove_all(dir_);
    }

    fs::path put(const std::string& name) {
        std::ofstream(dir_ / name) << "bytes";
        return dir_ / name;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir_))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // A process that locks `path` as its writer and then waits: killed at the
    // end of the test, or by the test itself.
    pid_t hold_in_child(const fs::path& path) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            const bool locked = fd >= 0 && lock_new_temporary(fd, path);
            const char answer = locked ? 'y' : 'n';
            (void)::write(ready[1], &answer, 1);
            ::pause();
            ::_exit(0);
        }
        children_.push_back(child);
        char answer = 0;
        EXPECT_EQ(::read(ready[0], &answer, 1), 1);
        EXPECT_EQ(answer, 'y');
        ::close(ready[0]);
        ::close(ready[1]);
        return child;
    }
    void kill_child(pid_t child) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        children_.erase(std::find(children_.begin(), children_.end(), child));
    }

    fs::path dir_;
    std::vector<pid_t> children_;
};

TEST_F(TemporaryLock, OnlyTheTemporariesOfWritersThatAreGoneAreRemoved) {
    const fs::path live = put(".save-AAAAAA.tmp");
    put(".save-AAAAAA.tmp-journal");
    const fs::path killed = put(".save-BBBBBB.tmp");
    put(".save-BBBBBB.tmp-journal");
    put(".save-BBBBBB.tmp-wal");
    put(".save-CCCCCC.tmp");                          // never locked: its writer predates the locks
    put(".save-DDDDDD.tmp-wal");                      // a companion whose temporary is gone
    put(".save-EEEEEE.tmp-other");                    // not a companion of this kind
    put(".save-short.tmp");                           // not six characters
    put(".save-AB_CDE.tmp");                          // not name characters
    put("keep.kvane");                                // the user's own file
    fs::create_directory(dir_ / ".save-FFFFFF.tmp");  // a folder of that name
    fs::create_symlink(dir_ / "keep.kvane", dir_ / ".save-GGGGGG.tmp");

    hold_in_child(live);
    kill_child(hold_in_child(killed));  // killed while it held its lock

    EXPECT_EQ(remove_stale_temporaries(dir_, ".save-", ".tmp", kCompanions), 5u);
    EXPECT_EQ(names(), (std::vector<std::string>{".save-AAAAAA.tmp", ".save-AAAAAA.tmp-journal",
                                                 ".save-AB_CDE.tmp", ".save-EEEEEE.tmp-other",
                                                 ".save-FFFFFF.tmp", ".save-GGGGGG.tmp",
                                                 ".save-short.tmp", "keep.kvane"}));
    EXPECT_EQ(remove_stale_temporaries(dir_, ".save-", ".tmp", kCompanions), 0u);
}

TEST_F(TemporaryLock, ATemporaryLockedInThisProcessIsKept) {
    const fs::path mine = dir_ / ".output-XYZ123.part";
    const int fd = ::open(mine.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(lock_new_temporary(fd, mine));
    const int kept_by_dup = ::dup(fd);
    ::close(fd);  // the duplicate still holds the lock
    EXPECT_EQ(remove_stale_temporaries(dir_, ".output-", ".part"), 0u);
    EXPECT_TRUE(fs::exists(mine));
    ::close(kept_by_dup);
    EXPECT_EQ(remove_stale_temporaries(dir_, ".output-", ".part"), 1u);
    EXPECT_FALSE(fs::exists(mine));
}

TEST_F(TemporaryLock, AFileSweptAwayBeforeItWasLockedIsNotTaken) {
    const fs::path fresh = dir_ / ".output-QQQQQQ.part";
    const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // A sweep between the creation and the lock.
    EXPECT_EQ(remove_stale_temporaries(dir_, ".output-", ".part"), 1u);
    EXPECT_FALSE(lock_new_temporary(fd, fresh));
    ::close(fd);
    // A new file under the same name is not the one this descriptor holds.
    const int other = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    const int stale = ::open(fresh.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(fs::remove(fresh));
    std::ofstream(fresh) << "another";
    EXPECT_FALSE(lock_new_temporary(other, fresh));
    ::close(other);
    ::close(stale);
}

}  // namespace
}  // namespace korvane
