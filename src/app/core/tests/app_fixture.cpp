/*
 * Supports the application tests with a scripted worker dispatch, an isolated home folder, waits
 * with a time limit and small usbmon captures. RecordingDispatch notes the requests that reach the
 * worker thread and can hold them there, so a test can look at the window while work is under way.
 * AppTest starts the application inside a temporary home and removes it afterwards. The wait
 * helpers poll for what the worker does on its own thread.
 */
#include "app_fixture.hpp"

#include <chrono>
#include <thread>
#include <tuple>

#include "app/core/replies.hpp"
#include "domain/import.hpp"
#include "testsupport/pcap_writer.hpp"
#include "testsupport/usb_records.hpp"

namespace korvane::apptest {
namespace {

// An upper limit, not a delay: the waits below return as soon as their condition holds.
constexpr auto kPatience = std::chrono::seconds(30);

}  // namespace

// ---- RecordingDispatch --------------------------------------------------------------

SeenRequest describe(const WorkerRequest& request) {
    // Keeps the variant index, ids and path, not the session, so the record stays small and
    // outlives the request.
    SeenRequest seen;
    seen.kind = request.index();
    seen.request_id = request_id_of(request);
    seen.epoch = epoch_of(request);
    if (const auto* open = std::get_if<request::OpenCapture>(&request)) {
        seen.path = open->path.string();
        seen.as_reference = open->as_reference;
    } else if (const auto* save = std::get_if<request::SaveSession>(&request)) {
        seen.path = save->path.string();
    } else if (const auto* exp = std::get_if<request::ExportSession>(&request)) {
        seen.path = exp->request.path.string();
    }
    return seen;
}

WorkerDispatch RecordingDispatch::dispatch() const {
    // The function captures its own copy of the state pointer, so the test and the worker thread
    // work on the same record.
    return [state = state_](WorkerRequest request) -> WorkerReply {
        std::function<WorkerReply(WorkerRequest)> answer;
        {
            std::unique_lock lock(state->mutex);
            // Noted before the wait, so that wait_entered can return while the request is still
            // held.
            state->seen.push_back(describe(request));
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return !state->held; });
            // Copied after the wait, so an answer set during a hold is the one used. It is called
            // without the lock, which lets it block or call back into this object.
            answer = state->answer;
        }
        if (answer) return answer(std::move(request));
        return reply::InfoNotice{"done", "", request_id_of(request), epoch_of(request)};
    };
}

std::vector<SeenRequest> RecordingDispatch::seen() const {
    std::lock_guard lock(state_->mutex);
    return state_->seen;
}

std::size_t RecordingDispatch::entered() const {
    std::lock_guard lock(state_->mutex);
    return state_->seen.size();
}

void RecordingDispatch::wait_entered(std::size_t n) const {
    std::unique_lock lock(state_->mutex);
    // The result of the wait is not reported: on a timeout this returns as usual, and the test has
    // to check the count itself.
    state_->changed.wait_for(lock, kPatience, [&] { return state_->seen.size() >= n; });
}

// Stops requests that have not yet passed the wait in dispatch; one that is already being answered
// goes on.
void RecordingDispatch::hold() {
    std::lock_guard lock(state_->mutex);
    state_->held = true;
}

void RecordingDispatch::release() {
    {
        std::lock_guard lock(state_->mutex);
        state_->held = false;
    }
    // Held requests and wait_entered share one condition variable, so waking a single waiter could
    // pick the wrong one.
    state_->changed.notify_all();
}

void RecordingDispatch::set_answer(std::function<WorkerReply(WorkerRequest)> answer) {
    std::lock_guard lock(state_->mutex);
    state_->answer = std::move(answer);
}

// ---- AppTest ------------------------------------------------------------------------------

AppTest::AppTest()
    : home(testing::make_temp_dir("korvane-home")),
      harness(quarn::testing::HarnessOptions{.load_fonts = false}) {
    home_env.emplace("HOME", home.string());
    xdg_env.emplace("XDG_DATA_HOME", (home / "data").string());
    // Keeps both results, as the destructor needs data_root to undo this step.
    std::tie(data_root, first_made_folder) = detail::enter_test_data_root(home);
    harness.ctx().set_repaint_waker([count = repaints] { ++*count; });
}

AppTest::~AppTest() {
    // The data root is left before its folder is deleted. The error_code overload keeps a failed
    // delete from throwing out of the destructor.
    detail::leave_test_data_root(data_root);
    std::error_code ignored;
    fs::remove_all(home, ignored);
}

void AppTest::write_settings(std::string_view text) {
    fs::create_directories(settings_dir());
    testing::write_text(settings_file(), text);
}

Result<std::unique_ptr<AnalyzerApp>, std::string> AppTest::start(
    std::optional<fs::path> capture_path, WorkerSetup setup, quarn::Context* ctx) {
    AppServices services;
    // Must run before the move below, since it takes both setup and services.
    detail::use_test_usbmon(setup, services, home);
    services.worker = std::move(setup);
    return new_analyzer_app(ctx ? *ctx : harness.ctx(), std::move(capture_path),
                            std::move(services));
}

std::unique_ptr<AnalyzerApp> AppTest::start_ok(std::optional<fs::path> capture_path,
                                               WorkerSetup setup, quarn::Context* ctx) {
    auto app = start(std::move(capture_path), std::move(setup), ctx);
    if (!app) {
        // ADD_FAILURE marks the test as failed but does not stop it, so the caller must check for
        // null before using the application.
        ADD_FAILURE() << app.error();
        return nullptr;
    }
    return std::move(app).value();
}

// ---- waiting ----------------------------------------------------------------------------------

std::optional<WorkerReply> next_reply(AnalyzerApp& app) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        auto got = app.worker.replies.try_recv();
        if (got.status == TryRecvStatus::Value) return std::move(got.value);
        if (got.status == TryRecvStatus::Disconnected) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

void apply_next_replies(AnalyzerApp& app, int n) {
    for (int i = 0; i < n; ++i) {
        auto reply = next_reply(app);
        // ASSERT_TRUE leaves just this function; the calling test goes on unless it checks for a
        // fatal failure.
        ASSERT_TRUE(reply) << "reply " << i << " of " << n << " did not come";
        const bool update = std::holds_alternative<reply::WorkUpdate>(*reply);
        apply_worker_reply(app, std::move(*reply));
        // With n = 2, an update followed by two replies gives three rounds: the update is applied
        // but not counted.
        if (update) --i;  // progress on the way to a reply
    }
}

// Returns quietly on a timeout, so the test still has to check thread_ended.
void wait_worker_ended(const WorkerHandle& handle) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!handle.thread_ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Waits for at least n; the counter may already be higher on return.
void wait_count(const std::atomic<int>& counter, int n) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (counter.load() < n && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// ---- captures -------------------------------------------------------------------------------

void write_usbmon_capture(const fs::path& path, int transactions, bool stall_last) {
    testing::PcapWriter pcap(220);
    for (int i = 0; i < transactions; ++i) {
        const testing::UsbmonHeader s =
            testing::usbmon_submission(0x1000 + static_cast<std::uint64_t>(i), 3, 0x81, 4, 4);
        // The completion is built from its submission, so the two belong together. With three
        // transactions and stall_last set, the ones at 0 and 1 end with status 0 and the one at 2
        // with -32.
        const testing::UsbmonHeader c =
            testing::usbmon_completion(s, (stall_last && i + 1 == transactions) ? -32 : 0);
        // Transactions lie one second apart, and within each the completion follows its
        // submission, which keeps the records in time order.
        const auto sec = static_cast<std::uint32_t>(1'700'000'000 + i);
        pcap.packet(testing::usbmon_record(s), sec, 100);
        pcap.packet(testing::usbmon_record(c, testing::Bytes{1, 2, 3, 4}), sec, 300);
    }
    testing::write_file_bytes(path, pcap.bytes());
}

CaptureSession imported_session(const fs::path& dir, int transactions, std::string title) {
    // The file name is fixed, so a second call with the same folder writes to the same path.
    const fs::path path = dir / "fixture.pcap";
    write_usbmon_capture(path, transactions);
    auto session = import_capture_file(path);
    if (!session) {
        ADD_FAILURE() << format_backend_error(session.error());
        // An empty session comes back after a failed import; the test is already marked as failed.
        return {};
    }
    session->title = std::move(title);
    return std::move(session).value();
}

}  // namespace korvane::apptest
