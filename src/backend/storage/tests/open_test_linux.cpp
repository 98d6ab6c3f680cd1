// Session files that only a Linux system makes easy to make: a FIFO and a device node are
// refused before SQLite opens them (its open of a FIFO would wait for a writer for good).
#include <sys/stat.h>

#include "store_fixture.hpp"

namespace korvane {
namespace {

using testing::error_text;

class OpenSpecialFile : public testing::StoreTest {};

TEST_F(OpenSpecialFile, RefusesFifosAndDevices) {
    ASSERT_EQ(::mkfifo(file("pipe.kvane").c_str(), 0600), 0);
    EXPECT_EQ(error_text(open_session_file(file("pipe.kvane").string())),
              "the path is a FIFO, not a regular file");
    EXPECT_EQ(error_text(open_session_file("/dev/null")),
              "the path is a device, not a regular file");
}

}  // namespace
}  // namespace korvane
