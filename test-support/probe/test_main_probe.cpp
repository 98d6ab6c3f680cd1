// A GoogleTest binary on korvane_test_main whose tests pass, skip or fail as their names say;
// test_main_test.cpp runs it with filters and looks at its exit status.
#include <gtest/gtest.h>

TEST(Probe, Passes) {
    SUCCEED();
}

TEST(Probe, SkipsOnce) {
    GTEST_SKIP() << "probe skip";
}

TEST(Probe, SkipsAgain) {
    GTEST_SKIP() << "probe skip";
}

TEST(Probe, FailsThenSkips) {
    ADD_FAILURE() << "probe failure";
    GTEST_SKIP() << "probe skip";
}
