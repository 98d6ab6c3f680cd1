// `korvane --list-interfaces` on Windows: the USBPcap adapters, each on a line of its own
// ended in CR LF, as the built program writes them to a redirected standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "capture/windows/usbpcap_environment.hpp"
#include "program.hpp"
#include "testsupport/fake_tool.hpp"

namespace korvane {
namespace {

// This process's environment with PATH as given and no Program Files folders, so the
// program finds only the stand-ins of `path` (names are compared as Windows does, in any case).
std::vector<std::string> environment_with_path(const std::string& path) {
    const auto named = [](const std::string& entry, std::string_view name) {
        if (entry.size() <= name.size() || entry[name.size()] != '=') return false;
        return std::equal(name.begin(), name.end(), entry.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
        });
    };
    std::vector<std::string> out;
    for (std::string& entry : testing::current_environment()) {
        if (named(entry, "PATH") || named(entry, "ProgramFiles") ||
            named(entry, "ProgramFiles(x86)"))
            continue;
        out.push_back(std::move(entry));
    }
    out.push_back("PATH=" + path);
    return out;
}

TEST(ListInterfacesOnWindows, TheBuiltProgramListsTheUsbpcapAdaptersOneLineEach) {
    testing::FakeToolBin bin;
    bin.install("USBPcapCMD.exe");
    bin.answer("USBPcapCMD.exe",
               "interface {value=\\\\.\\USBPcap1}{display=USBPcap1}\r\n"
               "interface {value=\\\\.\\USBPcap2}{display=USBPcap2}\r\n");
    bin.install("powershell.exe");
    bin.answer("powershell.exe", "");
    const auto listed = testing::run_program(KORVANE_EXECUTABLE, {"--list-interfaces"},
                                             environment_with_path(bin.dir().string()));
    EXPECT_EQ(listed.status, 0) << listed.error_output;
    EXPECT_EQ(listed.error_output, "");
    EXPECT_EQ(listed.output,
              "1. windows-USBPcap1 (USBPcap1) [ready]\r\n"
              "2. windows-USBPcap2 (USBPcap2) [ready]\r\n");

    // Without the tool the one adapter says what is missing, in UTF-8.
    const testing::FakeToolBin empty;
    const auto missing = testing::run_program(KORVANE_EXECUTABLE, {"--list-interfaces"},
                                              environment_with_path(empty.dir().string()));
    EXPECT_EQ(missing.status, 0) << missing.error_output;
    EXPECT_EQ(missing.error_output, "");
    EXPECT_EQ(missing.output, "1. windows-usbpcap (USBPcap) [missing] \xe2\x80\x94 " +
                                  std::string(kUsbpcapMissingDetail) + "\r\n");
}

}  // namespace
}  // namespace korvane
