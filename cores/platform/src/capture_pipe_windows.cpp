#include "platform/capture_pipe.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "windows_text.hpp"

namespace korvane {
namespace {

constexpr DWORD kPipeBufferBytes = 65536;
constexpr std::wstring_view kPipeNamespace = L"\\\\.\\pipe\\";

// Waits until the overlapped operation on `handle` has ended, cancelling it first
// (invariant 5): its OVERLAPPED and buffer may be freed afterwards.
void cancel_and_settle(HANDLE handle, OVERLAPPED& overlapped) {
    ::CancelIoEx(handle, &overlapped);
    DWORD ignored = 0;
    ::GetOverlappedResult(handle, &overlapped, &ignored, TRUE);
}

// The access list of the pipe: full access for this process's user and for the system,
// nobody else (invariant 3). The system's error code when it cannot be made.
struct OwnerOnlySecurity {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ~OwnerOnlySecurity() {
        if (descriptor != nullptr) ::LocalFree(descriptor);
    }
    DWORD make() {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return GetLastError();
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<unsigned char> user(size == 0 ? 1 : size);
        DWORD code = 0;
        LPWSTR sid_text = nullptr;
        if (!::GetTokenInformation(token, TokenUser, user.data(), size, &size) ||
            !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid,
                                      &sid_text)) {
            code = GetLastError();
        }
        ::CloseHandle(token);
        if (code != 0) return code;
        const std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(sid_text) + L")(A;;GA;;;SY)";
        ::LocalFree(sid_text);
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                    &descriptor, nullptr)) {
            return GetLastError();
        }
        return 0;
    }
};

HANDLE new_manual_event() {
    return ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

}  // namespace

// ---- connection -----------------------------------------------------------------
//
// One overlapped read is in flight at a time, into the connection's own chunk; its
// event is the connection's readiness. read_some hands out the chunk's bytes and
// starts the next read once they are all taken, so the event stays signalled while
// bytes of a completed read are left.

struct PipeConnection::Io {
    OVERLAPPED overlapped{};
    HANDLE event = nullptr;  // manual reset
    std::vector<std::uint8_t> chunk = std::vector<std::uint8_t>(kPipeBufferBytes);
    std::size_t filled = 0;  // bytes of `chunk` the last read gave
    std::size_t taken = 0;   // of those, handed out
    bool in_flight = false;
    bool ended = false;  // the client closed its end
    DWORD error = 0;     // a read failed with this code

    ~Io() {
        if (event != nullptr) ::CloseHandle(event);
    }

    // Starts the next read; a read that ends at once signals the event itself.
    void start(HANDLE pipe) {
        while (true) {
            ::ResetEvent(event);
            overlapped = OVERLAPPED{};
            overlapped.hEvent = event;
            filled = taken = 0;
            if (::ReadFile(pipe, chunk.data(), static_cast<DWORD>(chunk.size()), nullptr,
                           &overlapped) ||
                GetLastError() == ERROR_IO_PENDING) {
                in_flight = true;
                if (!settle(pipe)) return;                          // still pending
                if (filled == 0 && !ended && error == 0) continue;  // a write of no bytes
                ::SetEvent(event);
                return;
            }
            end_with(GetLastError());
            ::SetEvent(event);
            return;
        }
    }

    // Takes the outcome of the read in flight when it has ended: false while pending.
    bool settle(HANDLE pipe) {
        if (!in_flight) return true;
        DWORD got = 0;
        if (::GetOverlappedResult(pipe, &overlapped, &got, FALSE)) {
            in_flight = false;
            filled = got;
            taken = 0;
            return true;
        }
        const DWORD code = GetLastError();
        if (code == ERROR_IO_INCOMPLETE) return false;
        in_flight = false;
        end_with(code);
        return true;
    }

    void end_with(DWORD code) {
        if (code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED) {
            ended = true;
        } else {
            error = code;
        }
    }
};

PipeConnection::PipeConnection(std::intptr_t handle, std::unique_ptr<Io> io)
    : handle_(handle), io_(std::move(io)) {}

PipeConnection::PipeConnection(PipeConnection&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), io_(std::move(other.io_)) {}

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
    if (handle_ != -1) {
        if (io_ && io_->in_flight) cancel_and_settle(detail::handle_of(handle_), io_->overlapped);
        ::CloseHandle(detail::handle_of(handle_));
    }
    handle_ = -1;
    io_.reset();
}

Waitable PipeConnection::ready() const {
    return Waitable{io_ ? detail::value_of(io_->event) : -1};
}

Result<std::optional<std::size_t>, std::string> PipeConnection::read_some(
    std::span<std::uint8_t> buffer) {
    if (!io_) return make_error(detail::windows_error_text(ERROR_INVALID_HANDLE));
    Io& io = *io_;
    const HANDLE pipe = detail::handle_of(handle_);
    if (!io.settle(pipe)) return std::optional<std::size_t>();
    if (io.taken < io.filled) {
        const std::size_t n = std::min(buffer.size(), io.filled - io.taken);
        std::memcpy(buffer.data(), io.chunk.data() + io.taken, n);
        io.taken += n;
        if (io.taken == io.filled) io.start(pipe);
        return std::optional<std::size_t>(n);
    }
    if (io.error != 0) return make_error(detail::windows_error_text(io.error));
    if (io.ended) return std::optional<std::size_t>(std::size_t{0});
    io.start(pipe);  // a read of no bytes ended: the next one
    return std::optional<std::size_t>();
}

// ---- server ---------------------------------------------------------------------

struct CapturePipeServer::Io {
    OVERLAPPED overlapped{};
    HANDLE event = nullptr;  // manual reset: signalled when the connect has ended
    bool in_flight = false;
    bool connected = false;
    bool handed_out = false;
    DWORD error = 0;

    ~Io() {
        if (event != nullptr) ::CloseHandle(event);
    }
};

std::vector<std::string> CapturePipeServer::default_parent_folders() {
    return {};
}

Result<CapturePipeServer, std::string> CapturePipeServer::create(std::string_view name,
                                                                 const std::vector<std::string>&) {
    if (name.empty() || name.find_first_of("/\\") != std::string_view::npos) {
        return make_error(detail::windows_error_text(ERROR_INVALID_NAME));
    }
    const std::wstring path = std::wstring(kPipeNamespace) + detail::widen(name);
    OwnerOnlySecurity security;
    if (const DWORD code = security.make(); code != 0) {
        return make_error(detail::windows_error_text(code));
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.descriptor, FALSE};

    CapturePipeServer server;
    server.path_ = detail::narrow(path);
    const HANDLE pipe = ::CreateNamedPipeW(
        path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, kPipeBufferBytes, kPipeBufferBytes, 0, &attributes);
    if (pipe == INVALID_HANDLE_VALUE) return make_error(detail::windows_error_text(GetLastError()));
    server.handle_ = detail::value_of(pipe);

    server.io_ = std::make_unique<Io>();
    Io& io = *server.io_;
    io.event = new_manual_event();
    if (io.event == nullptr) return make_error(detail::windows_error_text(GetLastError()));
    io.overlapped.hEvent = io.event;
    // The connect is started now, so that the event tells when the client is there.
    if (::ConnectNamedPipe(pipe, &io.overlapped)) {
        io.connected = true;
        ::SetEvent(io.event);
    } else if (const DWORD code = GetLastError(); code == ERROR_IO_PENDING) {
        io.in_flight = true;
    } else if (code == ERROR_PIPE_CONNECTED) {
        io.connected = true;
        ::SetEvent(io.event);
    } else {
        io.error = code;
        ::SetEvent(io.event);
    }
    return server;
}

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

void CapturePipeServer::close_and_remove() {
    if (handle_ != -1) {
        if (io_ && io_->in_flight) cancel_and_settle(detail::handle_of(handle_), io_->overlapped);
        ::CloseHandle(detail::handle_of(handle_));
        handle_ = -1;
    }
    io_.reset();
    path_.clear();
}

Waitable CapturePipeServer::client_waiting() const {
    return Waitable{io_ ? detail::value_of(io_->event) : -1};
}

Result<std::optional<PipeConnection>, std::string> CapturePipeServer::accept_client() {
    if (!io_ || io_->handed_out || handle_ == -1) return std::optional<PipeConnection>();
    Io& io = *io_;
    const HANDLE pipe = detail::handle_of(handle_);
    if (io.in_flight) {
        DWORD ignored = 0;
        if (::GetOverlappedResult(pipe, &io.overlapped, &ignored, FALSE)) {
            io.in_flight = false;
            io.connected = true;
        } else if (const DWORD code = GetLastError(); code == ERROR_IO_INCOMPLETE) {
            return std::optional<PipeConnection>();
        } else {
            io.in_flight = false;
            io.error = code;
        }
    }
    if (io.error != 0) return make_error(detail::windows_error_text(io.error));
    if (!io.connected) return std::optional<PipeConnection>();

    auto reads = std::make_unique<PipeConnection::Io>();
    reads->event = new_manual_event();
    if (reads->event == nullptr) return make_error(detail::windows_error_text(GetLastError()));
    // The one instance becomes the connection: nothing more waits here.
    io.handed_out = true;
    ::ResetEvent(io.event);
    PipeConnection connection(std::exchange(handle_, -1), std::move(reads));
    connection.io_->start(pipe);
    return std::optional<PipeConnection>(std::move(connection));
}

}  // namespace korvane
