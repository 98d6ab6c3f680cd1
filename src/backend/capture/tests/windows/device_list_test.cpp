/*
 * Checks how rows of the Windows Plug and Play query turn into USB device summaries, one layer at
 * a time. Single rows go through summarize_pnp_device, whole JSON texts through
 * collect_pnp_entities, and the last tests let list_windows_pnp_devices run a fake powershell.exe.
 * A row counts only if its device id holds a vendor and a product id of four hex digits; other
 * rows drop out without an error. The fixture's PATH holds nothing but its own fake tools, so a
 * test must install a tool before the code can find it.
 */
#include "capture/windows/device_list.hpp"

#include <gtest/gtest.h>

#include "windows/tool_fixture.hpp"

namespace korvane {
namespace {

using Calls = std::vector<std::vector<std::string>>;

// The name is fixed and the manufacturer stays unset, so the table rows below differ only in id,
// service and class.
WindowsPnpEntity entity(std::optional<std::string> id, std::optional<std::string> service = {},
                        std::optional<std::string> pnp_class = {}) {
    WindowsPnpEntity e;
    e.name = "Device";
    e.pnp_device_id = std::move(id);
    e.service = std::move(service);
    e.pnp_class = std::move(pnp_class);
    return e;
}

TEST(WindowsDeviceList, ADeviceRowBecomesItsSummary) {
    WindowsPnpEntity demo;
    demo.name = "Demo Board";
    demo.manufacturer = "Demo Maker";
    demo.pnp_device_id = "USB\\VID_ABCD&PID_12EF\\SN0042";
    demo.pnp_class = "Ports";
    demo.service = "usbser";

    UsbDeviceSummary expected;
    // The key is the device id in lower case with slashes for backslashes, behind "windows:". The
    // vendor id, product id and serial are kept apart from it, so SN0042 keeps its capitals.
    expected.key = "windows:usb/vid_abcd&pid_12ef/sn0042";
    expected.platform = CapturePlatform::Windows;
    expected.vid = "ABCD";
    expected.pid = "12EF";
    expected.manufacturer = "Demo Maker";
    expected.product = "Demo Board";
    expected.serial = "SN0042";
    expected.device_class = "Ports";
    UsbInterfaceSummary port;
    port.class_name = "Ports";
    port.driver = "usbser";
    expected.interfaces = {port};
    EXPECT_EQ(summarize_pnp_device(demo), expected);
}

TEST(WindowsDeviceList, DeviceIdsAndServicesTable) {
    struct Case {
        WindowsPnpEntity row;
        std::optional<std::string> vid, pid, serial;
        std::size_t interfaces;
        std::string interface_class;
    };
    // Empty ids mean that no summary may come back. In the second row VID_12G4 fails on the G, and
    // the valid VID_ABCD further on does not rescue it: the first marker decides. The serial is
    // what follows the last separator, so an id without one is its own serial and a trailing slash
    // gives an empty serial, not a missing one. A service creates the one interface, with class
    // "USB" when the row has none.
    const Case cases[] = {
        {entity("USB\\VID_abcd&PID_12ef\\5&1a2b"), "ABCD", "12EF", "5&1a2b", 0, ""},
        {entity("USB\\VID_12G4&PID_1234\\VID_ABCD"), {}, {}, {}, 0, ""},
        {entity("USB\\VID_12&PID_1234"), {}, {}, {}, 0, ""},
        {entity("USB\\VID_1234&PID_12"), {}, {}, {}, 0, ""},
        {entity("VID_1234PID_5678"), "1234", "5678", "VID_1234PID_5678", 0, ""},
        {entity("USB/VID_1234&PID_5678/"), "1234", "5678", "", 0, ""},
        {entity("USB\\VID_1234&PID_5678\\SN", "WinUSB"), "1234", "5678", "SN", 1, "USB"},
        {entity("USB\\VID_1234&PID_5678\\SN", "HidUsb", "HIDClass"), "1234", "5678", "SN", 1,
         "HIDClass"},
        {entity(std::nullopt, "usbser"), {}, {}, {}, 0, ""},
    };
    for (const Case& c : cases) {
        const auto device = summarize_pnp_device(c.row);
        const std::string id = c.row.pnp_device_id.value_or("(none)");
        // The loop has to move on here, since the checks below read through the optional.
        if (!c.vid) {
            EXPECT_FALSE(device) << id;
            continue;
        }
        ASSERT_TRUE(device) << id;
        EXPECT_EQ(device->vid, c.vid) << id;
        EXPECT_EQ(device->pid, c.pid) << id;
        EXPECT_EQ(device->serial, c.serial) << id;
        EXPECT_EQ(device->device_class, c.row.pnp_class) << id;
        ASSERT_EQ(device->interfaces.size(), c.interfaces) << id;
        if (c.interfaces == 1) {
            EXPECT_EQ(device->interfaces[0].class_name, c.interface_class);
            EXPECT_EQ(device->interfaces[0].driver, c.row.service);
            // The interface is made from the row's class and service alone, so its number stays
            // empty.
            EXPECT_FALSE(device->interfaces[0].number);
        }
    }
    // Only three characters follow the marker, so there is no id to read; the next check shows
    // that the first of two markers wins.
    EXPECT_EQ(extract_hex_id_after_marker("X-VID_ABC", "VID_"), std::nullopt);
    EXPECT_EQ(extract_hex_id_after_marker("VID_0A1F-VID_FFFF", "VID_"), "0A1F");
}

TEST(WindowsDeviceList, QueryOutputShapes) {
    // Four rows, of which two survive. A keeps its place despite the nulls, the numeric name 7
    // discards a row whose id is fine, and ROOT\HUB has no ids. The last row is a bare array, read
    // by position: name, manufacturer, device id.
    const std::string two =
        R"([{"Name":"A","Manufacturer":null,"PNPDeviceID":"USB\\VID_0001&PID_0002\\1",)"
        R"("PNPClass":null,"ClassGuid":"{x}","Service":null},)"
        R"({"Name":7,"PNPDeviceID":"USB\\VID_0003&PID_0004\\2"},)"
        R"({"Name":"NoIds","PNPDeviceID":"ROOT\\HUB"},)"
        R"(["B","Maker","USB\\VID_0005&PID_0006\\3","Ports","usbser"]])";
    const auto devices = collect_pnp_entities(two);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].product, "A");
    EXPECT_EQ(devices[1].product, "B");
    EXPECT_EQ(devices[1].manufacturer, "Maker");

    // A lone object without an array around it counts as a list of one, and blanks around it do no
    // harm.
    const auto single =
        collect_pnp_entities(R"( {"Name":"One","PNPDeviceID":"USB\\VID_0007&PID_0008\\9"} )");
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].key, "windows:usb/vid_0007&pid_0008/9");

    // Bad input gives an empty list, never a partial one: "{} {}" has text after the first value,
    // and the last entry repeats a key although its id is valid.
    for (std::string_view bad :
         {"", "  \r\n", "42", "\"text\"", "null", "[{]", "{} {}",
          R"({"Name":"A","Name":"B","PNPDeviceID":"USB\\VID_0001&PID_0002"})"}) {
        EXPECT_TRUE(collect_pnp_entities(bad).empty()) << bad;
    }
}

class WindowsDeviceQueryTest : public FakeToolsTest {};

TEST_F(WindowsDeviceQueryTest, RunsTheQueryAndReadsItsOutputOnlyOnSuccess) {
    EXPECT_TRUE(list_windows_pnp_devices().empty());  // no PowerShell at all

    bin.install("powershell.exe");
    const std::string row = R"({"Name":"One","PNPDeviceID":"USB\\VID_0007&PID_0008\\9"})";
    bin.answer("powershell.exe", row, "", 0);
    ASSERT_EQ(list_windows_pnp_devices().size(), 1u);

    const auto calls = bin.calls("powershell.exe");
    ASSERT_EQ(calls.size(), 1u);
    // Guards the range of five and the index 5 below.
    ASSERT_EQ(calls[0].size(), 6u);
    EXPECT_EQ(std::vector<std::string>(calls[0].begin(), calls[0].begin() + 5),
              (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                        "Bypass", "-Command"}));
    // The length is pinned as a number because the comparison with kPnpQueryScript would follow
    // any edit of that constant.
    EXPECT_EQ(calls[0][5].size(), 233u);
    EXPECT_EQ(calls[0][5], kPnpQueryScript);
    EXPECT_TRUE(calls[0][5].starts_with("\nGet-CimInstance Win32_PnPEntity |\n    Where-Object"));

    // The output is the same valid row as before, so only the exit status 1 can empty the list.
    bin.answer("powershell.exe", row, "blocked by policy", 1);
    EXPECT_TRUE(list_windows_pnp_devices().empty());
    bin.answer("powershell.exe", "", "", 0);
    EXPECT_TRUE(list_windows_pnp_devices().empty());
}

// Output as Windows PowerShell 5.1 writes it: CRLF, its own indentation, "&" escaped as
// \u0026, a root hub without vendor and product ids, a row with nulls.
TEST_F(WindowsDeviceQueryTest, ReadsTheQueryOutputAsWindowsPowerShellWritesIt) {
    const std::string recorded =
        "[\r\n"
        "    {\r\n"
        "        \"Name\":  \"USB Root Hub (USB 3.0)\",\r\n"
        "        \"Manufacturer\":  \"(Standard USB HUBs)\",\r\n"
        "        \"PNPDeviceID\":  \"USB\\\\ROOT_HUB30\\\\4\\u00262A6B6E0\\u00260\\u00260\",\r\n"
        "        \"PNPClass\":  \"USB\",\r\n"
        "        \"ClassGuid\":  \"{36fc9e60-c465-11cf-8056-444553540000}\",\r\n"
        "        \"Service\":  \"USBHUB3\"\r\n"
        "    },\r\n"
        "    {\r\n"
        "        \"Name\":  \"STM32 Virtual ComPort (COM5)\",\r\n"
        "        \"Manufacturer\":  \"STMicroelectronics\",\r\n"
        "        \"PNPDeviceID\":  \"USB\\\\VID_0483\\u0026PID_5740\\\\0x8B2F3C\",\r\n"
        "        \"PNPClass\":  \"Ports\",\r\n"
        "        \"ClassGuid\":  \"{4d36e978-e325-11ce-bfc1-08002be10318}\",\r\n"
        "        \"Service\":  \"usbser\"\r\n"
        "    },\r\n"
        "    {\r\n"
        "        \"Name\":  \"USB Input Device\",\r\n"
        "        \"Manufacturer\":  null,\r\n"
        "        \"PNPDeviceID\":  "
        "\"HID\\\\VID_046D\\u0026PID_C52B\\u0026MI_00\\\\7\\u002612\",\r\n"
        "        \"PNPClass\":  null,\r\n"
        "        \"ClassGuid\":  null,\r\n"
        "        \"Service\":  null\r\n"
        "    }\r\n"
        "]\r\n";
    bin.install("powershell.exe");
    bin.answer("powershell.exe", recorded, "", 0);
    const auto devices = list_windows_pnp_devices();
    // The root hub comes first in the output but has no VID_ marker, so index 0 is the second row.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].key, "windows:usb/vid_0483&pid_5740/0x8b2f3c");
    EXPECT_EQ(devices[0].vid, "0483");
    EXPECT_EQ(devices[0].pid, "5740");
    EXPECT_EQ(devices[0].serial, "0x8B2F3C");
    EXPECT_EQ(devices[0].product, "STM32 Virtual ComPort (COM5)");
    ASSERT_EQ(devices[0].interfaces.size(), 1u);
    EXPECT_EQ(devices[0].interfaces[0].driver, "usbser");
    // An id that starts with HID is accepted too; the two markers matter, not the prefix.
    EXPECT_EQ(devices[1].key, "windows:hid/vid_046d&pid_c52b&mi_00/7&12");
    EXPECT_EQ(devices[1].manufacturer, std::nullopt);
    EXPECT_TRUE(devices[1].interfaces.empty());
}

}  // namespace
}  // namespace korvane
