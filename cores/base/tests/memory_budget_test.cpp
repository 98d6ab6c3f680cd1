// The memory budget an import or a load checks its estimate against.
#include "base/memory_budget.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace korvane {
namespace {

// The need is rounded up and the available memory down, in units of a million bytes: 2'000'000'001
// becomes 2001 and 1'999'999'999 becomes 1999. A shortage of two bytes therefore still shows as
// two different numbers. A need equal to what is available is no shortfall.
TEST(MemoryBudget, ShortfallNamesTheNeedAndWhatIsAvailable) {
    EXPECT_EQ(memory_shortfall(1'000'000, 1'000'000, "x"), std::nullopt);
    EXPECT_EQ(memory_shortfall(0, 0, "x"), std::nullopt);
    EXPECT_EQ(memory_shortfall(2'000'000'001, 1'999'999'999, "2000000 records"),
              "about 2001 MB needed for 2000000 records, 1999 MB available");
    EXPECT_EQ(memory_shortfall(1, 0, "a file of 1 bytes"),
              "about 1 MB needed for a file of 1 bytes, 0 MB available");
}

TEST(MemoryBudget, TheSystemTellsWhatIsAvailable) {
#if defined(__linux__)
    // The real figure varies by machine, so only its presence and sign are checked, and the calls
    // below use needs at the two extremes.
    const auto available = available_memory_bytes();
    ASSERT_TRUE(available.has_value());
    EXPECT_GT(*available, 0u);
    // Nothing could need more than every byte there is.
    EXPECT_TRUE(memory_shortfall(~std::uint64_t{0}, "everything").has_value());
    EXPECT_FALSE(memory_shortfall(0, "nothing").has_value());
#endif
}

// A fake /proc/self/cgroup and /sys/fs/cgroup tree.
class CgroupTree : public ::testing::Test {
  protected:
    // The process id and test name keep tests running at the same time out of each other's trees.
    // Leftovers under the same name are removed first.
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("korvane-cgroup-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        // The cgroup file itself is not created here, so a test that writes none sees it as
        // absent.
        std::filesystem::create_directories(root_ / "sys");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // Takes a path below root_ and creates its parent directories. An existing file is replaced,
    // which lets a test tighten a limit halfway through.
    void write(const std::filesystem::path& relative, const std::string& text) {
        const auto path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // room() reads it.
        std::ofstream(path) << text;
    }
    // Gives the bytes left under the tightest limit, or nullopt when no limit is found.
    std::optional<std::uint64_t> room() {
        return cgroup_memory_room(root_ / "cgroup", root_ / "sys");
    }

    std::filesystem::path root_;
};

TEST_F(CgroupTree, VersionOneMemoryControllerLimitsTheRoom) {
    // The hybrid layout: v1 controllers beside an unconfined unified hierarchy.
    write("cgroup", "4:memory:/jobs/import\n1:cpu,cpuacct:/\n0::/\n");
    // Version 1 has no word for "unlimited"; it reports the largest signed 64-bit value rounded
    // down to a 4096-byte page.
    write("sys/memory/memory.limit_in_bytes", "9223372036854771712\n");  // no limit
    write("sys/memory/jobs/memory.limit_in_bytes", "9223372036854771712\n");
    write("sys/memory/jobs/import/memory.limit_in_bytes", "1000000000\n");
    write("sys/memory/jobs/import/memory.usage_in_bytes", "300000000\n");
    // 1'000'000'000 minus 300'000'000 in use; the unlimited groups above do not count.
    EXPECT_EQ(room(), 700'000'000u);

    // A parent's tighter limit binds the group inside it.
    write("sys/memory/jobs/memory.limit_in_bytes", "500000000\n");
    write("sys/memory/jobs/memory.usage_in_bytes", "450000000\n");
    // The parent leaves 500'000'000 - 450'000'000 = 50'000'000, less than the 700'000'000 of the
    // group itself.
    EXPECT_EQ(room(), 50'000'000u);
}

// The room is the limit minus the usage, where inactive file pages are first taken off the usage:
// 800 - (700 - 500) = 600. Both subtractions stop at zero, so a usage of 150 under a limit of 100
// leaves 0, and a cache of 900 over a usage of 100 leaves the whole 800.
TEST_F(CgroupTree, EachHierarchyAndItsAbsence) {
    // In version 1 the total_ count wins over the group's own: 1'000'000'000 - (958'000'000 -
    // 950'000'000) = 992'000'000, whereas the own count of 1000 would leave only about 42'000'000.
    // Without a total the own count is used: 1000 - (900 - 600) = 700.
    struct Case {
        const char* label;
        const char* cgroup;
        // Paths below root_ with their contents.
        std::vector<std::pair<const char*, const char*>> files;
        // The expected result: nullopt means that no limit applies, 0 that a limit is used up.
        std::optional<std::uint64_t> room;
    } cases[] = {
        {"v2 group with a limit",
         "0::/user/app\n",
         {{"sys/user/app/memory.max", "800\n"}, {"sys/user/app/memory.current", "300\n"}},
         500},
        {"v2 parent's limit",
         "0::/user/app\n",
         {{"sys/user/app/memory.max", "max\n"},
          {"sys/user/memory.max", "400\n"},
          {"sys/user/memory.current", "100\n"}},
         300},
        {"v2 without limits",
         "0::/user/app\n",
         {{"sys/user/app/memory.max", "max\n"}},
         std::nullopt},
        {"v1 controller among others",
         "3:cpu,memory,pids:/box\n",
         {{"sys/memory/box/memory.limit_in_bytes", "100\n"},
          {"sys/memory/box/memory.usage_in_bytes", "150\n"}},
         0},
        // A group namespace: the group's own limits sit at the mount's root.
        {"v1 group seen as the root",
         "4:memory:/host/path\n",
         {{"sys/memory/memory.limit_in_bytes", "2000\n"},
          {"sys/memory/memory.usage_in_bytes", "500\n"}},
         1500},
        {"both hierarchies: the smaller room",
         "4:memory:/a\n0::/b\n",
         {{"sys/memory/a/memory.limit_in_bytes", "900\n"},
          {"sys/b/memory.max", "700\n"},
          {"sys/b/memory.current", "0\n"}},
         700},
        {"no cgroup file", "", {}, std::nullopt},
        // Inactive file pages are page cache the kernel reclaims before it stops anything.
        {"v1 group full of inactive page cache",
         "4:memory:/box\n",
         {{"sys/memory/box/memory.limit_in_bytes", "1000000000\n"},
          {"sys/memory/box/memory.usage_in_bytes", "958000000\n"},
          {"sys/memory/box/memory.stat",
           "cache 958000000\ninactive_file 1000\ntotal_cache 958000000\n"
           "total_inactive_file 950000000\n"}},
         992'000'000},
        {"v1 stat with only the group's own count",
         "4:memory:/box\n",
         {{"sys/memory/box/memory.limit_in_bytes", "1000\n"},
          {"sys/memory/box/memory.usage_in_bytes", "900\n"},
          {"sys/memory/box/memory.stat", "active_file 5\ninactive_file 600\n"}},
         700},
        {"v2 group with inactive file pages",
         "0::/user/app\n",
         {{"sys/user/app/memory.max", "800\n"},
          {"sys/user/app/memory.current", "700\n"},
          {"sys/user/app/memory.stat", "anon 100\nfile 600\nactive_file 100\ninactive_file 500\n"}},
         600},
        {"cache above the usage leaves the whole limit",
         "0::/g\n",
         {{"sys/g/memory.max", "800\n"},
          {"sys/g/memory.current", "100\n"},
          {"sys/g/memory.stat", "inactive_file 900\n"}},
         800},
        {"a stat without a number counts no cache",
         "0::/g\n",
         {{"sys/g/memory.max", "800\n"},
          {"sys/g/memory.current", "300\n"},
          {"sys/g/memory.stat", "inactive_file lots\ninactive_filex 100\n"}},
         500},
    };
    // The last case also guards the key match: inactive_filex must not be read as inactive_file,
    // which would give 600 instead of 800 - 300 = 500.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Several cases use the same group paths, so a memory.stat left by one would change the
        // result of the next.
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "sys");
        // An empty text stands for a missing file, not for an empty one.
        if (*c.cgroup != '\0') write("cgroup", c.cgroup);
        for (const auto& [file, text] : c.files)
            write(file, text);
        EXPECT_EQ(room(), c.room);
    }
}

}  // namespace
}  // namespace korvane
