// The recent-session list: newest first, one entry per exact path, at most 8.
#include <gtest/gtest.h>

#include "domain/recent_sessions.hpp"

namespace korvane {
namespace {

// Keeps the order and drops titles and numbers, so a test can compare the sequence alone.
std::vector<std::string> paths(const AppSettings& s) {
    std::vector<std::string> out;
    for (const RecentSession& r : s.recent_sessions)
        out.push_back(r.path);
    return out;
}

// GCC 12 at -O3 reports an overlapping copy inside std::string's _M_replace inlined here
// (GCC bug 105329: a false -Wrestrict on strings built from literals); off for this function.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
// Entry i gets title "t<i>", path "p<i>" and the number i. The list's order is what counts as
// recency here: p0 stands at the front although its number is the smallest.
AppSettings with_paths(int count) {
    AppSettings s;
    for (int i = 0; i < count; ++i) {
        s.recent_sessions.push_back(RecentSession{"t" + std::to_string(i), "p" + std::to_string(i),
                                                  static_cast<std::uint64_t>(i)});
    }
    return s;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The known entry is replaced as a whole, taking the new title and 99, and the others close the
// gap in their old order.
TEST(RecentSessions, MovesAKnownPathToTheFront) {
    AppSettings s = with_paths(5);
    remember_recent_session(s, "new title", "p2", 99);
    EXPECT_EQ(paths(s), (std::vector<std::string>{"p2", "p0", "p1", "p3", "p4"}));
    EXPECT_EQ(s.recent_sessions[0], (RecentSession{"new title", "p2", 99}));
}

TEST(RecentSessions, CapsAtEightAndComparesPathsExactly) {
    AppSettings s = with_paths(8);
    // A ninth path pushes out the last entry, p7, which leaves p6 at the back.
    remember_recent_session(s, "x", "p8", 1);
    EXPECT_EQ(s.recent_sessions.size(), 8u);
    EXPECT_EQ(s.recent_sessions.front().path, "p8");
    EXPECT_EQ(s.recent_sessions.back().path, "p6");

    // Paths that differ only in letter case stay two entries.
    AppSettings c;
    remember_recent_session(c, "a", "C:\\A.pcap", 1);
    remember_recent_session(c, "b", "c:\\a.pcap", 2);
    EXPECT_EQ(paths(c), (std::vector<std::string>{"c:\\a.pcap", "C:\\A.pcap"}));
}

// A list already over the limit is cut in one call: p7, p8 and p9 all go.
TEST(RecentSessions, OverlongListKeepsTheNewEntryAndSevenOld) {
    AppSettings s = with_paths(10);
    remember_recent_session(s, "n", "fresh", 5);
    EXPECT_EQ(paths(s),
              (std::vector<std::string>{"fresh", "p0", "p1", "p2", "p3", "p4", "p5", "p6"}));
}

TEST(RecentSessions, Clear) {
    AppSettings s = with_paths(3);
    clear_recent_sessions(s);
    EXPECT_TRUE(s.recent_sessions.empty());
    // Clearing an already empty list must leave it empty.
    clear_recent_sessions(s);
    EXPECT_TRUE(s.recent_sessions.empty());
}

}  // namespace
}  // namespace korvane
