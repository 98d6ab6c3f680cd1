// The standard headers that most of our translation units include, precompiled once per build
// tree and reused by every library (cmake/Korvane.cmake, korvane_std_pch). Only the standard
// library belongs here: nothing of ours, so that no file sees a header it did not include itself.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>
