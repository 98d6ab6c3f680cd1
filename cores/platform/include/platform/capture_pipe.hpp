// The capture pipe: the endpoint a capture tool connects to and writes its
// pcap stream into. It stands in for a Windows named pipe server as a
// Unix-domain stream socket named after the pipe, in a fresh private folder.
// A socket (not a FIFO) tells a tool that connected and stays silent from one
// that never connected.
//
// Invariants: (1) the folder is made with mode 0700 by mkdtemp and holds only
// the socket; both are removed when the server is dropped; (2) the socket path
// is shorter than 108 bytes (sockaddr_un); (3) only a peer running as this
// process's user is handed out as a connection (SO_PEERCRED); (4) every
// descriptor is close-on-exec and non-blocking. Owned by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace korvane {

// sun_path holds 108 bytes with its terminating zero.
inline constexpr std::size_t kMaxSocketPathBytes = 107;

// One connected client of a capture pipe.
class PipeConnection {
  public:
    PipeConnection(PipeConnection&& other) noexcept;
    PipeConnection& operator=(PipeConnection&& other) noexcept;
    PipeConnection(const PipeConnection&) = delete;
    PipeConnection& operator=(const PipeConnection&) = delete;
    ~PipeConnection();

    // Readable (data, end of stream or an error) when the runtime says so.
    int fd() const { return fd_; }

    // Reads what is there, at most buffer.size() bytes: the count (0 at the
    // end of the stream), none when nothing is waiting, or the system's text.
    Result<std::optional<std::size_t>, std::string> read_some(std::span<std::uint8_t> buffer);

  private:
    friend class CapturePipeServer;
    explicit PipeConnection(int fd) : fd_(fd) {}
    int fd_ = -1;
};

class CapturePipeServer {
  public:
    // The folders a pipe folder is made in, in order: $XDG_RUNTIME_DIR,
    // $TMPDIR, /tmp; only absolute paths count.
    static std::vector<std::string> default_parent_folders();

    // Makes the pipe named `name` (a file name, no "/") in a new folder under
    // the first of `parents` that keeps the socket path under 108 bytes, and
    // listens on it. The system's text when no parent fits, the folder cannot
    // be made or the socket cannot be bound.
    static Result<CapturePipeServer, std::string> create(
        std::string_view name, const std::vector<std::string>& parents = default_parent_folders());

    CapturePipeServer(CapturePipeServer&& other) noexcept;
    CapturePipeServer& operator=(CapturePipeServer&& other) noexcept;
    CapturePipeServer(const CapturePipeServer&) = delete;
    CapturePipeServer& operator=(const CapturePipeServer&) = delete;
    ~CapturePipeServer();  // closes the socket, removes it and its folder

    // The socket's path: what the tool is told to connect to.
    const std::string& path() const { return path_; }
    // Readable when a client waits to be accepted.
    int listen_fd() const { return fd_; }

    // Accepts the waiting client. None when no client was waiting after all,
    // or when the peer runs as another user (it is closed); the system's text
    // when accepting failed.
    Result<std::optional<PipeConnection>, std::string> accept_client();

  private:
    CapturePipeServer() = default;
    void close_and_remove();

    int fd_ = -1;
    std::string folder_;
    std::string path_;
};

}  // namespace korvane
