// Tests of the Windows tools run fake copies only: the fixture's folder of fake
// tools is the whole PATH and neither program-files folder is set.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "testsupport/fake_tool.hpp"

namespace korvane {

class FakeToolsTest : public ::testing::Test {
  protected:
    testing::FakeToolBin bin;
    testing::ScopedEnv path{"PATH", bin.dir().string()};
    testing::ScopedEnv program_files{"ProgramFiles", std::nullopt};
    testing::ScopedEnv program_files_x86{"ProgramFiles(x86)", std::nullopt};
};

}  // namespace korvane
