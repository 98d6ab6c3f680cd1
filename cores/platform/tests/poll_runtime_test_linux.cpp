/*
 * Waits on two pipes and checks which index is answered: none once the deadline passes, then the
 * pipe with a byte, then the one whose writer closed. The steps share the pipes, so their order
 * matters.
 */
#include "platform/poll_runtime.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(PollRuntime, AnswersTheReadyDescriptorOrNoneAtTheDeadline) {
    auto runtime = PollRuntime::create();
    ASSERT_TRUE(runtime.ok()) << runtime.error();
    int a[2], b[2];
    ASSERT_EQ(::pipe2(a, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(b, O_CLOEXEC), 0);
    const Waitable fds[] = {Waitable{a[0]}, Waitable{b[0]}};

    const auto start = MonotonicClock::now();
    auto none = runtime->wait_ready(fds, start + std::chrono::milliseconds(30));
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    EXPECT_GE(MonotonicClock::now(), start + std::chrono::milliseconds(30));

    ASSERT_EQ(::write(b[1], "x", 1), 1);
    auto ready = runtime->wait_ready(fds, MonotonicClock::now() + std::chrono::seconds(10));
    ASSERT_TRUE(ready.ok());
    // 9 is no valid index here, so an empty answer cannot pass for a match.
    EXPECT_EQ(ready->value_or(9), 1u);

    ::close(a[1]);  // a hang-up counts as ready
    // The byte in `b` was never read, so both descriptors are ready and the lower index is
    // answered.
    auto hung_up = runtime->wait_ready(fds, MonotonicClock::now() + std::chrono::seconds(10));
    ASSERT_TRUE(hung_up.ok());
    EXPECT_EQ(hung_up->value_or(9), 0u);

    for (int fd : {a[0], b[0], b[1]})
        ::close(fd);
}

}  // namespace
}  // namespace korvane
