/*
 * Draws 64 ids, checks the text form of each and that no two are equal.
 */
#include "base/uuid.hpp"

#include <regex>
#include <set>

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(RandomUuid, IsAVersionFourUuidInLowerCaseHyphenatedForm) {
    // The fixed 4 is the version digit; 8 to b carry the variant bits 10.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string id = random_uuid_v4();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace korvane
