// The Windows halves of the capture seams: the named-pipe server and its overlapped
// reads, the long-running child in its job, and the wait over their handles.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/capture_pipe.hpp"
#include "platform/poll_runtime.hpp"
#include "platform/running_child.hpp"
#include "testsupport/fake_tool.hpp"

namespace korvane {
namespace {

using namespace std::chrono_literals;

std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());  // the pipe names here are ASCII
}

// Wine names itself in ntdll; it does not refuse a second instance of a pipe name.
bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Waits (bounded) for one source.
bool ready_within(PollRuntime& runtime, Waitable source, std::chrono::seconds limit) {
    auto ready = runtime.wait_ready({&source, 1}, MonotonicClock::now() + limit);
    return ready.ok() && ready->has_value();
}

TEST(CapturePipeOnWindows, AClientsBytesArriveThroughOverlappedReadsUntilItCloses) {
    auto runtime = PollRuntime::create();
    ASSERT_TRUE(runtime.ok());
    auto server = CapturePipeServer::create("korvane-usbpcap-test-read");
    ASSERT_TRUE(server.ok()) << server.error();
    EXPECT_EQ(server->path(), "\\\\.\\pipe\\korvane-usbpcap-test-read");
    // The first instance of its name: a second server of that name is refused (by Windows;
    // Wine lets it be made).
    if (!under_wine()) {
        EXPECT_FALSE(CapturePipeServer::create("korvane-usbpcap-test-read").ok());
    }
    for (const char* bad : {"", "a\\b", "a/b"})
        EXPECT_FALSE(CapturePipeServer::create(bad).ok()) << bad;

    auto nobody = server->accept_client();
    ASSERT_TRUE(nobody.ok());
    EXPECT_FALSE(nobody->has_value());  // no client yet

    const HANDLE client = CreateFileW(wide(server->path()).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(ready_within(*runtime, server->client_waiting(), 10s));
    auto accepted = server->accept_client();
    ASSERT_TRUE(accepted.ok()) << accepted.error();
    ASSERT_TRUE(accepted->has_value());
    PipeConnection connection = std::move(**accepted);
    auto again = server->accept_client();  // the one instance was handed out
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->has_value());

    std::uint8_t buffer[4];
    auto silent = connection.read_some(buffer);
    ASSERT_TRUE(silent.ok());
    EXPECT_FALSE(silent->has_value());  // nothing written yet: no wait, no end

    DWORD wrote = 0;
    ASSERT_TRUE(WriteFile(client, "abcdef", 6, &wrote, nullptr));
    std::string got;
    while (got.size() < 6) {
        ASSERT_TRUE(ready_within(*runtime, connection.ready(), 10s));
        auto read = connection.read_some(buffer);  // a smaller buffer than the write
        ASSERT_TRUE(read.ok()) << read.error();
        if (read->has_value()) got.append(reinterpret_cast<char*>(buffer), **read);
    }
    EXPECT_EQ(got, "abcdef");

    CloseHandle(client);
    ASSERT_TRUE(ready_within(*runtime, connection.ready(), 10s));
    auto end = connection.read_some(buffer);
    ASSERT_TRUE(end.ok()) << end.error();
    EXPECT_EQ(*end, std::optional<std::size_t>(0));

    // Dropped, the name is free again.
    server = CapturePipeServer::create("korvane-usbpcap-test-other");
    ASSERT_TRUE(server.ok());
    EXPECT_TRUE(CapturePipeServer::create("korvane-usbpcap-test-read").ok());
}

TEST(PollRuntimeOnWindows, AnswersTheFirstSignalledHandleOrNoneAtTheDeadline) {
    auto runtime = PollRuntime::create();
    ASSERT_TRUE(runtime.ok());
    const HANDLE a = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE b = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const Waitable both[] = {Waitable{reinterpret_cast<std::intptr_t>(a)},
                             Waitable{reinterpret_cast<std::intptr_t>(b)}};
    const auto start = MonotonicClock::now();
    auto none = runtime->wait_ready(both, start + 30ms);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    EXPECT_GE(MonotonicClock::now(), start + 30ms);

    SetEvent(b);
    EXPECT_EQ(runtime->wait_ready(both, MonotonicClock::now() + 10s)->value_or(9), 1u);
    SetEvent(a);  // both: the first in the list
    EXPECT_EQ(runtime->wait_ready(both, MonotonicClock::now() + 10s)->value_or(9), 0u);
    CloseHandle(a);
    CloseHandle(b);
}

TEST(RunningChildOnWindows, ReportsTheExitCodeAndWhatTheChildWroteToStandardError) {
    auto runtime = PollRuntime::create();
    ASSERT_TRUE(runtime.ok());
    testing::FakeToolBin bin;
    const auto tool = bin.install("USBPcapCMD.exe");
    bin.answer("USBPcapCMD.exe", "ignored", "Access denied\r\n", 3);
    auto child = RunningChild::spawn(tool, {"--capture", "two words"});
    ASSERT_TRUE(child.ok()) << child.error();
    EXPECT_GT(child->pid(), 0);
    ASSERT_TRUE(ready_within(*runtime, child->exited(), 20s));
    auto exit = child->wait_exit();
    ASSERT_TRUE(exit.ok()) << exit.error();
    EXPECT_EQ(format_child_exit(*exit), "exit status: 3");
    EXPECT_EQ(child->read_error_output(), "Access denied\r\n");
    EXPECT_EQ(bin.calls("USBPcapCMD.exe"),
              (std::vector<std::vector<std::string>>{{"--capture", "two words"}}));
    EXPECT_FALSE(child->wait_exit().ok());  // once only

    EXPECT_FALSE(RunningChild::spawn(bin.dir() / "absent.exe", {}).ok());

    // Ending a child that runs on, with everything it started, from the window's slot too,
    // is the capture's own test (the replay tool and its helper).
}

}  // namespace
}  // namespace korvane
