// What the worker's tests share: the reply of one kind, and a dispatch fixture with a folder
// of files.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <variant>

#include "app/core/worker.hpp"
#include "app_fixture.hpp"

namespace korvane::apptest {

template <typename T>
inline const T& as(const WorkerReply& reply) {
    static const T none{};
    if (!std::holds_alternative<T>(reply)) {
        ADD_FAILURE() << "reply of kind " << reply.index();
        return none;
    }
    return std::get<T>(reply);
}

template <typename T>
inline const T& as(const std::optional<WorkerReply>& reply) {
    static const T none{};
    if (!reply) {
        ADD_FAILURE() << "no reply";
        return none;
    }
    return as<T>(*reply);
}

class DispatchTest : public AppTest {
  protected:
    fs::path dir = home / "files";
    void SetUp() override { fs::create_directories(dir); }
    WorkerReply open(const fs::path& path) {
        return dispatch_worker_request(request::OpenCapture{path, 7, 3, false});
    }
};

}  // namespace korvane::apptest
