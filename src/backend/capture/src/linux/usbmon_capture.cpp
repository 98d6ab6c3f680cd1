/*
 * Captures one usbmon bus through libpcap and reports it as Starting, then either Failed, or
 * Running and at last Stopped. A source is a live interface or a pcap stream on a descriptor, and
 * both offer the same wait and read. Each pass of run_linux_capture reads the flags, waits for the
 * descriptor, takes a bounded number of records into the LiveCapture, notes the kernel's drops and
 * flushes. A stop, a read error or the end of the stream leaves the loop, and what is pending is
 * delivered before the last status.
 */
#include "capture/linux/usbmon_capture.hpp"

#include <pcap.h>
#include <poll.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

namespace korvane {
namespace {

constexpr std::chrono::milliseconds kUsbmonReadDeadline{80};
constexpr std::chrono::milliseconds kUsbmonPausedSleep{50};
constexpr std::uint64_t kUsbmonDefaultSnaplen = 65535;

// ---- the state machine ------------------------------------------------------------------

[[maybe_unused]] bool is_usbmon_transition(std::optional<CaptureStatus> from, CaptureStatus to) {
    // Starting must come first and may lead to Running or Failed; Running leads only to Stopped,
    // and nothing follows Failed or Stopped. Only the assert calls this, so a build without
    // asserts leaves it unused.
    if (!from) return to == CaptureStatus::Starting;
    if (*from == CaptureStatus::Starting) {
        return to == CaptureStatus::Running || to == CaptureStatus::Failed;
    }
    return *from == CaptureStatus::Running && to == CaptureStatus::Stopped;
}

// Every status of one capture goes through this object, which lets the assert compare it with the
// one before. It holds references, so the capture and the sink must outlive it.
struct UsbmonReporter {
    LiveCapture& capture;
    CaptureSink& sink;
    std::optional<CaptureStatus> last;

    void operator()(CaptureStatus status, std::optional<std::string> error) {
        assert(is_usbmon_transition(last, status) && "capture state change off the diagram");
        last = status;
        set_capture_status(capture, status, std::move(error), sink);
    }
};

// Readable within `span`: true, false, or the system's text.
Result<bool, std::string> wait_source_readable(int fd, std::chrono::milliseconds span) {
    // A closed or broken descriptor also makes poll return a positive count and so reads as true;
    // the read that follows finds out which it was. A wait interrupted by a signal starts again
    // with the full span.
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&p, 1, static_cast<int>(span.count()));
        if (n >= 0) return n > 0;
        if (errno != EINTR) return make_error(std::string(std::strerror(errno)));
    }
}

// What one read passes through libpcap's untyped user pointer. The index points at the source's
// own count, so record numbers run on from read to read, while records counts this read alone.
struct RecordTaker {
    const std::function<void(const PcapRecordView&)>* take;
    std::uint32_t link_type;
    std::uint64_t* index;
    std::size_t records;
};

// The view points into libpcap's buffer, which a later read may overwrite, so the callback must
// use or copy the bytes before it returns. With a snap length of 65535, a record of 70000 bytes
// has 65535 bytes of data and an orig_len of 70000.
void take_pcap_record(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
    auto* t = reinterpret_cast<RecordTaker*>(user);
    PcapRecordView view;
    view.data = std::span<const std::uint8_t>(bytes, header->caplen);
    view.index = (*t->index)++;
    view.ts_sec = static_cast<std::uint32_t>(header->ts.tv_sec);
    view.ts_usec = static_cast<std::uint32_t>(header->ts.tv_usec);
    view.link_type = t->link_type;
    view.orig_len = header->len;
    (*t->take)(view);
    ++t->records;
}

}  // namespace

// ---- the source -------------------------------------------------------------------------

Result<UsbmonSource, std::string> UsbmonSource::open_live(std::string_view interface_name,
                                                          std::uint64_t snaplen) {
    char error[PCAP_ERRBUF_SIZE] = {};
    const std::string name(interface_name);
    pcap_t* p = pcap_create(name.c_str(), error);
    if (p == nullptr) return make_error(std::string(error));
    // A snap length of 0 becomes 65535, and one beyond the range of int is cut to the largest int,
    // which is the type libpcap takes.
    const int snap = static_cast<int>(std::min<std::uint64_t>(
        snaplen == 0 ? kUsbmonDefaultSnaplen : snaplen, std::numeric_limits<int>::max()));
    // These options count only between pcap_create and pcap_activate. Without immediate mode
    // libpcap may hold records back to fill its buffer, and the descriptor would not wake the wait
    // for each arrival.
    pcap_set_snaplen(p, snap);
    pcap_set_promisc(p, 0);
    pcap_set_timeout(p, static_cast<int>(kUsbmonReadDeadline.count()));
    pcap_set_immediate_mode(p, 1);
    const int activated = pcap_activate(p);
    // Positive results are warnings, with which the handle works; only negative ones are failures.
    if (activated < 0) {
        std::string text = pcap_statustostr(activated);
        // This text belongs to the handle, so it is copied before pcap_close. It is added only
        // when it differs from the status text.
        const char* detail = pcap_geterr(p);
        if (detail != nullptr && *detail != '\0' && text != detail) {
            text += " (" + std::string(detail) + ")";
        }
        pcap_close(p);
        return make_error(std::move(text));
    }
    // A wake may bring no record; a blocking handle would then hold the thread inside the read and
    // away from the stop flag.
    if (pcap_setnonblock(p, 1, error) != 0) {
        std::string text(error);
        pcap_close(p);
        return make_error(std::move(text));
    }
    const int fd = pcap_get_selectable_fd(p);
    if (fd < 0) {
        pcap_close(p);
        return make_error(std::string("the capture has no descriptor to wait on"));
    }
    return UsbmonSource(p, fd, false);
}

// Takes over fd whatever the outcome: a failure closes it here, directly or with its file, and
// later the handle does. The pcap file header is read during this call, so it waits until the
// header has arrived.
Result<UsbmonSource, std::string> UsbmonSource::open_stream(int fd) {
    FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        const std::string text = std::strerror(errno);
        ::close(fd);
        return make_error(text);
    }
    // Unbuffered, so that the descriptor is readable exactly while records
    // wait: a record read ahead into a buffer would not wake the wait.
    std::setvbuf(file, nullptr, _IONBF, 0);
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = pcap_fopen_offline(file, error);
    if (p == nullptr) {
        std::fclose(file);
        return make_error(std::string(error));
    }
    return UsbmonSource(p, fd, true);
}

// The source moved from keeps no handle, so its destructor closes nothing. The descriptor belongs
// to the handle and is never closed by itself.
UsbmonSource::UsbmonSource(UsbmonSource&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      fd_(std::exchange(other.fd_, -1)),
      stream_(other.stream_),
      records_read_(other.records_read_) {}

UsbmonSource& UsbmonSource::operator=(UsbmonSource&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) pcap_close(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
        fd_ = std::exchange(other.fd_, -1);
        stream_ = other.stream_;
        records_read_ = other.records_read_;
    }
    return *this;
}

UsbmonSource::~UsbmonSource() {
    if (handle_ != nullptr) pcap_close(handle_);  // closes a stream's file too
}

std::uint32_t UsbmonSource::link_type() const {
    return static_cast<std::uint32_t>(pcap_datalink(handle_));
}

// Calls take for each record before it returns, at most kMaxRecordsPerRead times, so a busy bus
// cannot keep the caller from its flags. Records taken before an error or the end are still
// counted in the result.
SourceRead UsbmonSource::read_ready(const std::function<void(const PcapRecordView&)>& take) {
    SourceRead read;
    RecordTaker taker{&take, link_type(), &records_read_, 0};
    if (!stream_) {
        const int n = pcap_dispatch(handle_, static_cast<int>(kMaxRecordsPerRead), take_pcap_record,
                                    reinterpret_cast<u_char*>(&taker));
        read.records = taker.records;
        if (n < 0 && n != PCAP_ERROR_BREAK) read.error = std::string(pcap_geterr(handle_));
        return read;
    }
    // A stream: one record at a time while more are waiting; a read of a
    // record that is cut short waits for its end.
    while (taker.records < kMaxRecordsPerRead) {
        // The first read relies on the caller's wait. Each further one asks the descriptor again
        // without waiting, since pcap_next_ex would block on a stream with nothing in it.
        if (taker.records > 0) {
            auto more = wait_source_readable(fd_, std::chrono::milliseconds(0));
            if (!more || !*more) break;
        }
        pcap_pkthdr* header = nullptr;
        const u_char* bytes = nullptr;
        const int got = pcap_next_ex(handle_, &header, &bytes);
        if (got == 1) {
            take_pcap_record(reinterpret_cast<u_char*>(&taker), header, bytes);
            continue;
        }
        if (got == PCAP_ERROR_BREAK) {
            read.ended = true;
        } else {
            read.error = std::string(pcap_geterr(handle_));
        }
        break;
    }
    read.records = taker.records;
    return read;
}

std::optional<std::uint64_t> UsbmonSource::kernel_dropped() {
    if (stream_) return std::nullopt;
    pcap_stat stats{};
    if (pcap_stats(handle_, &stats) != 0) return std::nullopt;
    // Widened before the addition, so that the sum of the two counts cannot wrap at 32 bits.
    return static_cast<std::uint64_t>(stats.ps_drop) + stats.ps_ifdrop;
}

// ---- the capture ----------------------------------------------------------------------

void run_linux_capture(const CaptureRequest& request, const SharedFlag& stop_flag,
                       const SharedFlag& pause_flag, CaptureSink& sink,
                       const UsbmonCaptureTools& tools) {
    LiveCapture capture =
        new_live_capture(request, list_sysfs_usb_devices(tools.system), stop_flag);
    UsbmonReporter report{capture, sink, std::nullopt};
    report(CaptureStatus::Starting, std::nullopt);

    const std::optional<std::uint16_t> bus = usbmon_bus_of(request.adapter_id);
    if (!bus) {
        report(CaptureStatus::Failed, std::string(kInvalidUsbmonAdapter));
        return;
    }
    const std::string name = std::string(kUsbmonNodePrefix) + std::to_string(*bus);
    const std::uint64_t snaplen = request.snaplen.value_or(kUsbmonDefaultSnaplen);
    auto opened = tools.open ? tools.open(name, snaplen) : UsbmonSource::open_live(name, snaplen);
    if (!opened) {
        report(CaptureStatus::Failed, "Could not open " + name + ": " + opened.error());
        return;
    }
    UsbmonSource source = std::move(opened).value();
    const std::function<CaptureClock::time_point()> now =
        tools.now ? tools.now : [] { return CaptureClock::now(); };

    // From here on the state can only become Stopped, so a later failure travels as the text of
    // that status.
    report(CaptureStatus::Running, std::nullopt);
    CaptureClock::time_point last_flush = now();
    // Every record is read by the link type the source names; records that do
    // not parse are skipped.
    const std::function<void(const PcapRecordView&)> take = [&](const PcapRecordView& record) {
        ingest_live_record(capture, record);
    };
    auto note_drops = [&] {
        if (const auto dropped = source.kernel_dropped()) {
            // The larger value is kept, so a lower reading cannot take the count back.
            capture.kernel_dropped = std::max(capture.kernel_dropped, *dropped);
        }
    };

    std::optional<std::string> unasked_end;
    while (true) {
        // Stop is looked at before pause, so that a paused capture can still be stopped.
        if (read_flag(stop_flag)) break;
        if (read_flag(pause_flag)) {
            // Nothing is read while paused: what the bus carries meanwhile is
            // the kernel's to drop, and its count says so.
            std::this_thread::sleep_for(kUsbmonPausedSleep);
            continue;
        }
        auto ready = wait_source_readable(source.selectable_fd(), kUsbmonReadDeadline);
        if (!ready) {
            unasked_end = "Capture read failed: " + ready.error();
            break;
        }
        if (!*ready) {
            note_drops();
            flush_after_quiet_read(capture, sink, now(), last_flush);
            continue;
        }
        const SourceRead read = source.read_ready(take);
        note_drops();
        // Flushing comes before the error and end checks, so the records read ahead of a fault are
        // handled like any others.
        flush_after_records(capture, sink, now(), last_flush);
        if (read.error) {
            unasked_end = "Capture read failed: " + *read.error;
            break;
        }
        if (read.ended) {
            unasked_end = std::string(kUsbmonStreamEnded);
            break;
        }
    }

    note_drops();
    deliver_live_capture(capture, sink);
    // Stops asked for (the window, the trigger) are silent.
    if (read_flag(stop_flag)) unasked_end.reset();
    report(CaptureStatus::Stopped, std::move(unasked_end));
}

}  // namespace korvane
