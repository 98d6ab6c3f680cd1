// The dragged and dropped file lists of X11 drags: text/uri-list read as GLFW reads drops.
#include <gtest/gtest.h>

#include "runtime/x11_window.hpp"

namespace quarn::x11 {
namespace {

TEST(UriList, FileUrisDecodedLikeGlfwDrops) {
    using V = std::vector<std::string>;
    EXPECT_EQ(parse_uri_list("file:///tmp/a%20b.pcap\r\n"), (V{"/tmp/a b.pcap"}));
    // Host names are dropped, comments and blank lines skipped, other lines kept as they are.
    EXPECT_EQ(parse_uri_list("# from the file manager\r\nfile://host/srv/x.pcapng\r\n\r\n"
                             "file:///a\nhttps://example.org/c%41"),
              (V{"/srv/x.pcapng", "/a", "https://example.org/cA"}));
    // Multi-byte characters arrive percent-encoded; broken escapes stay as they are.
    EXPECT_EQ(parse_uri_list("file:///tmp/%E6%8A%93%E5%8C%85.pcap"), (V{"/tmp/抓包.pcap"}));
    EXPECT_EQ(parse_uri_list("file:///tmp/100%.pcap\r\nfile:///tmp/%zz%4"),
              (V{"/tmp/100%.pcap", "/tmp/%zz%4"}));
    // A file URI without a path names nothing.
    EXPECT_EQ(parse_uri_list("file://host-only\r\n"), V{});
    EXPECT_EQ(parse_uri_list(""), V{});
}

}  // namespace
}  // namespace quarn::x11
