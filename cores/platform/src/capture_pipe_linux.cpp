#include "platform/capture_pipe.hpp"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "errno_text.hpp"

namespace korvane {

// ---- connection -----------------------------------------------------------------

PipeConnection::PipeConnection(PipeConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

PipeConnection& PipeConnection::operator=(PipeConnection&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

PipeConnection::~PipeConnection() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::optional<std::size_t>, std::string> PipeConnection::read_some(
    std::span<std::uint8_t> buffer) {
    while (true) {
        const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (got >= 0) return std::optional<std::size_t>(static_cast<std::size_t>(got));
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<std::size_t>();
        return make_error(detail::errno_text(errno));
    }
}

// ---- server ---------------------------------------------------------------------

namespace {

constexpr std::string_view kFolderTemplate = "/korvane-XXXXXX";

}  // namespace

std::vector<std::string> CapturePipeServer::default_parent_folders() {
    std::vector<std::string> parents;
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = ::getenv(name);
        if (value != nullptr && value[0] == '/') parents.emplace_back(value);
    }
    parents.emplace_back("/tmp");
    return parents;
}

Result<CapturePipeServer, std::string> CapturePipeServer::create(
    std::string_view name, const std::vector<std::string>& parents) {
    if (name.empty() || name.find('/') != std::string_view::npos) {
        return make_error(detail::errno_text(EINVAL));
    }
    // The first parent whose socket path fits in sun_path.
    const std::string* parent = nullptr;
    for (const std::string& candidate : parents) {
        std::string_view base = candidate;
        while (base.size() > 1 && base.back() == '/')
            base.remove_suffix(1);
        if (base.size() + kFolderTemplate.size() + 1 + name.size() <= kMaxSocketPathBytes) {
            parent = &candidate;
            break;
        }
    }
    if (parent == nullptr) return make_error(detail::errno_text(ENAMETOOLONG));

    std::string base = *parent;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base == "/") base.clear();
    std::string folder = base + std::string(kFolderTemplate);
    if (::mkdtemp(folder.data()) == nullptr) return make_error(detail::errno_text(errno));

    CapturePipeServer server;
    server.folder_ = folder;
    server.path_ = folder + "/" + std::string(name);

    server.fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (server.fd_ < 0) return make_error(detail::errno_text(errno));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, server.path_.data(), server.path_.size());
    if (::bind(server.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server.fd_, 4) != 0) {
        return make_error(detail::errno_text(errno));
    }
    return server;
}

CapturePipeServer::CapturePipeServer(CapturePipeServer&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      folder_(std::exchange(other.folder_, {})),
      path_(std::exchange(other.path_, {})) {}

CapturePipeServer& CapturePipeServer::operator=(CapturePipeServer&& other) noexcept {
    if (this != &other) {
        close_and_remove();
        fd_ = std::exchange(other.fd_, -1);
        folder_ = std::exchange(other.folder_, {});
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

CapturePipeServer::~CapturePipeServer() {
    close_and_remove();
}

void CapturePipeServer::close_and_remove() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!path_.empty()) ::unlink(path_.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
    path_.clear();
    folder_.clear();
}

Result<std::optional<PipeConnection>, std::string> CapturePipeServer::accept_client() {
    while (true) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR) continue;
            // A client that gave up before it was accepted leaves nothing waiting.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) {
                return std::optional<PipeConnection>();
            }
            return make_error(detail::errno_text(errno));
        }
        PipeConnection connection(fd);
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
            peer.uid != ::geteuid()) {
            return std::optional<PipeConnection>();  // closed with `connection`
        }
        return std::optional<PipeConnection>(std::move(connection));
    }
}

}  // namespace korvane
