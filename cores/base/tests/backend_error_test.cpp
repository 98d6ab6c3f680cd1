/*
 * Checks how backend errors are worded: a plain message stands alone, while io, sqlite and json
 * errors get a prefix naming their kind.
 */
#include "base/backend_error.hpp"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(BackendErrorText, Prefixes) {
    EXPECT_EQ(format_backend_error(BackendError::message("No USB records found in capture file.")),
              "No USB records found in capture file.");
    // The code 13 does not show when a message is given.
    EXPECT_EQ(format_backend_error(BackendError::io(13, "access denied")),
              "io error: access denied");
    EXPECT_EQ(format_backend_error(BackendError::sqlite(1, "no such table")),
              "sqlite error: no such table");
    EXPECT_EQ(format_backend_error(BackendError::json("expected value at line 1 column 1")),
              "json error: expected value at line 1 column 1");
    // Without a message the wording comes from the code; 2 is ENOENT.
    EXPECT_EQ(format_backend_error(BackendError::io(2)), "io error: No such file or directory");
}

}  // namespace
}  // namespace korvane
