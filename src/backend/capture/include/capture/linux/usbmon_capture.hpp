// A live capture of a usbmon bus through libpcap: the capture thread lists the
// devices sysfs knows, builds the LiveCapture, opens the bus (link type 220,
// the settings' snap length) and reads its records into the same pipeline as
// the USBPcap path: ingestion, the flush rules, pause, stop, the trigger, the
// kernel's drop count.
//
//   new_live_capture
//         |
//         v        adapter not a usbmon bus, open failed
//     starting -------------------------------------------> failed
//         | the source is open
//         v
//      running --stop, trigger, source ended, read error--> stopped
//
// Invariants: (1) a capture that reached running never reports failed, and
// after running always reports stopped, with the reason when nobody asked for
// the end; (2) everything pending is delivered before stopped; (3) the code
// after the open is the same for a live bus and a pcap stream read from a
// descriptor. Capture thread only; the flags are shared.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "capture/capture_sink.hpp"
#include "capture/linux/usbmon_environment.hpp"
#include "capture/live_capture.hpp"
#include "capture_reader/pcap.hpp"

struct pcap;

namespace korvane {

// ---- the source -------------------------------------------------------------------------

// What one read of a source gave.
struct SourceRead {
    std::size_t records = 0;           // handed to the caller, in order
    bool ended = false;                // a stream reached its end
    std::optional<std::string> error;  // the read failed (a bus that went away)
};

// An open libpcap handle: a live usbmon bus, or a classic pcap stream that
// libpcap reads from a descriptor.
class UsbmonSource {
  public:
    // Opens `interface_name` ("usbmon1") live: snap length as given, no
    // promiscuous mode, immediate delivery, non-blocking reads.
    static Result<UsbmonSource, std::string> open_live(std::string_view interface_name,
                                                       std::uint64_t snaplen);
    // Reads the classic pcap stream arriving on `fd` (which it takes over);
    // waits for the stream's header.
    static Result<UsbmonSource, std::string> open_stream(int fd);

    UsbmonSource(UsbmonSource&& other) noexcept;
    UsbmonSource& operator=(UsbmonSource&& other) noexcept;
    UsbmonSource(const UsbmonSource&) = delete;
    UsbmonSource& operator=(const UsbmonSource&) = delete;
    ~UsbmonSource();

    // Readable when records wait.
    int selectable_fd() const { return fd_; }
    std::uint32_t link_type() const;

    // Hands every record waiting now (up to kMaxRecordsPerRead) to `take`.
    SourceRead read_ready(const std::function<void(const PcapRecordView&)>& take);

    // What the kernel dropped since the open; none for a stream.
    std::optional<std::uint64_t> kernel_dropped();

  private:
    UsbmonSource(::pcap* handle, int fd, bool stream) : handle_(handle), fd_(fd), stream_(stream) {}

    ::pcap* handle_ = nullptr;
    int fd_ = -1;
    bool stream_ = false;
    std::uint64_t records_read_ = 0;  // the next record's index
};

// One read takes at most this many records, so the flags and the flush rules
// are looked at between reads even when the bus never rests.
inline constexpr std::size_t kMaxRecordsPerRead = 4096;

// ---- the capture ----------------------------------------------------------------------

using UsbmonOpener = std::function<Result<UsbmonSource, std::string>(
    std::string_view interface_name, std::uint64_t snaplen)>;

struct UsbmonCaptureTools {
    UsbmonSystem system;  // where sysfs is, for the device list
    UsbmonOpener open;    // empty: UsbmonSource::open_live
    // The clock of the flush rules (a test seam); empty: the steady clock.
    std::function<CaptureClock::time_point()> now;
};

inline constexpr std::string_view kInvalidUsbmonAdapter = "Select a valid usbmon bus adapter.";
inline constexpr std::string_view kUsbmonStreamEnded = "The capture stream ended.";

// The whole capture of `request.adapter_id` ("linux-usbmonN"); every outcome
// is reported through the sink.
void run_linux_capture(const CaptureRequest& request, const SharedFlag& stop_flag,
                       const SharedFlag& pause_flag, CaptureSink& sink,
                       const UsbmonCaptureTools& tools);

}  // namespace korvane
