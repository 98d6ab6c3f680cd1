#include "platform/capture_pipe.hpp"

#include <utility>

namespace korvane {

// The Windows build makes no capture pipe yet: creating one reports it.
PipeConnection::PipeConnection(PipeConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

PipeConnection& PipeConnection::operator=(PipeConnection&& other) noexcept {
    if (this != &other) fd_ = std::exchange(other.fd_, -1);
    return *this;
}

PipeConnection::~PipeConnection() = default;

Result<std::optional<std::size_t>, std::string> PipeConnection::read_some(std::span<std::uint8_t>) {
    return make_error(std::string("the capture pipe is not available here yet"));
}

std::vector<std::string> CapturePipeServer::default_parent_folders() {
    return {};
}

Result<CapturePipeServer, std::string> CapturePipeServer::create(std::string_view,
                                                                 const std::vector<std::string>&) {
    return make_error(std::string("the capture pipe is not available here yet"));
}

CapturePipeServer::CapturePipeServer(CapturePipeServer&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      folder_(std::move(other.folder_)),
      path_(std::move(other.path_)) {}

CapturePipeServer& CapturePipeServer::operator=(CapturePipeServer&& other) noexcept {
    if (this != &other) {
        fd_ = std::exchange(other.fd_, -1);
        folder_ = std::move(other.folder_);
        path_ = std::move(other.path_);
    }
    return *this;
}

CapturePipeServer::~CapturePipeServer() = default;
void CapturePipeServer::close_and_remove() {}

Result<std::optional<PipeConnection>, std::string> CapturePipeServer::accept_client() {
    return std::optional<PipeConnection>{};
}

}  // namespace korvane
