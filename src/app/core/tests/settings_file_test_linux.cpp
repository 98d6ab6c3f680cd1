/*
 * Checks where the settings path leads when XDG_DATA_HOME is unset, and then when HOME is missing
 * too.
 */
#include "app/core/settings_file.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"

namespace korvane::apptest {
namespace {

class SettingsFileLinuxTest : public AppTest {};

TEST_F(SettingsFileLinuxTest, SettingsFolderFallsBackToHomeThenTheCurrentFolder) {
    {
        testing::ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
        EXPECT_EQ(resolve_settings_path().file,
                  home / ".local/share/ostrel-software/korvane/settings.json");
        // The first override is still in scope, so both variables are now unset and the path
        // becomes relative.
        testing::ScopedEnv no_home("HOME", std::nullopt);
        EXPECT_EQ(resolve_settings_path().file,
                  fs::path("./ostrel-software/korvane/settings.json"));
    }
}

}  // namespace
}  // namespace korvane::apptest
