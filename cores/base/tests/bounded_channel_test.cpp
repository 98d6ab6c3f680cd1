/*
 * Tests the bounded channel from both ends: order and capacity, closing from either side, and
 * waking a thread that waits. A channel closes for the receiver once its last sender is gone, and
 * for senders as soon as the receiver is gone.
 */
#include "base/bounded_channel.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace korvane {
namespace {

TEST(BoundedChannel, KeepsOrderAndRefusesBeyondCapacityWithoutWaiting) {
    auto [tx, rx] = make_bounded_channel<int>(3);
    EXPECT_EQ(tx.try_send(1), TrySendStatus::Sent);
    EXPECT_TRUE(tx.send(2));
    EXPECT_EQ(tx.try_send(3), TrySendStatus::Sent);
    EXPECT_EQ(tx.try_send(4), TrySendStatus::Full);
    // The refused 4 was not queued, so it is missing from the values received below.
    EXPECT_EQ(rx.queued(), 3u);

    EXPECT_EQ(rx.try_recv().value, 1);
    // Taking 1 freed a slot, and 5 goes in behind 2 and 3.
    EXPECT_EQ(tx.try_send(5), TrySendStatus::Sent);
    EXPECT_EQ(rx.recv(), 2);
    EXPECT_EQ(rx.recv(), 3);
    EXPECT_EQ(rx.recv(), 5);
    const auto empty = rx.try_recv();
    EXPECT_EQ(empty.status, TryRecvStatus::Empty);
    EXPECT_FALSE(empty.value);
}

TEST(BoundedChannel, ReceiverDrainsQueuedValuesBeforeReportingClosure) {
    auto [tx, rx] = make_bounded_channel<int>(4);
    // A copied sender is a sender in its own right, so the channel stays open until both are gone.
    auto second = tx;
    ASSERT_TRUE(tx.send(7));
    ASSERT_TRUE(second.send(8));
    { auto gone = std::move(tx); }
    // One sender is left: the queue drains, then the channel is only empty.
    EXPECT_EQ(rx.try_recv().value, 7);
    EXPECT_EQ(rx.try_recv().value, 8);
    EXPECT_EQ(rx.try_recv().status, TryRecvStatus::Empty);

    ASSERT_TRUE(second.send(9));
    { auto gone = std::move(second); }
    EXPECT_EQ(rx.try_recv().value, 9);
    // Disconnected appears only after the queued 9 was taken; before that, closure must not hide a
    // value.
    EXPECT_EQ(rx.try_recv().status, TryRecvStatus::Disconnected);
    EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(BoundedChannel, BlockingReceiveWakesWhenTheLastSenderLeaves) {
    auto [tx, rx] = make_bounded_channel<int>(1);
    // The thread owns the only sender, which is destroyed when the thread ends. Were tx kept in
    // the test body, the third recv would wait for ever.
    std::thread sender([tx = std::move(tx)]() mutable {
        tx.send(1);
        tx.send(2);  // waits until the first is taken
    });
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(rx.recv(), 2);
    EXPECT_EQ(rx.recv(), std::nullopt);
    sender.join();
}

TEST(BoundedChannel, DroppingTheReceiverFailsSendsAndFreesQueuedValues) {
    auto [tx, rx] = make_bounded_channel<std::shared_ptr<int>>(1);
    auto value = std::make_shared<int>(5);
    ASSERT_TRUE(tx.send(value));
    // One reference is held here and one by the queue.
    EXPECT_EQ(value.use_count(), 2);

    // A sender blocked on the full channel wakes up when the receiver goes (or,
    // when it comes later, fails at once: the outcome is the same).
    auto& sender = tx;
    // The lambda captures a plain reference because a structured binding such as tx cannot be
    // captured by reference before C++20.
    std::thread blocked([&sender] { EXPECT_FALSE(sender.send(std::make_shared<int>(6))); });
    { auto gone = std::move(rx); }
    // Returns only if the blocked send gave up; a missed wake-up would hang the test here.
    blocked.join();
    // The queued copy is destroyed along with the receiver, although a sender still exists.
    EXPECT_EQ(value.use_count(), 1);
    EXPECT_FALSE(tx.receiver_alive());
    EXPECT_EQ(tx.try_send(value), TrySendStatus::Disconnected);
    EXPECT_FALSE(tx.send(value));
}

TEST(BoundedChannel, EndsOfNoChannelAreDisconnected) {
    ChannelSender<int> tx;
    ChannelReceiver<int> rx;
    EXPECT_EQ(tx.try_send(1), TrySendStatus::Disconnected);
    EXPECT_FALSE(tx.send(1));
    EXPECT_EQ(rx.try_recv().status, TryRecvStatus::Disconnected);
    EXPECT_EQ(rx.recv(), std::nullopt);
}

}  // namespace
}  // namespace korvane
