// Reading a large capture held in memory: the container (classic pcap) and
// the link-layer parse of every record into a URB event, for a generated
// usbmon (64-byte header) and a generated USBPcap capture of 1,000,000
// records each. "records/s" counts records through container and parser;
// "held_MiB" is what the result owns (packets, and events where kept),
// without the allocator's own overhead.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <limits>
#include <vector>

#include "capture_reader/pcap.hpp"
#include "testsupport/pcap_writer.hpp"
#include "testsupport/usb_records.hpp"
#include "usb/parsers.hpp"

namespace {

using korvane::testing::Bytes;

constexpr std::uint32_t kRecords = 1'000'000;

// Bulk traffic as a driver makes it: submissions and completions in pairs,
// both directions, short payloads, kernel-pointer URB ids, rising times.
struct Traffic {
    std::uint64_t urb_id;
    bool completion;
    std::uint8_t endpoint;
    Bytes payload;
    std::uint32_t ts_sec, ts_usec;
};

Traffic traffic(std::uint32_t i) {
    Traffic t;
    t.urb_id = 0xffff8dadb0060d80ull + (i / 2) * 0x40;
    t.completion = i % 2 == 1;
    const bool in = (i / 2) % 2 == 0;
    t.endpoint = in ? 0x81 : 0x02;
    const bool carries = in == t.completion;  // IN data comes back, OUT data goes out
    t.payload.assign(carries ? 10 : 0, static_cast<std::uint8_t>(i));
    t.ts_sec = 1'700'000'000 + i / 10'000;
    t.ts_usec = (i % 10'000) * 100;
    return t;
}

// The record of traffic(i) behind the link-layer header of `link_type`.
Bytes record_of(std::uint32_t link_type, const Traffic& t) {
    if (link_type == korvane::kLinkTypeUsbmon64) {
        korvane::testing::UsbmonHeader h;
        h.urb_id = t.urb_id;
        h.type = t.completion ? 'C' : 'S';
        h.endpoint = t.endpoint;
        h.device = 4;
        h.length = 10;
        return korvane::testing::usbmon_record(h, t.payload);
    }
    korvane::testing::UsbpcapHeader h;
    h.irp_id = t.urb_id;
    h.info = t.completion ? 1 : 0;
    h.endpoint = t.endpoint;
    h.device = 4;
    h.function = 9;
    return korvane::testing::usbpcap_record(h, t.payload);
}

Bytes make_capture(std::uint32_t link_type) {
    korvane::testing::PcapWriter writer(link_type);
    for (std::uint32_t i = 0; i < kRecords; ++i) {
        const Traffic t = traffic(i);
        writer.packet(record_of(link_type, t), t.ts_sec, t.ts_usec);
    }
    return writer.bytes();
}

const Bytes& capture_of(std::uint32_t link_type) {
    if (link_type == korvane::kLinkTypeUsbmon64) {
        static const Bytes usbmon = make_capture(link_type);
        return usbmon;
    }
    static const Bytes usbpcap = make_capture(link_type);
    return usbpcap;
}

double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Bytes the lists own: their arrays and every heap buffer of their elements.
std::size_t text_heap(const std::string& text) {
    return text.capacity() > 15 ? text.capacity() + 1 : 0;  // beyond the inline buffer
}
double held_mib(const korvane::PcapPackets& packets, const std::vector<korvane::UrbEvent>& events) {
    std::size_t bytes = packets.capacity() * sizeof(korvane::PcapPacket) +
                        events.capacity() * sizeof(korvane::UrbEvent);
    for (const auto& p : packets)
        bytes += p.data.capacity();
    for (const auto& e : events) {
        const korvane::UsbTransfer& t = e.transfer;
        bytes += e.payload.capacity() + text_heap(t.id) + text_heap(t.timestamp) +
                 text_heap(t.urb_id) + text_heap(t.event_type) + text_heap(t.device_key) +
                 text_heap(t.endpoint_label);
    }
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Cold runs hand the freed memory back to the system after each iteration,
// so that every iteration touches fresh pages as a first import does; warm
// runs reuse it as a running program does after its first import.
void release_memory(benchmark::State& state) {
    if (state.range(1) != 0) malloc_trim(0);
}

void report(benchmark::State& state, const Bytes& file, double held_mib) {
    state.counters["records/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
    state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
    state.counters["held_MiB"] = held_mib;
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}

// Container and parser, keeping every packet and event as an importer does.
// Returns the number of events.
std::size_t read_and_parse(const Bytes& file, korvane::PcapPackets& packets,
                           std::vector<korvane::UrbEvent>& events) {
    auto read = korvane::parse_capture_file(file);
    if (!read.ok()) return 0;
    packets = std::move(read).value();
    events.reserve(packets.size());
    for (const korvane::PcapPacket& packet : packets) {
        if (auto event = korvane::dispatch_link_type(packet, packet.index)) {
            events.push_back(std::move(*event));
        }
    }
    return events.size();
}

// `body` reads into its two lists; a warm run first makes one untimed pass.
template <typename Body>
void run(benchmark::State& state, Body body) {
    const Bytes& file = capture_of(static_cast<std::uint32_t>(state.range(0)));
    korvane::PcapPackets packets;
    std::vector<korvane::UrbEvent> events;
    if (state.range(1) == 0) {
        body(file, packets, events);
        packets = korvane::PcapPackets();
        events = std::vector<korvane::UrbEvent>();
    }
    double held = 0;
    for (auto _ : state) {
        const std::size_t count = body(file, packets, events);
        benchmark::DoNotOptimize(count);
        state.PauseTiming();
        if (count != kRecords) state.SkipWithError("records were lost");
        held = held_mib(packets, events);
        packets = korvane::PcapPackets();  // frees, where `= {}` would keep the capacity
        events = std::vector<korvane::UrbEvent>();
        release_memory(state);
        state.ResumeTiming();
    }
    report(state, file, held);
}

void BM_ReadAndParse(benchmark::State& state) {
    run(state, read_and_parse);
}

// The container alone, for the share of each stage.
void BM_ReadOnly(benchmark::State& state) {
    run(state,
        [](const Bytes& file, korvane::PcapPackets& packets,
           std::vector<korvane::UrbEvent>&) -> std::size_t {
            auto read = korvane::parse_capture_file(file);
            if (!read.ok()) return 0;
            packets = std::move(read).value();
            return packets.size();
        });
}

void formats(benchmark::internal::Benchmark* b) {
    b->ArgNames({"link_type", "cold"});
    for (int cold : {0, 1}) {
        for (long link_type : {korvane::kLinkTypeUsbmon64, korvane::kLinkTypeUsbpcap}) {
            b->Args({link_type, cold});
        }
    }
    b->Unit(benchmark::kMillisecond)->MinTime(1.0);
}

}  // namespace

BENCHMARK(BM_ReadAndParse)->Apply(formats);
BENCHMARK(BM_ReadOnly)->Apply(formats);

int main(int argc, char** argv) {
    // Large blocks come from the heap, not from separate mappings, and freed
    // memory stays with the process unless a cold run hands it back.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
