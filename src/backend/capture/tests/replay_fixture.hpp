// The replay tool as USBPcapCMD.exe in a private bin folder (a link on Linux,
// a copy on Windows), configured through its environment variables, with the
// capture pipe's folder under a private $XDG_RUNTIME_DIR (Linux). Also builds
// the small USBPcap captures the tests replay, and tells whether a process of
// theirs has ended.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/capture_thread.hpp"
#include "testsupport/paths.hpp"
#include "testsupport/pcap_writer.hpp"
#include "testsupport/usb_records.hpp"

namespace korvane::testing {

namespace fs = std::filesystem;

inline constexpr const char* kReplayVariables[] = {
    "KORVANE_REPLAY_FILE",   "KORVANE_REPLAY_GENERATE",  "KORVANE_REPLAY_PACE",
    "KORVANE_REPLAY_ARGV",   "KORVANE_REPLAY_PID",       "KORVANE_REPLAY_MODE",
    "KORVANE_REPLAY_STDERR", "KORVANE_REPLAY_EXIT_CODE", "KORVANE_REPLAY_INTERFACES",
    "KORVANE_REPLAY_HELPER",
};

// Sets `name` to `value`, or removes it without one.
inline void set_replay_env(const char* name, const std::optional<std::string>& value) {
#if defined(_WIN32)
    ::_putenv_s(name, value ? value->c_str() : "");
#else
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
#endif
}

// The process `pid` has ended (Linux: it was reaped too). In
// replay_processes_{linux,windows}.cpp.
bool process_ended(long pid);

// `count` bulk records of device 1:7, submissions and completions in turn,
// `spacing_us` apart, the completions carrying 8 bytes.
inline Bytes usbpcap_capture(std::size_t count, std::uint32_t spacing_us = 10) {
    PcapWriter writer(249);
    for (std::size_t i = 0; i < count; ++i) {
        UsbpcapHeader h;
        h.irp_id = 0x1000 + i / 2;
        h.info = i % 2;
        h.device = 7;
        h.endpoint = 0x81;
        const Bytes payload = i % 2 ? Bytes(8, static_cast<std::uint8_t>(i)) : Bytes();
        const std::uint64_t at = i * spacing_us;
        writer.packet(usbpcap_record(h, payload),
                      static_cast<std::uint32_t>(1'700'000'000 + at / 1'000'000),
                      static_cast<std::uint32_t>(at % 1'000'000));
    }
    return writer.bytes();
}

class ReplayTool {
  public:
    ReplayTool() {
        fs::create_directories(folder_ / "bin");
        fs::create_directories(folder_ / "run");
#if defined(_WIN32)
        fs::copy_file(KORVANE_USBPCAP_REPLAY, tool());
#else
        fs::create_symlink(KORVANE_USBPCAP_REPLAY, tool());
#endif
        for (const char* name : kReplayVariables)
            set_replay_env(name, std::nullopt);
        const char* runtime = ::getenv("XDG_RUNTIME_DIR");
        saved_runtime_ = runtime ? std::optional<std::string>(runtime) : std::nullopt;
        set_replay_env("XDG_RUNTIME_DIR", runtime_dir().string());
        set("KORVANE_REPLAY_ARGV", (folder_ / "argv.txt").string());
        set("KORVANE_REPLAY_PID", (folder_ / "pid.txt").string());
    }
    ~ReplayTool() {
        for (const char* name : kReplayVariables)
            set_replay_env(name, std::nullopt);
        set_replay_env("XDG_RUNTIME_DIR", saved_runtime_);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    ReplayTool(const ReplayTool&) = delete;
    ReplayTool& operator=(const ReplayTool&) = delete;

    fs::path folder() const {
        return folder_;
    }
    fs::path tool() const {
        return folder_ / "bin" / "USBPcapCMD.exe";
    }
    fs::path runtime_dir() const {
        return folder_ / "run";
    }

    void set(const char* name, const std::string& value) {
        set_replay_env(name, value);
    }

    // Writes the capture and has the tool replay it.
    void replay(const Bytes& capture) {
        const fs::path file = folder_ / "replay.pcap";
        write_file_bytes(file, capture);
        set("KORVANE_REPLAY_FILE", file.string());
    }

    std::vector<std::string> recorded_argv() const {
        std::vector<std::string> argv;
        std::ifstream in(folder_ / "argv.txt");
        for (std::string line; std::getline(in, line);)
            argv.push_back(line);
        return argv;
    }
    bool started() const {
        return fs::exists(folder_ / "argv.txt");
    }
    // The tool's process is gone (it was reaped).
    bool tool_gone() const {
        std::ifstream in(folder_ / "pid.txt");
        long pid = 0;
        if (!(in >> pid) || pid <= 0) return false;
        return process_ended(pid);
    }

    UsbpcapCaptureTools tools(std::vector<UsbDeviceSummary> devices = {}) const {
        UsbpcapCaptureTools t;
        t.locate_usbpcap_cmd = [path = tool()] { return std::optional<fs::path>(path); };
        t.list_windows_pnp_devices = [devices] { return devices; };
        return t;
    }

  private:
    fs::path folder_ = make_temp_dir("replay");
    std::optional<std::string> saved_runtime_;
};

}  // namespace korvane::testing
