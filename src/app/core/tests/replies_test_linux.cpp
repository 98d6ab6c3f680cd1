#include <gtest/gtest.h>

#include "app/core/replies.hpp"

namespace korvane::apptest {
namespace {

// A Linux file name is bytes: those that are no UTF-8 are shown replaced.
TEST(WrittenFileName, BytesThatAreNoUtf8AreShownReplaced) {
    EXPECT_EQ(written_file_display_name("dir/na\xffme.csv"), "na\xEF\xBF\xBDme.csv");
}

}  // namespace
}  // namespace korvane::apptest
