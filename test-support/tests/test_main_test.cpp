// The exit status of a GoogleTest binary on korvane_test_main, which CTest turns into passed,
// skipped (77) or failed: a run in which no test passed is a skip, never a pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/programs.hpp"

namespace korvane::testing {
namespace {

TEST(TestMain, ARunWithoutAPassedTestIsReportedAsASkip) {
    struct Case {
        std::string filter;
        int status;
    };
    const std::vector<Case> cases = {
        {"Probe.Passes", 0},
        {"Probe.SkipsOnce", 77},
        {"Probe.Skips*", 77},              // every test of the run skipped
        {"Probe.Passes:Probe.Skips*", 0},  // one passed beside the skipped ones
        {"Probe.NoSuchTest", 77},          // nothing ran
        {"Probe.FailsThenSkips", 1},       // a failure stays a failure
        {"Probe.Skips*:Probe.FailsThenSkips", 1},
    };
    for (const Case& c : cases) {
        const ToolResult run = run_program(KORVANE_TEST_MAIN_PROBE, {"--gtest_filter=" + c.filter});
        EXPECT_EQ(run.status, c.status) << c.filter << "\n" << run.output;
    }
}

TEST(TestMain, ListingTheTestsIsNoSkip) {
    const ToolResult run = run_program(KORVANE_TEST_MAIN_PROBE, {"--gtest_list_tests"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("SkipsAgain"), std::string::npos);
}

}  // namespace
}  // namespace korvane::testing
