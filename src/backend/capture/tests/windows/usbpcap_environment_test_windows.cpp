// The USBPcap environment against the system's own reg.exe and sc.exe (Wine's, where the
// tests run under Wine), on a machine without the USBPcap service: the tool stand-in lists
// no interface, so the service query decides, and a repair leaves nothing to restart.
#include <windows.h>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace korvane
