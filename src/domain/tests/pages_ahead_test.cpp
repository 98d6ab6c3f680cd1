// Faulting a list's pages in ahead of it must never change what the list holds:
// not while it is filled, not when it outgrows its room, not when its unused
// room is handed back and later filled after all.
#include "pages_ahead.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace korvane::detail {
namespace {

std::uint64_t value_at(std::size_t i) {
    return i * 0x9E3779B97F4A7C15ull;
}

// Room of 64 MiB, well above the size a helper follows.
constexpr std::size_t kRoom = (64u << 20) / sizeof(std::uint64_t);

bool holds_values(const std::vector<std::uint64_t>& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] != value_at(i)) return false;
    }
    return true;
}

TEST(PagesAhead, ListsKeepTheirValues) {
    struct Case {
        const char* name;
        std::size_t reserved;  // elements of room
        std::size_t filled;    // elements appended while followed
    };
    const Case cases[] = {
        {"filled to its room", kRoom, kRoom},
        {"filled to a part of its room", kRoom, kRoom / 3},
        {"outgrows its room (reallocated)", kRoom / 2, kRoom},
        {"too small to follow", 1000, 1000},
        {"nothing appended", kRoom, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::uint64_t> list;
        list.reserve(c.reserved);
        {
            PagesAhead ahead(list);
            for (std::size_t i = 0; i < c.filled; ++i) {
                list.push_back(value_at(i));
                ahead.advance(list);
            }
        }
        EXPECT_EQ(list.size(), c.filled) << c.name;
        EXPECT_TRUE(holds_values(list)) << c.name;
    }
}

TEST(PagesAhead, RoomHandedBackCanStillBeFilled) {
    std::vector<std::uint64_t> list;
    list.reserve(kRoom);
    {
        PagesAhead ahead(list);
        for (std::size_t i = 0; i < kRoom / 4; ++i) {
            list.push_back(value_at(i));
            ahead.advance(list);
        }
    }
    release_unused_room(list);
    ASSERT_TRUE(holds_values(list));
    const auto* room = list.data();
    for (std::size_t i = list.size(); i < kRoom; ++i)
        list.push_back(value_at(i));
    EXPECT_EQ(list.data(), room);  // the same room, not a new one
    EXPECT_TRUE(holds_values(list));
    // An empty list and a full one have nothing to hand back.
    release_unused_room(list);
    EXPECT_TRUE(holds_values(list));
    std::vector<std::uint64_t> empty;
    release_unused_room(empty);
}

}  // namespace
}  // namespace korvane::detail
