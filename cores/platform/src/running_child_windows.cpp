#include "platform/running_child.hpp"

namespace korvane {

// The Windows build starts no long-running child yet: spawning reports it, and nothing else
// is reached without a child.
namespace {
constexpr const char* kNoChildText = "long-running child processes are not available here yet";
}  // namespace

std::string format_child_exit(const ChildExit& exit) {
    if (const auto* code = std::get_if<ChildExit::Code>(&exit.how)) {
        return "exit status: " + std::to_string(code->value);
    }
    return "signal: " + std::to_string(std::get<ChildExit::Signal>(exit.how).number);
}

void ChildGroupSlot::end_group() {}
void ChildGroupSlot::set(pid_t group) {
    std::lock_guard lock(mutex_);
    group_ = group;
}
void ChildGroupSlot::clear() {
    std::lock_guard lock(mutex_);
    group_ = 0;
}

Result<RunningChild, std::string> RunningChild::spawn(const std::filesystem::path&,
                                                      const std::vector<std::string>&,
                                                      std::shared_ptr<ChildGroupSlot>) {
    return make_error(std::string(kNoChildText));
}

RunningChild::RunningChild(RunningChild&& other) noexcept
    : slot_(std::move(other.slot_)),
      pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      error_fd_(std::exchange(other.error_fd_, -1)),
      reaped_(std::exchange(other.reaped_, true)) {}

RunningChild& RunningChild::operator=(RunningChild&& other) noexcept {
    if (this != &other) {
        slot_ = std::move(other.slot_);
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
        error_fd_ = std::exchange(other.error_fd_, -1);
        reaped_ = std::exchange(other.reaped_, true);
    }
    return *this;
}

RunningChild::~RunningChild() = default;
void RunningChild::release() {}
void RunningChild::end_group_before_reaping() {}

Result<ChildExit, std::string> RunningChild::wait_exit() {
    return make_error(std::string(kNoChildText));
}

std::string RunningChild::read_error_output(std::size_t) {
    return {};
}

void RunningChild::kill_and_wait() {}

}  // namespace korvane
