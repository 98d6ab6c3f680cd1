/*
 * Checks on Linux that opening something other than a regular file is refused at once, and that
 * the environment, repair and restart requests report what the machine offers. The opens run on a
 * second thread under a time limit, so a blocked one becomes a failure and not a hang. The
 * environment test uses empty system folders and a folder of fake commands, and its steps depend
 * on their order, since each command is added or removed just before the request that should
 * notice it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "app/core/worker.hpp"
#include "app_fixture.hpp"
#include "dispatch_fixture.hpp"

namespace korvane::apptest {
namespace {

// Opening a FIFO, a device or a folder never waits for a writer: every route refuses
// them before anything is opened, so the worker goes on with the next request.
TEST_F(DispatchTest, OpenRefusesWhatIsNotARegularFileWithoutWaiting) {
    // The three names take the three routes: session file only, session then import, and import
    // only.
    ASSERT_EQ(::mkfifo((dir / "pipe.kvane").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.dat").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.pcap").c_str(), 0600), 0);
    fs::create_directories(dir / "folder.kvane");
    struct Case {
        fs::path path;
        const char* message;
    } cases[] = {
        {dir / "pipe.kvane", "the path is a FIFO, not a regular file"},
        {dir / "pipe.dat", "PCAP read failed: the path is a FIFO, not a regular file"},
        {dir / "pipe.pcap", "PCAP read failed: the path is a FIFO, not a regular file"},
        {"/dev/zero", "PCAP read failed: the path is a device, not a regular file"},
        {dir / "folder.kvane", "the path is a folder, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        // Opening a FIFO for reading normally blocks until a writer appears, so the call gets its
        // own thread.
        auto reply = std::async(std::launch::async, [&] { return open(c.path); });
        if (reply.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // Release the open that waits for a writer, so the test can end.
            const int fd = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            ADD_FAILURE() << "the open waited for a writer";
            continue;
        }
        const WorkerReply got = reply.get();
        EXPECT_EQ(as<reply::ErrorNotice>(got).title, "Could not open capture");
        EXPECT_EQ(as<reply::ErrorNotice>(got).message, c.message);
    }
}

TEST_F(DispatchTest, EnvironmentRepairsAndRestart) {
    // A machine without usbmon and without USBPcapCMD.exe: the all-buses
    // adapter says what is missing, and nothing speaks of USBPcap.
    UsbmonSystem machine;
    // Nothing is created under these roots, so the result does not depend on the usbmon state of
    // the machine running the test.
    machine.sys_root = home / "sys";
    machine.dev_root = home / "dev";
    const auto env = dispatch_worker_request(request::RefreshEnvironment{4, 9}, machine);
    const auto& ready = as<reply::EnvironmentReady>(env);
    ASSERT_EQ(ready.adapters.size(), 1u);
    EXPECT_EQ(ready.adapters[0].id, "linux-usbmon0");
    EXPECT_EQ(ready.adapters[0].status, AdapterStatus::MissingDependency);
    EXPECT_TRUE(ready.devices.empty());
    // The reply must agree with a direct probe of the same machine, and the next line pins the
    // status itself.
    EXPECT_EQ(ready.usbmon, probe_usbmon_access(machine));
    EXPECT_EQ(ready.usbmon.status, "not-loaded");
    EXPECT_EQ(ready.request_id, 4u);
    EXPECT_EQ(ready.epoch, 9u);

    // With no pkexec to be found the repair cannot ask for rights. That still comes back as a
    // repair report, not as an error notice.
    const auto usbmon = dispatch_worker_request(request::RepairUsbmon{5, 9}, machine);
    EXPECT_EQ(as<reply::UsbmonRepaired>(usbmon).report,
              (UsbmonRepairReport{{},
                                  "Linux usbmon access was not enabled: pkexec was not found. "
                                  "Run the commands below in a terminal.",
                                  false,
                                  false}));

    // With USBPcapCMD.exe on PATH its interfaces follow the usbmon buses.
    bin.install("USBPcapCMD.exe");
    // After C++ escapes the tool prints value=\\.\USBPcap1. The adapter id below is "windows-"
    // followed by the name after that device prefix.
    bin.answer("USBPcapCMD.exe", "interface {value=\\\\.\\USBPcap1}{display=USBPcap1}\n");
    const auto with_tool = dispatch_worker_request(request::RefreshEnvironment{4, 9}, machine);
    const auto& both = as<reply::EnvironmentReady>(with_tool).adapters;
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].id, "linux-usbmon0");
    EXPECT_EQ(both[1].id, "windows-USBPcap1");
    EXPECT_EQ(both[1].status, AdapterStatus::Available);
    // Removed again so that the repair below meets a missing tool.
    std::filesystem::remove(bin.dir() / "USBPcapCMD.exe");

    const auto usbpcap = dispatch_worker_request(request::RepairUsbpcap{6, 9});
    EXPECT_EQ(as<reply::UsbpcapRepaired>(usbpcap).report.message,
              "USBPcapCMD.exe was not found. Install USBPcap first.");

    // No shutdown.exe is installed yet, so the command cannot start and the system's error text
    // ends the message.
    const auto absent = dispatch_worker_request(request::RestartWindows{7, 9});
    EXPECT_EQ(as<reply::ErrorNotice>(absent).title, "Restart failed");
    EXPECT_EQ(as<reply::ErrorNotice>(absent).message,
              "Failed to trigger restart: No such file or directory");

    bin.install("shutdown.exe");
    // The last argument is the exit code. Zero counts as a restart request accepted, which gives
    // an InfoNotice.
    bin.answer("shutdown.exe", "", "", 0);
    const auto restart = dispatch_worker_request(request::RestartWindows{8, 9});
    EXPECT_EQ(as<reply::InfoNotice>(restart).title, "Windows restart requested");
    EXPECT_EQ(as<reply::InfoNotice>(restart).message,
              "Windows will restart shortly to activate USBPcap.");
    EXPECT_EQ(as<reply::InfoNotice>(restart).request_id, 8u);

    // Here the command starts but exits with 1 and prints nothing, so the failure notice has an
    // empty message, unlike the failure to start above.
    bin.answer("shutdown.exe", "", "", 1);
    EXPECT_EQ(
        as<reply::ErrorNotice>(dispatch_worker_request(request::RestartWindows{9, 9})).message, "");
}

}  // namespace
}  // namespace korvane::apptest
