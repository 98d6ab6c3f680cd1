// The cases of the USBPcap environment that lean on Linux: tools that are shell scripts,
// and PATH values split at colons.
#include <gtest/gtest.h>

#include <filesystem>

#include "capture/windows/usbpcap_environment.hpp"
#include "testsupport/paths.hpp"
#include "windows/tool_fixture.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

CaptureAdapter available_on_linux(std::string id, std::string label, const fs::path& tool) {
    return new_windows_adapter(std::move(id), std::move(label), AdapterStatus::Available,
                               tool.string());
}

class UsbpcapEnvironmentLinuxTest : public FakeToolsTest {};

// A listing that hangs, or prints without end, ends at its limits with the
// interfaces it printed before.
TEST_F(UsbpcapEnvironmentLinuxTest, TheInterfaceListingEndsAtItsDeadlineAndItsOutputCap) {
    const fs::path dir = testing::make_temp_dir("korvane-extcap-limits");
    // Separate folders let both scripts carry the tool's file name.
    const fs::path hangs = dir / "hangs" / "USBPcapCMD.exe";
    const fs::path floods = dir / "floods" / "USBPcapCMD.exe";
    fs::create_directories(hangs.parent_path());
    fs::create_directories(floods.parent_path());
    // The paths are absolute because PATH holds only the fake tools. exec puts sleep in the
    // shell's place, so ending that one process leaves no child behind.
    testing::write_text(hangs,
                        "#!/bin/sh\necho 'interface {value=USBPcap1}{display=Hub}'\n"
                        "exec /bin/sleep 60\n");
    // COM1 lines never become adapters, so the result is the same wherever the cap cuts the
    // output, even in the middle of a line.
    testing::write_text(floods,
                        "#!/bin/sh\necho 'interface {value=USBPcap2}'\n"
                        "exec /usr/bin/yes 'interface {value=COM1}'\n");
    fs::permissions(hangs, fs::perms::owner_all);
    fs::permissions(floods, fs::perms::owner_all);

    RunLimits limits;
    // Far below the script's 60 seconds of sleep, and its single line stays far below the cap, so
    // only the deadline can end this run.
    limits.deadline = std::chrono::milliseconds(300);
    limits.output_limit = 1 << 20;
    EXPECT_EQ(list_usbpcap_interfaces(hangs, limits),
              (std::vector<CaptureAdapter>{available_on_linux("windows-USBPcap1", "Hub", hangs)}));
    // Raised so that the cap of 1 << 20, or 1048576, ends the endless output long before the
    // deadline does.
    limits.deadline = std::chrono::seconds(60);
    EXPECT_EQ(
        list_usbpcap_interfaces(floods, limits),
        (std::vector<CaptureAdapter>{available_on_linux("windows-USBPcap2", "USBPcap2", floods)}));
    fs::remove_all(dir);
}

TEST_F(UsbpcapEnvironmentLinuxTest, LookupOrderAndWhatCountsAsTheTool) {
    testing::FakeToolBin other;
    const fs::path programs = testing::make_temp_dir("korvane-programs");
    const fs::path programs_x86 = testing::make_temp_dir("korvane-programs-x86");
    auto install_under = [](const fs::path& root, const fs::path& folder) {
        fs::create_directories(root / folder);
        testing::FakeToolBin source;
        fs::copy_file(source.install("USBPcapCMD.exe"), root / folder / "USBPcapCMD.exe");
        return root / folder / "USBPcapCMD.exe";
    };
    const fs::path x86_usbpcap = install_under(programs_x86, "USBPcap");
    const fs::path x86_wireshark = install_under(programs_x86, "Wireshark/extcap");
    const fs::path usbpcap = install_under(programs, "USBPcap");
    testing::ScopedEnv x86("ProgramFiles(x86)", programs_x86.string());
    // The USBPcap copy was installed first, yet the Wireshark folder is searched before it.
    EXPECT_EQ(locate_usbpcap_cmd(), x86_wireshark);
    testing::ScopedEnv main_root("ProgramFiles", programs.string());
    // The root outranks the folder: this root has no Wireshark copy, but its USBPcap one still
    // beats both copies under the x86 root.
    EXPECT_EQ(locate_usbpcap_cmd(), usbpcap);

    // A folder of that name and a relative entry are passed over; PATH comes first.
    fs::create_directory(bin.dir() / "USBPcapCMD.exe");
    const auto on_path = other.install("USBPcapCMD.exe");
    const fs::path cwd = fs::current_path();
    // From here the relative PATH entry below does lead to a real tool, so passing it over can
    // only be due to its being relative. The "::" adds an empty entry, which must not count
    // either.
    fs::current_path(other.dir().parent_path());
    testing::ScopedEnv path("PATH", bin.dir().string() + "::" + other.dir().filename().string() +
                                        ":" + other.dir().string());
    // Candidates are not checked for existence: the list has the folder named like the tool and a
    // Wireshark path that was never created. The lookup then takes the first real file.
    EXPECT_EQ(usbpcap_cmd_candidates(),
              (std::vector<fs::path>{bin.dir() / "USBPcapCMD.exe", on_path,
                                     programs / "Wireshark/extcap/USBPcapCMD.exe", usbpcap,
                                     x86_wireshark, x86_usbpcap}));
    EXPECT_EQ(locate_usbpcap_cmd(), on_path);
    // The working directory belongs to the whole process, so later tests would inherit the change.
    fs::current_path(cwd);

    testing::ScopedEnv unset("PATH", std::nullopt);
    EXPECT_EQ(locate_usbpcap_cmd(), usbpcap);
    // A relative program-files root is skipped like a relative PATH entry, which leaves the x86
    // root.
    testing::ScopedEnv relative_root("ProgramFiles", "Program Files");
    EXPECT_EQ(locate_usbpcap_cmd(), x86_wireshark);

    fs::remove_all(programs);
    fs::remove_all(programs_x86);
}

}  // namespace
}  // namespace korvane
