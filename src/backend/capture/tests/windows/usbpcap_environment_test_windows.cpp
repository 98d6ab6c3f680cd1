// The USBPcap environment against the system's own reg.exe and sc.exe (Wine's, where the
// tests run under Wine), on a machine without the USBPcap service: the tool stand-in lists
// no interface, so the service query decides, and a repair leaves nothing to restart.
#include <windows.h>

#include <gtest/gtest.h>

#include "capture/capture_environment.hpp"
#include "capture/windows/device_list.hpp"
#include "capture/windows/usbpcap_environment.hpp"
#include "platform/process_run.hpp"
#include "testsupport/fake_tool.hpp"

namespace korvane {
namespace {

std::string system_folder() {
    char folder[MAX_PATH];
    const UINT n = GetSystemDirectoryA(folder, MAX_PATH);
    return std::string(folder, n);
}

TEST(UsbpcapEnvironmentOnWindows, TheSystemsRegistryToolFindsNoServiceAndNothingIsRegistered) {
    testing::FakeToolBin bin;
    bin.install("USBPcapCMD.exe");
    bin.answer("USBPcapCMD.exe", "extcap {version=1.5.4.0}\r\n");
    bin.install("powershell.exe");
    bin.answer("powershell.exe", "", "", 0);
    // The stand-ins first, then the system's folder for reg.exe and sc.exe.
    testing::ScopedEnv path("PATH", bin.dir().string() + ";" + system_folder());
    testing::ScopedEnv program_files("ProgramFiles", std::nullopt);
    testing::ScopedEnv program_files_x86("ProgramFiles(x86)", std::nullopt);

    auto reg = run_program_on_path("reg.exe", {"query", "HKLM\\SOFTWARE"});
    if (!reg.ok() || reg->exit_code != 0) GTEST_SKIP() << "this system has no working reg.exe";
    EXPECT_FALSE(query_usbpcap_service());
    EXPECT_EQ(probe_usbpcap_environment(),
              (std::vector<CaptureAdapter>{new_windows_adapter(
                  "windows-usbpcap", "USBPcap", AdapterStatus::MissingDependency,
                  std::string(kUsbpcapUnregisteredDetail))}));

    // What the elevated start would run fails on the missing service.
    auto start = run_program_on_path("sc.exe", {"start", "USBPcap"});
    ASSERT_TRUE(start.ok()) << start.error();
    EXPECT_NE(start->exit_code, 0);

    const UsbpcapSetupReport report = repair_usbpcap_service(std::chrono::milliseconds(0));
    EXPECT_FALSE(report.ready);
    EXPECT_FALSE(report.restart_required);
    EXPECT_EQ(bin.calls("powershell.exe"),
              (std::vector<std::vector<std::string>>{usbpcap_repair_arguments()}));
}

// PATH split at semicolons comes first, then %ProgramFiles% before %ProgramFiles(x86)%, the
// Wireshark extcap folder before the USBPcap one; a folder of the tool's name does not count.
TEST(UsbpcapEnvironmentOnWindows, TheToolIsLookedUpOnPathThenInTheProgramFilesFolders) {
    namespace fs = std::filesystem;
    testing::FakeToolBin bin, other, programs, programs_x86;
    auto install_under = [](testing::FakeToolBin& root, const fs::path& folder) {
        fs::create_directories(root.dir() / folder);
        const fs::path tool = root.dir() / folder / "USBPcapCMD.exe";
        fs::copy_file(root.install("USBPcapCMD.exe"), tool);
        return tool;
    };
    const fs::path x86_wireshark = install_under(programs_x86, "Wireshark\\extcap");
    const fs::path x86_usbpcap = install_under(programs_x86, "USBPcap");
    const fs::path usbpcap = install_under(programs, "USBPcap");
    testing::ScopedEnv unset("PATH", std::nullopt);
    testing::ScopedEnv x86("ProgramFiles(x86)", programs_x86.dir().string());
    testing::ScopedEnv main_root("ProgramFiles", programs.dir().string());
    EXPECT_EQ(usbpcap_cmd_candidates(),
              (std::vector<fs::path>{programs.dir() / "Wireshark" / "extcap" / "USBPcapCMD.exe",
                                     usbpcap, x86_wireshark, x86_usbpcap}));
    EXPECT_EQ(locate_usbpcap_cmd(), usbpcap);

    fs::create_directory(bin.dir() / "USBPcapCMD.exe");
    const fs::path on_path = other.install("USBPcapCMD.exe");
    testing::ScopedEnv path("PATH", bin.dir().string() + ";relative;;" + other.dir().string());
    EXPECT_EQ(locate_usbpcap_cmd(), on_path);
}

// Windows shows its own capture paths alone: the USBPcap adapters and the Plug and Play
// devices, no usbmon bus and no usbmon access to repair.
TEST(UsbpcapEnvironmentOnWindows, TheMachinesEnvironmentIsUsbpcapAlone) {
    testing::FakeToolBin bin;
    const auto tool = bin.install("USBPcapCMD.exe");
    bin.answer("USBPcapCMD.exe", "interface {value=\\\\.\\USBPcap1}{display=USBPcap1}\r\n");
    bin.install("powershell.exe");
    bin.answer("powershell.exe", R"({"Name":"Board","PNPDeviceID":"USB\\VID_0483&PID_5740\\7"})");
    testing::ScopedEnv path("PATH", bin.dir().string());
    testing::ScopedEnv program_files("ProgramFiles", std::nullopt);
    testing::ScopedEnv program_files_x86("ProgramFiles(x86)", std::nullopt);

    const CaptureEnvironment env = probe_capture_environment(UsbmonSystem{});
    EXPECT_EQ(env.adapters,
              (std::vector<CaptureAdapter>{new_windows_adapter(
                  "windows-USBPcap1", "USBPcap1", AdapterStatus::Available, tool.string())}));
    ASSERT_EQ(env.devices.size(), 1u);
    EXPECT_EQ(env.devices[0].key, "windows:usb/vid_0483&pid_5740/7");
    EXPECT_EQ(env.usbmon, UsbmonAccess{});
    EXPECT_FALSE(env.sysfs_problem);
    EXPECT_EQ(describe_capture_interfaces(env.adapters, env.devices, env.usbmon),
              std::vector<std::string>{"1. windows-USBPcap1 (USBPcap1) [ready]"});

    std::filesystem::remove(tool);
    const CaptureEnvironment none = probe_capture_environment(UsbmonSystem{});
    EXPECT_EQ(describe_capture_interfaces(none.adapters, none.devices, none.usbmon),
              std::vector<std::string>{"1. windows-usbpcap (USBPcap) [missing] — " +
                                       std::string(kUsbpcapMissingDetail)});

    const UsbmonRepairReport repair = repair_usbmon_access(UsbmonSystem{});
    EXPECT_EQ(repair, (UsbmonRepairReport{
                          {}, "Linux usbmon repair is only available on Linux.", false, false}));
}

// Windows PowerShell writes to a pipe in the OEM code page: a device whose name is not
// ASCII is still listed, its name read as UTF-8.
TEST(UsbpcapEnvironmentOnWindows, DeviceNamesWrittenInTheOemCodePageAreKept) {
    testing::FakeToolBin bin;
    bin.install("powershell.exe");
    bin.answer(
        "powershell.exe",
        "{\"Name\":\"P\x82riph\x82rique USB\",\"PNPDeviceID\":\"USB\\\\VID_0001&PID_0002\\\\1\"}");
    testing::ScopedEnv path("PATH", bin.dir().string());
    const auto devices = list_windows_pnp_devices();
    ASSERT_EQ(devices.size(), 1u);
    ASSERT_TRUE(devices[0].product);
    if (GetOEMCP() == 437 || GetOEMCP() == 850) {
        EXPECT_EQ(*devices[0].product, "P\xc3\xa9riph\xc3\xa9rique USB");
    }
    EXPECT_EQ(console_text("already UTF-8: \xc3\xa9"), "already UTF-8: \xc3\xa9");
}

}  // namespace
}  // namespace korvane
