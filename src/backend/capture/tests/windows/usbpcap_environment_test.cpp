/*
 * Checks how the USBPcap tool's listing becomes capture adapters and what is reported when it
 * gives none. The parser tests feed text straight in; the others run the probe, the repair and the
 * restart against fake tools on a private PATH. The probe looks for the tool first, then for its
 * interfaces, and asks reg.exe about the service only when none is listed. Each fake records its
 * calls, so the tests also check which commands ran and which did not.
 */
#include "capture/windows/usbpcap_environment.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/paths.hpp"
#include "windows/tool_fixture.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::vector<std::string>>;

// The parser tests work on text, so no file has to exist here; the path only has to return in each
// adapter's detail.
const fs::path kTool = "/opt/tools/USBPcapCMD.exe";

// An available adapter carries the path of its tool as detail, where the other statuses carry a
// message for the user.
CaptureAdapter available(std::string id, std::string label, const fs::path& tool = kTool) {
    return new_windows_adapter(std::move(id), std::move(label), AdapterStatus::Available,
                               tool.string());
}

TEST(ExtcapInterfaces, LinesBecomeAvailableAdaptersOrNothing) {
    struct Case {
        std::string_view line;
        std::optional<CaptureAdapter> adapter;
    };
    const Case cases[] = {
        {R"(interface {value=\\.\USBPcap1}{display=USBPcap1})",
         available("windows-USBPcap1", "USBPcap1")},
        {R"(interface {value=\\.\USBPcap1})", available("windows-USBPcap1", "USBPcap1")},
        {R"(interface {value=USBPcap2}{display=Root hub 2})",
         available("windows-USBPcap2", "Root hub 2")},
        {R"(interface {value=  \\.\USBPcap3 }{display=})", available("windows-USBPcap3", "")},
        {R"(interface {display=Root}{value=\\.\USBPcap4})", available("windows-USBPcap4", "Root")},
        {R"(interface {value=usbpcap1}{display=USBPcap1})", std::nullopt},
        {R"(interface {display=USBPcap1})", std::nullopt},
        {R"(interface {value=\\.\USBPcap5)", std::nullopt},
        {R"(interface {value=\\.\COM1}{display=USBPcap1})", std::nullopt},
        {R"(extcap {version=1.5.4.0}{help=https://desowin.org/usbpcap/})", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_extcap_interface_line(c.line, kTool), c.adapter) << c.line;
    }
    // The first of two equal fields wins, and a field name must match whole: "values" is not
    // "value".
    EXPECT_EQ(extract_extcap_field("{value=a}{value=b}", "value"), "a");
    EXPECT_EQ(extract_extcap_field("{values=a}", "value"), std::nullopt);
}

TEST(ExtcapInterfaces, CarriageReturnsAndAMissingLastLineFeedChangeNothing) {
    const std::string lf =
        "extcap {version=1.5.4.0}\n"
        "interface {value=\\\\.\\USBPcap1}{display=USBPcap1}\n"
        "\n"
        "interface {value=\\\\.\\USBPcap2}{display=USBPcap2}";
    // Derived from the other text, so the two listings can differ in nothing but their line ends.
    std::string crlf;
    for (char c : lf) {
        if (c == '\n') crlf.push_back('\r');
        crlf.push_back(c);
    }
    const std::vector<CaptureAdapter> expected{available("windows-USBPcap1", "USBPcap1"),
                                               available("windows-USBPcap2", "USBPcap2")};
    EXPECT_EQ(collect_extcap_interfaces(lf, kTool), expected);
    EXPECT_EQ(collect_extcap_interfaces(crlf, kTool), expected);
    EXPECT_EQ(collect_extcap_interfaces(crlf + "\r\n", kTool), expected);
}

class UsbpcapEnvironmentTest : public FakeToolsTest {};

TEST_F(UsbpcapEnvironmentTest, WithoutTheToolOnlyThePlaceholderIsOffered) {
    const auto adapters = probe_usbpcap_environment();
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0],
              new_windows_adapter("windows-usbpcap", "USBPcap", AdapterStatus::MissingDependency,
                                  std::string(kUsbpcapMissingDetail)));
    // The wording is spelled out as well, because the comparison above uses the constant and would
    // accept any change to it.
    EXPECT_EQ(adapters[0].detail,
              "USBPcapCMD.exe not found. Install USBPcap or Wireshark's USBPcap extcap component.");
}

TEST_F(UsbpcapEnvironmentTest, TheToolsInterfacesAreTheAdaptersInOutputOrder) {
    const auto tool = bin.install("USBPcapCMD.exe");
    // Interface 2 is printed before 1, so a sorted result would fail.
    bin.answer("USBPcapCMD.exe",
               "interface {value=\\\\.\\USBPcap2}{display=USBPcap2}\r\n"
               "interface {value=\\\\.\\USBPcap1}{display=USBPcap1}\r\n",
               "", 1);  // the exit status is not looked at
    // Installed only so that a call would be recorded; without it the empty call list below would
    // prove nothing.
    bin.install("reg.exe");
    EXPECT_EQ(probe_usbpcap_environment(),
              (std::vector<CaptureAdapter>{available("windows-USBPcap2", "USBPcap2", tool),
                                           available("windows-USBPcap1", "USBPcap1", tool)}));
    EXPECT_EQ(bin.calls("USBPcapCMD.exe"), (Calls{{"--extcap-interfaces"}}));
    EXPECT_TRUE(bin.calls("reg.exe").empty());
}

TEST_F(UsbpcapEnvironmentTest, NoInterfaceAsksTheServiceRegistration) {
    bin.install("USBPcapCMD.exe");
    // The tool runs but prints no interface line, which is what leads the probe on to the registry
    // query.
    bin.answer("USBPcapCMD.exe", "extcap {version=1.5.4.0}\n");
    struct Case {
        bool reg_installed;
        int reg_exit;
        AdapterStatus status;
        std::string_view detail;
    };
    // Exit status 0 means the service is registered and only a restart is due. A failing query and
    // a reg.exe that cannot be started both count as not registered; reg_exit is unused in the
    // last row.
    const Case cases[] = {
        {true, 0, AdapterStatus::RebootRequired, kUsbpcapRebootDetail},
        {true, 1, AdapterStatus::MissingDependency, kUsbpcapUnregisteredDetail},
        {false, 0, AdapterStatus::MissingDependency, kUsbpcapUnregisteredDetail},
    };
    for (const Case& c : cases) {
        std::error_code ignored;
        // The third case needs reg.exe gone, and the second has left it in place. On the first
        // pass there is nothing to remove yet.
        fs::remove(bin.dir() / "reg.exe", ignored);
        if (c.reg_installed) {
            bin.install("reg.exe");
            // The text is the same in both cases that print it, so the exit status alone decides.
            bin.answer("reg.exe", "HKEY_LOCAL_MACHINE\\...\r\n", "", c.reg_exit);
        }
        EXPECT_EQ(probe_usbpcap_environment(),
                  (std::vector<CaptureAdapter>{new_windows_adapter(
                      "windows-usbpcap", "USBPcap", c.status, std::string(c.detail))}))
            << c.reg_exit;
    }
    EXPECT_EQ(kUsbpcapRebootDetail,
              "USBPcap is installed but no root-hub capture interfaces are active yet. Click "
              "Repair USBPcap or restart Windows.");
    EXPECT_EQ(kUsbpcapUnregisteredDetail,
              "USBPcapCMD.exe exists but driver registration is missing. Reinstall USBPcap.");
    // Three cases but two calls, since the last one had no reg.exe to run.
    EXPECT_EQ(bin.calls("reg.exe"),
              (Calls{{"query", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\USBPcap"},
                     {"query", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\USBPcap"}}));
}

TEST_F(UsbpcapEnvironmentTest, RepairStartsTheServiceElevatedAndCountsTheInterfaces) {
    bin.install("USBPcapCMD.exe");
    bin.install("powershell.exe");
    bin.answer("powershell.exe", "", "access denied", 1);  // the outcome is ignored
    // The repair is judged by this listing, not by the exit status 1 of powershell.exe: two
    // interface lines give the 2 in the message.
    bin.answer("USBPcapCMD.exe",
               "interface {value=\\\\.\\USBPcap1}\ninterface {value=\\\\.\\USBPcap2}\n");
    const UsbpcapSetupReport ready = repair_usbpcap_service(std::chrono::milliseconds(0));
    EXPECT_EQ(ready.message, "USBPcap is ready (2 root-hub adapter(s) active).");
    EXPECT_TRUE(ready.ready);
    EXPECT_EQ(ready.ready_components, std::vector<std::string>{"USBPcap"});
    EXPECT_FALSE(ready.restart_required);
    // The whole Start-Process command is a single argument. RunAs asks Windows for elevation, and
    // -Wait holds PowerShell until sc.exe has ended.
    EXPECT_EQ(bin.calls("powershell.exe"),
              (Calls{{"-NoProfile", "-NonInteractive", "-Command",
                      "Start-Process sc.exe -ArgumentList 'start USBPcap' -Verb RunAs "
                      "-WindowStyle Hidden -Wait"}}));

    bin.answer("USBPcapCMD.exe", "");
    for (int reg_exit : {0, 1}) {
        bin.install("reg.exe");
        bin.answer("reg.exe", "", "", reg_exit);
        const UsbpcapSetupReport pending = repair_usbpcap_service(std::chrono::milliseconds(0));
        EXPECT_EQ(pending.message,
                  "USBPcap driver is registered but root-hub interfaces are not active yet. "
                  "Restart Windows to complete setup.");
        EXPECT_FALSE(pending.ready);
        EXPECT_TRUE(pending.ready_components.empty());
        // With no interface listed, the restart flag follows reg.exe: status 0 sets it, status 1
        // leaves it clear.
        EXPECT_EQ(pending.restart_required, reg_exit == 0);
    }
}

TEST_F(UsbpcapEnvironmentTest, RepairWithoutTheToolStartsNothing) {
    // Present so that an attempted start would show up in the calls checked at the end.
    bin.install("powershell.exe");
    const UsbpcapSetupReport report = repair_usbpcap_service(std::chrono::milliseconds(0));
    // Compared as a whole, so a stray component or flag fails the test too.
    EXPECT_EQ(report, (UsbpcapSetupReport{{},
                                          {},
                                          {},
                                          "USBPcapCMD.exe was not found. Install USBPcap first.",
                                          false,
                                          false,
                                          false}));
    EXPECT_TRUE(bin.calls("powershell.exe").empty());
}

TEST_F(UsbpcapEnvironmentTest, RestartReportsTheToolsOutcome) {
    // No shutdown.exe is installed yet, so the start itself fails and the error carries the
    // system's reason behind a prefix.
    auto absent = request_windows_restart();
    ASSERT_FALSE(absent.ok());
    EXPECT_EQ(absent.error(), "Failed to trigger restart: No such file or directory");

    bin.install("shutdown.exe");
    bin.answer("shutdown.exe", "", "", 0);
    EXPECT_TRUE(request_windows_restart().ok());
    // Asks for a restart (/r) after five seconds (/t 5), with the text after /c shown to the user.
    EXPECT_EQ(bin.calls("shutdown.exe"),
              (Calls{{"/r", "/t", "5", "/c",
                      "Korvane is restarting Windows to complete USBPcap setup."}}));

    // The error is the tool's error output with the blanks and line end around it removed; its
    // standard output is not used.
    bin.answer("shutdown.exe", "ignored", " \tAccess is denied.(5)\r\n", 5);
    auto denied = request_windows_restart();
    ASSERT_FALSE(denied.ok());
    EXPECT_EQ(denied.error(), "Access is denied.(5)");

    // A failure may come without any text, so callers must test ok() and not whether the error is
    // empty.
    bin.answer("shutdown.exe", "", "", 1);
    auto silent = request_windows_restart();
    ASSERT_FALSE(silent.ok());
    EXPECT_EQ(silent.error(), "");
}

}  // namespace
}  // namespace korvane
