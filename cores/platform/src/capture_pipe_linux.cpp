/*
 * Receives a byte stream from a client of the same user over a Unix stream socket bound inside a
 * freshly made folder. The server listens there, and accept_client turns a waiting client into a
 * PipeConnection whose bytes read_some hands out. The sockets are non-blocking, so both calls
 * return an empty optional when nothing has arrived, and the caller waits on the matching
 * Waitable. Each object owns its descriptor, with -1 for none; the server also owns the socket
 * file and its folder.
 */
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

// A descriptor needs no read state of its own.
struct PipeConnection::Io {};
struct CapturePipeServer::Io {};

// ---- connection -----------------------------------------------------------------

PipeConnection::PipeConnection(std::intptr_t handle, std::unique_ptr<Io> io)
    : handle_(handle), io_(std::move(io)) {}

PipeConnection::PipeConnection(PipeConnection&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), io_(std::move(other.io_)) {}

// The descriptor held so far is closed first, as overwriting it would leak it; the self check
// keeps a self-move from closing the live one.
PipeConnection& PipeConnection::operator=(PipeConnection&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
        io_ = std::move(other.io_);
    }
    return *this;
}

PipeConnection::~PipeConnection() {
    close();
}

void PipeConnection::close() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

Waitable PipeConnection::ready() const {
    return Waitable{handle_};
}

// An empty optional means nothing to read yet, while 0 means the client closed its end. An empty
// buffer would give 0 too, so callers pass room for at least one byte.
Result<std::optional<std::size_t>, std::string> PipeConnection::read_some(
    std::span<std::uint8_t> buffer) {
    while (true) {
        const ssize_t got = ::recv(static_cast<int>(handle_), buffer.data(), buffer.size(), 0);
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

// Unset and relative values are skipped; /tmp comes last, so the list is never empty.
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
    // A separator in the name would put the socket outside the new folder, where the rmdir of the
    // cleanup could not match it.
    if (name.empty() || name.find_first_of("/\\") != std::string_view::npos) {
        return make_error(detail::errno_text(EINVAL));
    }
    // The first parent whose socket path fits in sun_path.
    const std::string* parent = nullptr;
    for (const std::string& candidate : parents) {
        std::string_view base = candidate;
        while (base.size() > 1 && base.back() == '/')
            base.remove_suffix(1);
        // The 1 is the slash before the name: "/tmp" with the name "pipe" needs 4 + 15 + 1 + 4 =
        // 24 bytes. mkdtemp replaces the X's in place, so the length holds for the final path.
        if (base.size() + kFolderTemplate.size() + 1 + name.size() <= kMaxSocketPathBytes) {
            parent = &candidate;
            break;
        }
    }
    if (parent == nullptr) return make_error(detail::errno_text(ENAMETOOLONG));

    std::string base = *parent;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    // The template brings its own leading slash, so a root parent must add none.
    if (base == "/") base.clear();
    std::string folder = base + std::string(kFolderTemplate);
    if (::mkdtemp(folder.data()) == nullptr) return make_error(detail::errno_text(errno));

    CapturePipeServer server;
    // From here the destructor of `server` undoes the work on every early return below.
    server.folder_ = folder;
    server.path_ = folder + "/" + std::string(name);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return make_error(detail::errno_text(errno));
    server.handle_ = fd;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, server.path_.data(), server.path_.size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0) {
        return make_error(detail::errno_text(errno));
    }
    return server;
}

// The strings are exchanged for empty ones because a plain move leaves their content unspecified,
// and the old object's destructor would remove whatever paths it still named.
CapturePipeServer::CapturePipeServer(CapturePipeServer&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      io_(std::move(other.io_)),
      folder_(std::exchange(other.folder_, {})),
      path_(std::exchange(other.path_, {})) {}

CapturePipeServer& CapturePipeServer::operator=(CapturePipeServer&& other) noexcept {
    if (this != &other) {
        close_and_remove();
        handle_ = std::exchange(other.handle_, -1);
        io_ = std::move(other.io_);
        folder_ = std::exchange(other.folder_, {});
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

CapturePipeServer::~CapturePipeServer() {
    close_and_remove();
}

// The socket file goes before the folder, since rmdir removes only an empty one. Clearing the
// members makes a second call do nothing.
void CapturePipeServer::close_and_remove() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
    if (!path_.empty()) ::unlink(path_.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
    path_.clear();
    folder_.clear();
}

Waitable CapturePipeServer::client_waiting() const {
    return Waitable{handle_};
}

Result<std::optional<PipeConnection>, std::string> CapturePipeServer::accept_client() {
    while (true) {
        const int fd =
            ::accept4(static_cast<int>(handle_), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR) continue;
            // A client that gave up before it was accepted leaves nothing waiting.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) {
                return std::optional<PipeConnection>();
            }
            return make_error(detail::errno_text(errno));
        }
        // The descriptor gets its owner before the peer check, so each return below closes it or
        // passes it on.
        PipeConnection connection(fd, nullptr);
        ucred peer{};
        socklen_t size = sizeof peer;
        // A client of another user, or one whose credentials cannot be read, is dropped and
        // reported like no client at all; the server keeps listening.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
            peer.uid != ::geteuid()) {
            return std::optional<PipeConnection>();  // closed with `connection`
        }
        return std::optional<PipeConnection>(std::move(connection));
    }
}

}  // namespace korvane
