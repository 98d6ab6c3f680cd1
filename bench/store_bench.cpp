// Session store. First, in fresh processes of this benchmark: a generated
// usbmon capture of 1,000,000 records is imported and saved, and the file is
// loaded again, beside `cp` of the saved file on the same disk followed by
// `sync` (the save flushes its file before the rename), and the sqlite3 shell inserting the same
// rows into the same schema in one transaction (the SQL that the shell's own .dump writes of the
// saved file): the save as a ratio to the shell, the load as a ratio to the
// import of the capture it came from and to the shell reading the rows the
// load reads (its output thrown away). Then, in this process, save and load of
// a generated session of 1,000,000 transfers (500,000 URBs on three devices,
// payloads on nine in ten transfers, decoded events where the class decoders
// find them): the wall time of each and, for the save, the peak memory it
// adds, as a ratio to the session's own heap.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "base/huge_pages.hpp"
#include "domain/import.hpp"
#include "domain/transactions.hpp"
#include "generated_usbmon.hpp"
#include "peers.hpp"
#include "storage/session_store.hpp"
#include "testsupport/paths.hpp"
#include "usb/descriptors.hpp"
#include "usb/statistics.hpp"

// ---- heap accounting: every operator new of the process is counted -------------

namespace {
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void* counted_alloc(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    const auto live = g_live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                      static_cast<std::int64_t>(malloc_usable_size(p));
    auto peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return p;
}
void counted_free(void* p) noexcept {
    if (p == nullptr) return;
    g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
    return counted_alloc(size);
}
void* operator new[](std::size_t size) {
    return counted_alloc(size);
}
void operator delete(void* p) noexcept {
    counted_free(p);
}
void operator delete[](void* p) noexcept {
    counted_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    counted_free(p);
}

namespace {

using namespace korvane;

constexpr std::size_t kTransfers = 1'000'000;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Fresh process: imports `capture`, saves it to `file`; writes both times.
int save_child(const char* capture, const char* file, const char* result) {
    auto start = std::chrono::steady_clock::now();
    auto session = import_capture_file(capture);
    if (!session) return 1;
    const double import_s = seconds_since(start);
    start = std::chrono::steady_clock::now();
    if (!save_session(file, *session)) return 1;
    const double save_s = seconds_since(start);
    {
        std::ofstream(result) << import_s << ' ' << save_s << ' ' << session->transfers.size()
                              << '\n';
    }
    ::_exit(0);  // the session's teardown is measured by neither
}

// Fresh process: loads `file`; writes the time.
int load_child(const char* file, const char* result) {
    const auto start = std::chrono::steady_clock::now();
    auto session = open_session_file(file);
    if (!session) return 1;
    { std::ofstream(result) << seconds_since(start) << ' ' << session->transfers.size() << '\n'; }
    ::_exit(0);
}

void BM_StoreFreshProcess(benchmark::State& state) {
    const auto dir = testing::make_temp_dir("korvane-store-peer");
    const std::string capture = (dir / "generated.pcap").string();
    const std::string file = (dir / "saved.kvane").string();
    const std::string result = (dir / "result.txt").string();
    bench::write_generated_usbmon(capture, kTransfers, {.bulk_bytes = 32, .stall_every = 50});
    double import_s = 0, save_s = 0, load_s = 0, shell_s = 0, shell_read_s = 0, cp_sync_s = 0;
    std::size_t transfers = 0;
    bool shell = bench::have_program("sqlite3");
    for (auto _ : state) {
        if (!bench::run_child(bench::self_path(), {"--save-child", capture, file, result}).ok) {
            state.SkipWithError("the import or the save failed");
            break;
        }
        std::ifstream(result) >> import_s >> save_s >> transfers;
        if (!bench::run_child(bench::self_path(), {"--load-child", file, result}).ok) {
            state.SkipWithError("the load failed");
            break;
        }
        std::ifstream(result) >> load_s;
        {
            const std::string copy = (dir / "copied.kvane").string();
            const auto copied = bench::run_child("cp", {file, copy});
            const auto synced = bench::run_child("sync", {copy});
            cp_sync_s = copied.ok && synced.ok ? copied.seconds + synced.seconds : 0;
            std::filesystem::remove(copy);
        }
        if (shell) {
            const std::string dump = (dir / "dump.sql").string();
            const std::string copy = (dir / "shell.db").string();
            shell = bench::run_child("sqlite3", {file, ".output " + dump, ".dump"}).ok;
            const auto run = bench::run_child("sqlite3", {copy}, dump);
            shell = shell && run.ok;
            shell_s = run.seconds;
            // The shell reading what the load reads, its output thrown away.
            const auto read = bench::run_child(
                "sqlite3",
                {file, ".output /dev/null",
                 "SELECT json, payload_preview_hex, payload_preview_ascii, payload_preview_length, "
                 "payload_truncated, id FROM transfers ORDER BY seq;",
                 "SELECT transfers.id, payloads.bytes FROM transfers JOIN payloads ON payloads.id "
                 "= transfers.data_ref;",
                 "SELECT json FROM decoded_events ORDER BY rowid;"});
            shell = shell && read.ok;
            shell_read_s = read.seconds;
            state.counters["dump_MB"] = static_cast<double>(std::filesystem::file_size(dump)) / 1e6;
        }
    }
    state.counters["transfers"] = static_cast<double>(transfers);
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
    state.counters["import_s"] = import_s;
    state.counters["save_s"] = save_s;
    state.counters["load_s"] = load_s;
    state.counters["load_to_import"] = load_s / import_s;
    if (cp_sync_s > 0) {
        state.counters["cp_sync_s"] = cp_sync_s;
        state.counters["save_to_cp_sync"] = save_s / cp_sync_s;
    }
    if (shell) {
        state.counters["sqlite3_s"] = shell_s;
        state.counters["save_to_sqlite3"] = save_s / shell_s;
        state.counters["sqlite3_read_s"] = shell_read_s;
        state.counters["load_to_sqlite3_read"] = load_s / shell_read_s;
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StoreFreshProcess)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

std::string timestamp_at(std::uint64_t usec) {
    return format_capture_timestamp(1'700'000'000 + static_cast<std::int64_t>(usec / 1'000'000),
                                    static_cast<std::int64_t>(usec % 1'000'000));
}

// Nine in ten URBs are 8-byte interrupt IN keyboard reports, the rest 32-byte
// bulk OUT writes; one bulk write in fifty stalls.
CaptureSession generate_session() {
    CaptureSession session;
    SessionDocument& doc = session.document;
    doc = new_capture_session("bench-session", timestamp_at(0));
    doc.state.status = CaptureStatus::Finished;
    doc.metadata = {{"title", "Generated capture"}, {"origin", "benchmark"}};
    session.title = "Generated capture";
    session.transfers.reserve(kTransfers);
    const Bytes report = {0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
    const Bytes write(32, 0x5A);
    std::uint64_t usec = 0;
    for (std::size_t n = 0; n < kTransfers; ++n) {
        const std::size_t urb = n / 2;
        const bool completion = n % 2 == 1;
        const bool bulk = urb % 10 == 9;
        UsbTransfer t;
        t.id = "packet-" + std::to_string(n);
        usec += 125;
        t.timestamp = timestamp_at(usec);
        t.urb_id = urb_id_text(0xffff880000000000ull + (urb % 4096) * 0x100);
        t.event_type = completion ? "callback" : "submission";
        t.bus = 1;
        t.address = static_cast<std::uint16_t>(2 + urb % 3);
        t.device_key = "linux:1:" + std::to_string(*t.address);
        t.direction = bulk ? TransferDirection::Out : TransferDirection::In;
        t.endpoint = bulk ? 0x02 : 0x81;
        t.endpoint_label = format_endpoint_label(t.endpoint, t.direction);
        t.transfer_type = bulk ? TransferType::Bulk : TransferType::Interrupt;
        if (completion) t.status = bulk && urb % 50 == 49 ? -32 : 0;
        t.requested_length = bulk ? 32 : 8;
        const bool carries = bulk != completion;  // OUT data on the submission, IN on the callback
        const Bytes& data = bulk ? write : report;
        t.actual_length = completion ? t.requested_length : 0;
        t.captured_length = carries ? data.size() : 0;
        if (carries) t.data_ref = "payload-" + std::to_string(n);
        const std::span<const std::uint8_t> payload =
            carries ? std::span(data) : std::span<const std::uint8_t>();
        for (DecodedEvent& event : decode_transfer_payload(t, payload).events) {
            event.id = "ev-" + std::to_string(doc.decoded_events.size());
            doc.decoded_events.push_back(event);
        }
        session.transfers.push_back(t, payload, carries);
    }
    doc.state.ended_at = session.transfers.timestamp(session.transfers.size() - 1);
    doc.statistics = compute_transfer_statistics(session.transfers, doc.state.started_at,
                                                 std::string_view(*doc.state.ended_at));
    session.transactions = assemble_transactions(session.transfers, doc.decoded_events);
    return session;
}

struct Fixture {
    std::filesystem::path dir = testing::make_temp_dir("korvane-store-bench");
    std::filesystem::path file = dir / "bench.kvane";
    std::int64_t heap_before = 0;
    CaptureSession session;
    std::int64_t session_heap = 0;

    Fixture() {
        heap_before = g_live.load();
        session = generate_session();
        session_heap = g_live.load() - heap_before;
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_StoreSave(benchmark::State& state) {
    Fixture& f = fixture();
    double worst = 0.0;
    for (auto _ : state) {
        const std::int64_t before = g_live.load();
        g_peak.store(before);
        sqlite3_int64 current = 0, high = 0;
        sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &current, &high, /*reset=*/1);
        auto saved = save_session(f.file.native(), f.session);
        if (!saved) state.SkipWithError(format_backend_error(saved.error()).c_str());
        sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &current, &high, 0);
        const double added = static_cast<double>(g_peak.load() - before + high);
        worst = std::max(worst, (static_cast<double>(f.session_heap) + added) / f.session_heap);
    }
    state.counters["transfers/s"] = benchmark::Counter(
        static_cast<double>(kTransfers), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["session_MB"] = static_cast<double>(f.session_heap) / 1e6;
    state.counters["peak_ratio"] = worst;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(f.file)) / 1e6;
    state.counters["events"] = static_cast<double>(f.session.document.decoded_events.size());
}
BENCHMARK(BM_StoreSave)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// One load of the saved session per iteration. `warm`: the same load into
// memory the process has touched before: the heap is never trimmed and an
// untimed load comes first, so the session's pages are not faulted in afresh.
void run_load(benchmark::State& state, bool warm) {
    Fixture& f = fixture();
    if (!std::filesystem::exists(f.file) && !save_session(f.file.native(), f.session)) {
        state.SkipWithError("save failed");
        return;
    }
    if (warm) {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, -1);
        auto first = open_session_file(f.file.native());
    }
    for (auto _ : state) {
        auto loaded = open_session_file(f.file.native());
        if (!loaded) {
            state.SkipWithError(format_backend_error(loaded.error()).c_str());
            break;
        }
        if (loaded->transfers.size() != kTransfers) state.SkipWithError("wrong transfer count");
        state.PauseTiming();
        loaded = make_error(BackendError{});  // freeing the session is not part of the load
        state.ResumeTiming();
    }
    if (warm) {
        mallopt(M_MMAP_MAX, 65536);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    }
    state.counters["transfers/s"] = benchmark::Counter(
        static_cast<double>(kTransfers), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_StoreLoad(benchmark::State& state) {
    run_load(state, false);
}
BENCHMARK(BM_StoreLoad)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_StoreLoadWarm(benchmark::State& state) {
    run_load(state, true);
}
BENCHMARK(BM_StoreLoadWarm)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // A child is a fresh process of the program, which starts as the
    // application does: with the heap on huge pages.
    if (argc >= 2 && std::string(argv[1]).ends_with("-child"))
        korvane::restart_with_huge_page_heap(argv);
    if (argc == 5 && std::string(argv[1]) == "--save-child")
        return save_child(argv[2], argv[3], argv[4]);
    if (argc == 4 && std::string(argv[1]) == "--load-child") return load_child(argv[2], argv[3]);
    // The capture the fresh-process benchmark saves, for profiling a save or a load alone.
    if (argc == 3 && std::string(argv[1]) == "--write-capture") {
        korvane::bench::write_generated_usbmon(argv[2], kTransfers,
                                               {.bulk_bytes = 32, .stall_every = 50});
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
