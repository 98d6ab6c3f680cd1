// A live capture end to end: the replay tool, standing in for USBPcapCMD.exe,
// streams 1,000,000 generated USBPcap records (bulk IN and OUT pairs, 10-byte
// payloads) into the capture pipe as fast as the socket takes them; the
// capture thread reads, parses, decodes and batches them; a window loop wakes
// every 16 ms, drains the capture channel (16 messages, batches offered
// without waiting and counted when dropped) and ingests each batch into the
// live workspace.
//
// "records/s" counts from the tool's attach (running) to the last batch
// ingested; "total_s" from the start of the thread (tool start and its
// record generation included). "capture_cpu" and "window_cpu" are each
// thread's CPU time over the streaming time. The "trigger" variant arms a
// stop trigger on an endpoint and a text that never match, so every record
// is tested. "lost" counts the records of the stream that did not reach the
// workspace: batches merge while the channel is full, so it is 0.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <variant>

#include "capture/capture_thread.hpp"
#include "domain/live_ingest.hpp"
#include "domain/workspace.hpp"
#include "domain/workspace_ops.hpp"

namespace {

using namespace korvane;
namespace fs = std::filesystem;

constexpr std::uint64_t kRecords = 1'000'000;
constexpr std::size_t kChannelCapacity = 16;
constexpr auto kFrame = std::chrono::milliseconds(16);

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double seconds_since(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

using Message = std::variant<CaptureState, LiveBatch>;

// The capture channel as the application core has it: statuses wait for
// room, batches are offered when there is room (else they merge on the
// capture side) and sent waiting once the capture's bound is reached.
struct Channel {
    std::mutex mutex;
    std::condition_variable room;
    std::deque<Message> queue;
    std::uint64_t dropped = 0;        // since the last delivered message
    std::uint64_t dropped_total = 0;  // over the capture
    double capture_cpu = 0.0;         // the capture thread's CPU time at its last message
};

class ChannelSink : public CaptureSink {
  public:
    explicit ChannelSink(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    void emit_capture_status(CaptureState state) override {
        std::unique_lock lock(channel_->mutex);
        channel_->room.wait(lock, [&] { return channel_->queue.size() < kChannelCapacity; });
        channel_->dropped = 0;
        channel_->queue.emplace_back(std::move(state));
        channel_->capture_cpu = thread_cpu_seconds();
    }
    void emit_capture_batch(LiveBatch batch) override {
        std::lock_guard lock(channel_->mutex);
        if (channel_->queue.size() >= kChannelCapacity) {
            ++channel_->dropped;
            ++channel_->dropped_total;
            return;
        }
        batch.dropped_batches = std::exchange(channel_->dropped, 0);
        channel_->queue.emplace_back(std::move(batch));
    }
    bool has_batch_room() const override {
        std::lock_guard lock(channel_->mutex);
        return channel_->queue.size() < kChannelCapacity;
    }
    void send_capture_batch(LiveBatch batch) override {
        std::unique_lock lock(channel_->mutex);
        channel_->room.wait(lock, [&] { return channel_->queue.size() < kChannelCapacity; });
        batch.dropped_batches = std::exchange(channel_->dropped, 0);
        channel_->queue.emplace_back(std::move(batch));
    }

  private:
    std::shared_ptr<Channel> channel_;
};

// A stop trigger on an endpoint and a text that no record of the stream has.
CaptureTrigger never_matching_trigger() {
    CaptureTrigger t;
    t.enabled = true;
    t.endpoint = "0x83";
    t.text = "never in these payloads";
    return normalize_capture_trigger(t);
}

struct RunFigures {
    double streaming_s = 0, total_s = 0, capture_cpu = 0, window_cpu = 0, ingest_s = 0;
    std::uint64_t batches = 0, drops = 0, transfers = 0, transactions = 0;
};

RunFigures run_capture(const fs::path& tool_folder, bool trigger) {
    const fs::path tool = tool_folder / "USBPcapCMD.exe";
    ::setenv("KORVANE_REPLAY_GENERATE", std::to_string(kRecords).c_str(), 1);
    ::setenv("KORVANE_REPLAY_MODE", "close", 1);

    CaptureRequest request;
    request.adapter_id = "windows-USBPcap1";
    if (trigger) request.trigger = never_matching_trigger();
    auto channel = std::make_shared<Channel>();
    UsbpcapCaptureTools tools;
    tools.locate_usbpcap_cmd = [tool] { return std::optional<fs::path>(tool); };
    tools.list_windows_pnp_devices = [] { return std::vector<UsbDeviceSummary>(); };

    SessionWorkspace ws = new_live_workspace();
    clear_trace(ws);
    ws.source = LiveSource{};
    RunFigures f;
    const auto start = std::chrono::steady_clock::now();
    const double window_cpu_start = thread_cpu_seconds();
    auto thread = start_capture_thread(CaptureThreadInput{request,
                                                          std::make_unique<ChannelSink>(channel),
                                                          new_shared_flag(),
                                                          new_shared_flag(),
                                                          tools,
                                                          {}});
    if (!thread) {
        std::fprintf(stderr, "capture thread: %s\n", thread.error().c_str());
        std::exit(1);
    }
    std::optional<std::chrono::steady_clock::time_point> running_at;
    double window_cpu_running = window_cpu_start;
    bool ended = false;
    auto next = start;
    std::deque<Message> drained;
    while (!ended) {
        next += kFrame;
        std::this_thread::sleep_until(next);
        {
            std::lock_guard lock(channel->mutex);
            drained.swap(channel->queue);
        }
        channel->room.notify_all();
        for (Message& m : drained) {
            if (auto* batch = std::get_if<LiveBatch>(&m)) {
                ++f.batches;
                const auto before = std::chrono::steady_clock::now();
                ingest_live_batch(ws, std::move(*batch));
                f.ingest_s += seconds_since(before);
            } else {
                const CaptureState& s = std::get<CaptureState>(m);
                ws.document.state = s;
                if (s.status == CaptureStatus::Running) {
                    running_at = std::chrono::steady_clock::now();
                    window_cpu_running = thread_cpu_seconds();
                }
                if (s.status == CaptureStatus::Stopped || s.status == CaptureStatus::Failed) {
                    ended = true;
                }
            }
        }
        drained.clear();
        // A frame that ran long starts the next one at the next 16 ms tick.
        while (next + kFrame < std::chrono::steady_clock::now())
            next += kFrame;
    }
    const auto end = std::chrono::steady_clock::now();
    const std::chrono::duration<double> streaming = end - running_at.value_or(start);
    f.streaming_s = streaming.count();
    f.total_s = std::chrono::duration<double>(end - start).count();
    f.window_cpu = (thread_cpu_seconds() - window_cpu_running) / f.streaming_s;
    f.capture_cpu = channel->capture_cpu / f.streaming_s;
    f.drops = channel->dropped_total;
    f.transfers = ws.transfers.size();
    f.transactions = ws.transactions.size();
    while (!thread->join_if_finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (ws.document.state.status != CaptureStatus::Stopped || f.transfers + f.drops == 0) {
        std::fprintf(stderr, "capture ended %d: %s\n", static_cast<int>(ws.document.state.status),
                     ws.document.state.error.value_or("").c_str());
    }
    return f;
}

void BM_LiveCaptureEndToEnd(benchmark::State& state) {
    const bool trigger = state.range(0) != 0;
    const fs::path folder =
        fs::temp_directory_path() / ("korvane-bench-live-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::remove(folder / "USBPcapCMD.exe");
    fs::create_symlink(KORVANE_USBPCAP_REPLAY, folder / "USBPcapCMD.exe");
    // Freed pages stay with the process: the timed runs work on memory the
    // untimed first run touched.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, -1);
    run_capture(folder, trigger);

    RunFigures f;
    for (auto _ : state) {
        f = run_capture(folder, trigger);
        state.SetIterationTime(f.streaming_s);
    }
    mallopt(M_MMAP_MAX, 65536);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    fs::remove_all(folder);

    state.counters["records_per_s"] = static_cast<double>(f.transfers) / f.streaming_s;
    state.counters["total_s"] = f.total_s;
    state.counters["batches"] = static_cast<double>(f.batches);
    state.counters["drops"] = static_cast<double>(f.drops);
    state.counters["lost"] = static_cast<double>(kRecords - f.transfers);
    state.counters["transfers"] = static_cast<double>(f.transfers);
    state.counters["transactions"] = static_cast<double>(f.transactions);
    state.counters["capture_cpu"] = f.capture_cpu;
    state.counters["window_cpu"] = f.window_cpu;
    state.counters["ingest_s"] = f.ingest_s;
}
BENCHMARK(BM_LiveCaptureEndToEnd)
    ->ArgName("trigger")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The capture thread alone: the same stream into a sink that takes every
// batch and drops it at once (no window), the capture side's own ceiling.
class DiscardingSink : public CaptureSink {
  public:
    explicit DiscardingSink(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    void emit_capture_status(CaptureState state) override {
        std::lock_guard lock(channel_->mutex);
        channel_->queue.emplace_back(std::move(state));
        channel_->capture_cpu = thread_cpu_seconds();
        channel_->room.notify_all();
    }
    void emit_capture_batch(LiveBatch batch) override { transfers_ += batch.transfers.size(); }
    ~DiscardingSink() override {
        std::lock_guard lock(channel_->mutex);
        channel_->dropped_total = transfers_;  // the transfers seen
    }

  private:
    std::shared_ptr<Channel> channel_;
    std::uint64_t transfers_ = 0;
};

void BM_CaptureThreadAlone(benchmark::State& state) {
    const bool trigger = state.range(0) != 0;
    const fs::path folder =
        fs::temp_directory_path() / ("korvane-bench-live-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::remove(folder / "USBPcapCMD.exe");
    fs::create_symlink(KORVANE_USBPCAP_REPLAY, folder / "USBPcapCMD.exe");
    ::setenv("KORVANE_REPLAY_GENERATE", std::to_string(kRecords).c_str(), 1);
    ::setenv("KORVANE_REPLAY_MODE", "close", 1);
    CaptureRequest request;
    request.adapter_id = "windows-USBPcap1";
    if (trigger) request.trigger = never_matching_trigger();
    UsbpcapCaptureTools tools;
    tools.locate_usbpcap_cmd = [tool = folder / "USBPcapCMD.exe"] { return std::optional(tool); };
    tools.list_windows_pnp_devices = [] { return std::vector<UsbDeviceSummary>(); };

    double streaming = 0, cpu = 0;
    std::uint64_t transfers = 0;
    for (auto _ : state) {
        auto channel = std::make_shared<Channel>();
        const double cpu_before = 0;
        std::optional<std::chrono::steady_clock::time_point> running_at;
        auto thread =
            start_capture_thread(CaptureThreadInput{request,
                                                    std::make_unique<DiscardingSink>(channel),
                                                    new_shared_flag(),
                                                    new_shared_flag(),
                                                    tools,
                                                    {}});
        bool ended = false;
        while (!ended) {
            std::unique_lock lock(channel->mutex);
            channel->room.wait(lock, [&] { return !channel->queue.empty(); });
            for (const Message& m : channel->queue) {
                const CaptureState& s = std::get<CaptureState>(m);
                if (s.status == CaptureStatus::Running)
                    running_at = std::chrono::steady_clock::now();
                if (s.status == CaptureStatus::Stopped || s.status == CaptureStatus::Failed) {
                    ended = true;
                }
            }
            channel->queue.clear();
        }
        streaming = seconds_since(running_at.value_or(std::chrono::steady_clock::now()));
        while (!thread->join_if_finished())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cpu = (channel->capture_cpu - cpu_before) / streaming;
        transfers = channel->dropped_total;
        state.SetIterationTime(streaming);
    }
    fs::remove_all(folder);
    state.counters["records_per_s"] = static_cast<double>(transfers) / streaming;
    state.counters["transfers"] = static_cast<double>(transfers);
    state.counters["capture_cpu"] = cpu;
}
BENCHMARK(BM_CaptureThreadAlone)
    ->ArgName("trigger")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
