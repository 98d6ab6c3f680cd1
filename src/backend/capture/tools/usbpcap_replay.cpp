// korvane-usbpcap-replay: a stand-in for USBPcapCMD.exe, on Linux and on
// Windows. Linked (or copied) into a PATH folder as USBPcapCMD.exe, it answers
// the two command lines Korvane gives the tool:
//
//   --extcap-interfaces
//       one "interface {value=\\.\NAME}{display=NAME}" line per name of
//       KORVANE_REPLAY_INTERFACES (comma-separated; default USBPcap1).
//   --capture ... --fifo PATH ... --snaplen N
//       connects to the capture pipe (the named pipe PATH on Windows, a
//       Unix-domain socket at PATH on Linux) and writes
//       the USBPcap (link type 249) records of KORVANE_REPLAY_FILE (pcap or
//       pcapng), or KORVANE_REPLAY_GENERATE generated bulk records, as one
//       classic pcap stream; then stays connected until it is killed or the
//       pipe is closed, as the real tool does.
//
// Environment: KORVANE_REPLAY_PACE=record spaces the records by their time
// stamps (else one write); KORVANE_REPLAY_ARGV=file records the arguments,
// one per line; KORVANE_REPLAY_PID=file records the process id. Test modes
// (KORVANE_REPLAY_MODE): "exit" writes KORVANE_REPLAY_STDERR to standard
// error and exits with KORVANE_REPLAY_EXIT_CODE (default 1) before
// connecting; "never-connect" waits to be killed; "close" closes the pipe
// after the stream and exits; "bad-magic" starts the stream with a global
// header whose magic no reader accepts; "raw" writes the bytes of
// KORVANE_REPLAY_FILE as they are, unread. KORVANE_REPLAY_HELPER=file starts a
// helper process first that waits to be killed and records its process id
// there, as a tool that starts helpers of its own would.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "capture_reader/pcap.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kLinkTypeUsbpcap = 249;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

[[noreturn]] void fail(const std::string& text, int code = 2) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::exit(code);
}

void put(Bytes& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

struct Record {
    std::uint32_t ts_sec = 0, ts_usec = 0;
    Bytes data;
};

// The records of a capture file, USBPcap ones only.
std::vector<Record> records_of_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot open " + path);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto packets = korvane::parse_capture_file(bytes);
    if (!packets) fail("cannot read " + path + ": " + korvane::format_pcap_error(packets.error()));
    std::vector<Record> records;
    for (korvane::PcapPacket& p : *packets) {
        if (p.link_type != kLinkTypeUsbpcap) continue;
        records.push_back(Record{p.ts_sec, p.ts_usec, std::move(p.data)});
    }
    return records;
}

// Bulk traffic as a driver makes it: submissions and completions in pairs,
// both directions, 10-byte payloads where data travels, rising times. Written
// straight into the stream: generating must cost the machine little beside
// the capture it feeds.
void append_generated_records(Bytes& out, std::uint64_t count) {
    out.reserve(out.size() + count * (16 + 27 + 5));
    for (std::uint64_t i = 0; i < count; ++i) {
        const bool completion = i % 2 == 1;
        const bool in = (i / 2) % 2 == 0;
        const std::uint32_t length = in == completion ? 10 : 0;  // IN data comes back
        put(out, 1'700'000'000 + i / 10'000, 4);                 // record header
        put(out, (i % 10'000) * 100, 4);
        put(out, 27 + length, 4);
        put(out, 27 + length, 4);
        put(out, 27, 2);                                      // USBPcap header length
        put(out, 0xffff8dadb0060d80ull + (i / 2) * 0x40, 8);  // IRP id
        put(out, 0, 4);                                       // USBD status
        put(out, 9, 2);                                       // function
        put(out, completion ? 1 : 0, 1);                      // info: back to the host
        put(out, 1, 2);                                       // bus
        put(out, 4, 2);                                       // device
        put(out, in ? 0x81 : 0x02, 1);                        // endpoint
        put(out, 3, 1);                                       // bulk
        put(out, length, 4);
        out.insert(out.end(), length, static_cast<std::uint8_t>(i));
    }
}

Bytes global_header(bool bad_magic) {
    Bytes out;
    put(out, bad_magic ? 0x0badf00du : 0xa1b2c3d4u, 4);
    put(out, 2, 2);
    put(out, 4, 2);
    put(out, 0, 4);
    put(out, 0, 4);
    put(out, 65535, 4);
    put(out, kLinkTypeUsbpcap, 4);
    return out;
}

void append_record(Bytes& out, const Record& r) {
    put(out, r.ts_sec, 4);
    put(out, r.ts_usec, 4);
    put(out, r.data.size(), 4);
    put(out, r.data.size(), 4);
    out.insert(out.end(), r.data.begin(), r.data.end());
}

#if defined(_WIN32)

using PipeEnd = HANDLE;

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// Writes everything; false when the pipe went away.
bool write_all(PipeEnd pipe, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        DWORD n = 0;
        if (!WriteFile(pipe, bytes.data() + done, want, &n, nullptr)) return false;
        done += n;
    }
    return true;
}

PipeEnd connect_pipe(const std::string& path) {
    const std::wstring name = widen(path);
    while (true) {
        const HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) return pipe;
        const DWORD code = GetLastError();
        if (code != ERROR_PIPE_BUSY || !WaitNamedPipeW(name.c_str(), 10'000)) {
            fail("cannot connect to " + path + ": error " + std::to_string(code));
        }
    }
}

void close_pipe(PipeEnd pipe) {
    CloseHandle(pipe);
}

// Stays connected until the pipe is closed (or the process is killed).
void wait_for_hang_up(PipeEnd pipe) {
    char byte;
    DWORD n = 0;
    while (ReadFile(pipe, &byte, 1, &n, nullptr)) {
    }
}

long process_id() {
    return static_cast<long>(GetCurrentProcessId());
}

[[noreturn]] void wait_to_be_killed() {
    while (true)
        Sleep(INFINITE);
}

// The helper: this program again, told to wait; its process id.
long start_helper() {
    wchar_t self[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    if (length == 0 || length >= MAX_PATH * 4) fail("cannot name this program");
    std::wstring line = L"\"" + std::wstring(self, length) + L"\" --helper";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
        fail("cannot start the helper: error " + std::to_string(GetLastError()));
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<long>(process.dwProcessId);
}

void write_error_text(const std::string& text) {
    _setmode(2, _O_BINARY);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

#else

using PipeEnd = int;

// Writes everything; false when the pipe went away.
bool write_all(PipeEnd fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

PipeEnd connect_pipe(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path) fail("cannot open the capture pipe");
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        fail("cannot connect to " + path + ": " + std::strerror(errno));
    }
    return fd;
}

void close_pipe(PipeEnd fd) {
    ::close(fd);
}

// Stays connected until the pipe is closed (or the process is killed).
void wait_for_hang_up(PipeEnd fd) {
    char byte;
    while (true) {
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        if (n == 0 || (n < 0 && errno != EINTR)) return;
    }
}

long process_id() {
    return static_cast<long>(::getpid());
}

[[noreturn]] void wait_to_be_killed() {
    while (true)
        ::pause();
}

long start_helper() {
    const pid_t helper = ::fork();
    if (helper == 0) wait_to_be_killed();
    return static_cast<long>(helper);
}

void write_error_text(const std::string& text) {
    [[maybe_unused]] const ssize_t n = ::write(2, text.data(), text.size());
}

#endif

void record_invocation(int argc, char** argv) {
    if (const std::string path = env("KORVANE_REPLAY_ARGV"); !path.empty()) {
        std::ofstream out(path, std::ios::trunc);
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\n';
    }
    if (const std::string path = env("KORVANE_REPLAY_PID"); !path.empty()) {
        std::ofstream(path, std::ios::trunc) << process_id() << '\n';
    }
}

int list_interfaces() {
    std::string names = env("KORVANE_REPLAY_INTERFACES");
    if (names.empty()) names = "USBPcap1";
    std::size_t from = 0;
    while (from <= names.size()) {
        std::size_t comma = names.find(',', from);
        if (comma == std::string::npos) comma = names.size();
        const std::string name = names.substr(from, comma - from);
        if (!name.empty()) {
            std::printf("interface {value=\\\\.\\%s}{display=%s}\n", name.c_str(), name.c_str());
        }
        from = comma + 1;
    }
    return 0;
}

int capture(const std::string& fifo) {
    const std::string mode = env("KORVANE_REPLAY_MODE");
    if (mode == "exit") {
        const std::string text = env("KORVANE_REPLAY_STDERR");
        if (!text.empty()) write_error_text(text);
        const std::string code = env("KORVANE_REPLAY_EXIT_CODE");
        return code.empty() ? 1 : std::atoi(code.c_str());
    }
    if (mode == "never-connect") wait_to_be_killed();

    if (const std::string path = env("KORVANE_REPLAY_HELPER"); !path.empty()) {
        const long helper = start_helper();
        std::ofstream(path, std::ios::trunc) << helper << '\n';
    }

    Bytes stream = global_header(mode == "bad-magic");
    std::vector<Record> records;
    if (mode == "raw") {
        std::ifstream in(env("KORVANE_REPLAY_FILE"), std::ios::binary);
        stream.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else if (const std::string count = env("KORVANE_REPLAY_GENERATE"); !count.empty()) {
        append_generated_records(stream, std::strtoull(count.c_str(), nullptr, 10));
    } else if (const std::string file = env("KORVANE_REPLAY_FILE"); !file.empty()) {
        records = records_of_file(file);
    }

    const PipeEnd fd = connect_pipe(fifo);
    bool connected = true;
    if (env("KORVANE_REPLAY_PACE") == "record" && !records.empty()) {
        connected = write_all(fd, stream);
        const auto start = std::chrono::steady_clock::now();
        const auto first = std::chrono::seconds(records.front().ts_sec) +
                           std::chrono::microseconds(records.front().ts_usec);
        for (std::size_t i = 0; connected && i < records.size(); ++i) {
            const auto at = std::chrono::seconds(records[i].ts_sec) +
                            std::chrono::microseconds(records[i].ts_usec) - first;
            std::this_thread::sleep_until(start + at);
            Bytes one;
            append_record(one, records[i]);
            connected = write_all(fd, one);
        }
    } else {
        std::size_t size = stream.size();
        for (const Record& r : records)
            size += 16 + r.data.size();
        stream.reserve(size);
        for (const Record& r : records)
            append_record(stream, r);
        std::vector<Record>().swap(records);
        connected = write_all(fd, stream);
    }
    if (mode == "close" || mode == "raw" || !connected) {
        close_pipe(fd);
        return 0;
    }
    wait_for_hang_up(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--helper") wait_to_be_killed();
    record_invocation(argc, argv);
    std::string fifo;
    bool interfaces = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--extcap-interfaces") interfaces = true;
        if (a == "--fifo" && i + 1 < argc) fifo = argv[++i];
    }
    if (interfaces) return list_interfaces();
    if (fifo.empty()) fail("usage: USBPcapCMD.exe --extcap-interfaces | --capture ... --fifo PATH");
    return capture(fifo);
}
