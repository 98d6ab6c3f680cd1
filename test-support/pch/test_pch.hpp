// The headers that nearly every test batch includes, precompiled once per build tree and reused by
// every test target (cmake/Korvane.cmake, korvane_test_build_options). Only the standard library
// and GoogleTest belong here: nothing of ours, so that no test sees a header it did not include
// itself.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>
