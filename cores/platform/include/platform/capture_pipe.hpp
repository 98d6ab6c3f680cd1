// The capture pipe: the endpoint a capture tool connects to and writes its
// pcap stream into.
//
// On Windows it is the named pipe server \\.\pipe\{name}: the first instance
// of its name (creation fails when a pipe of that name exists), duplex,
// overlapped, a byte stream read as bytes, remote clients rejected, 64 KiB
// buffers, open to this process's user (and the system) alone. Its connect and
// its reads are overlapped: each signals its own event when it completes,
// which is what the runtime waits on.
//
// On Linux it stands in for that server as a Unix-domain stream socket named
// after the pipe, in a fresh private folder. A socket (not a FIFO) tells a
// tool that connected and stays silent from one that never connected.
//
// Invariants: (1) on Linux the folder is made with mode 0700 by mkdtemp and
// holds only the socket; both are removed when the server is dropped; (2) the
// socket path is shorter than 108 bytes (sockaddr_un); (3) only a peer running
// as this process's user is handed out as a connection (Linux: SO_PEERCRED;
// Windows: the pipe's access list admits no one else); (4) every descriptor
// or handle is close-on-exec (not inherited) and never blocks; (5) a dropped
// connection or server has no read or connect in flight. Owned by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/waitable.hpp"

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

    // Ready when read_some has something to say (data, the end of the stream
    // or an error).
    Waitable ready() const;

    // Reads what is there, at most buffer.size() bytes: the count (0 at the
    // end of the stream), none when nothing is waiting, or the system's text.
    Result<std::optional<std::size_t>, std::string> read_some(std::span<std::uint8_t> buffer);

  private:
    friend class CapturePipeServer;
    struct Io;  // the system's read state (Windows: the overlapped read in flight)
    PipeConnection(std::intptr_t handle, std::unique_ptr<Io> io);
    void close();

    std::intptr_t handle_ = -1;  // a descriptor or a handle; -1: none
    std::unique_ptr<Io> io_;
};

class CapturePipeServer {
  public:
    // The folders a pipe folder is made in, in order: $XDG_RUNTIME_DIR,
    // $TMPDIR, /tmp; only absolute paths count. None on Windows, where a
    // pipe lives in the system's pipe namespace.
    static std::vector<std::string> default_parent_folders();

    // Makes the pipe named `name` (a file name: no "/" nor "\") and waits for
    // its client. On Linux in a new folder under the first of `parents` that
    // keeps the socket path under 108 bytes; on Windows `parents` is not
    // used. The system's text when the name is not a file name, no parent
    // fits, the folder cannot be made, the socket cannot be bound, or the
    // pipe cannot be created (one of that name exists already).
    static Result<CapturePipeServer, std::string> create(
        std::string_view name, const std::vector<std::string>& parents = default_parent_folders());

    CapturePipeServer(CapturePipeServer&& other) noexcept;
    CapturePipeServer& operator=(CapturePipeServer&& other) noexcept;
    CapturePipeServer(const CapturePipeServer&) = delete;
    CapturePipeServer& operator=(const CapturePipeServer&) = delete;
    ~CapturePipeServer();  // closes the pipe (Linux: removes the socket and its folder)

    // What the tool is told to connect to: the socket's path, or the pipe's
    // name \\.\pipe\{name}.
    const std::string& path() const { return path_; }
    // Ready when a client waits to be accepted (or connecting failed).
    Waitable client_waiting() const;

    // Accepts the waiting client. None when no client was waiting after all,
    // or when the peer runs as another user (it is closed); the system's text
    // when accepting failed. On Windows the pipe has one instance: once it is
    // handed out, nothing more is waiting.
    Result<std::optional<PipeConnection>, std::string> accept_client();

  private:
    struct Io;  // the system's connect state (Windows: the overlapped connect)
    CapturePipeServer() = default;
    void close_and_remove();

    std::intptr_t handle_ = -1;  // a descriptor or a handle; -1: none
    std::unique_ptr<Io> io_;
    std::string folder_;
    std::string path_;
};

}  // namespace korvane
