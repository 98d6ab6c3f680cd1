// The main of every GoogleTest binary of the tree. GoogleTest's own main exits 0 when every
// test it ran skipped itself, or when it ran none, so a window test whose captures folder is
// missing would count as passed while it checked nothing. This one exits 77 then, which CTest
// reports as skipped (SKIP_RETURN_CODE 77); a run with any passed test keeps GoogleTest's
// status, and a failure stays a failure.
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    if (status != 0 || GTEST_FLAG_GET(list_tests)) return status;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    if (unit.successful_test_count() > 0) return status;
    std::printf("SKIPPED: none of the %d tests run passed; %d skipped themselves\n",
                unit.test_to_run_count(), unit.skipped_test_count());
    return 77;
}
