// `korvane --list-interfaces` on Linux: the usbmon buses with their sysfs devices, then the
// access to usbmon.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command_line.hpp"
#include "program.hpp"
#include "testsupport/paths.hpp"

namespace korvane {
namespace {

using testing::run_korvane;

// A machine of fake trees in a new folder named after `name`: bus 1 (its product
// `bus_product`) with device 3 on it, whose sysfs files are `device_files` (name, text), and an
// empty /dev; its root.
std::filesystem::path fake_machine(
    const char* name, std::string_view bus_product,
    const std::vector<std::pair<std::string, std::string>>& device_files) {
    const auto root = testing::make_temp_dir(name);
    const auto devices = root / "sys" / "bus" / "usb" / "devices";
    std::filesystem::create_directories(devices / "usb1");
    std::filesystem::create_directories(devices / "1-1");
    std::filesystem::create_directories(root / "dev");
    testing::write_text(devices / "usb1" / "busnum", "1\n");
    testing::write_text(devices / "usb1" / "product", std::string(bus_product) + "\n");
    testing::write_text(devices / "1-1" / "busnum", "1\n");
    testing::write_text(devices / "1-1" / "devnum", "3\n");
    for (const auto& [file, text] : device_files)
        testing::write_text(devices / "1-1" / file, text + "\n");
    return root;
}

// The capture adapters on the command line: no display needed, one line each, status 0.
TEST(CommandLine, ListInterfacesPrintsTheAdaptersAndTheAccessOneLineEach) {
    const auto run = run_korvane({"--list-interfaces"});
    EXPECT_EQ(run.status, 0) << run.error_output;
    EXPECT_EQ(run.error_output, "");
    EXPECT_TRUE(run.output.starts_with("1. usbmon0 (usbmon0 · all buses) [")) << run.output;
    EXPECT_NE(run.output.find("\nusbmon access: "), std::string::npos) << run.output;
    EXPECT_TRUE(run.output.ends_with("\n"));

    // In the process, on a machine of fake trees: a readable bus and its device.
    const auto root =
        fake_machine("korvane-cli-machine", "xHCI Host Controller",
                     {{"idVendor", "0483"}, {"idProduct", "5740"}, {"product", "CDC Device"}});
    // A node is a character device, as /dev/null is.
    std::filesystem::create_symlink("/dev/null", root / "dev" / "usbmon0");
    std::filesystem::create_symlink("/dev/null", root / "dev" / "usbmon1");
    AppServices services;
    services.worker.usbmon.sys_root = root / "sys";
    services.worker.usbmon.dev_root = root / "dev";
    services.worker.usbmon.readable = [](const std::filesystem::path&) { return true; };
    const auto listed = run_mode(ListInterfaces{}, std::move(services));
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(*listed,
              "1. usbmon0 (usbmon0 · all buses) [ready]\n"
              "2. usbmon1 (usbmon1 · xHCI Host Controller) [ready] devices: 3 "
              "0483:5740 CDC Device\n"
              "usbmon access: ready (readable: usbmon0, usbmon1)\n");
    std::filesystem::remove_all(root);
}

// A device names itself: its strings reach the terminal shown, never obeyed, and
// a devices folder that cannot be read is said.
TEST(CommandLine, ListInterfacesShowsTheControlsOfDeviceStrings) {
    const auto root = fake_machine("korvane-cli-hostile", "Hub\x1b]0;owned\x07",
                                   {{"manufacturer",
                                     "\x1b[2J\x1b[31mACME\xc2\x9b"
                                     "0m"},
                                    {"product",
                                     "Key\rboard\xe2\x80\xae"
                                     "txt.exe"}});
    const auto devices = root / "sys" / "bus" / "usb" / "devices";
    std::filesystem::create_symlink("/dev/null", root / "dev" / "usbmon1");
    const auto listed = [&root] {
        AppServices services;
        services.worker.usbmon.sys_root = root / "sys";
        services.worker.usbmon.dev_root = root / "dev";
        services.worker.usbmon.readable = [](const std::filesystem::path&) { return true; };
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const std::vector<std::string> args{"--list-interfaces"};
        const int status = run_command_line(args, out, err, std::move(services));
        std::string text(1 << 16, '\0');
        std::rewind(out);
        text.resize(std::fread(text.data(), 1, text.size(), out));
        std::fclose(out);
        std::fclose(err);
        EXPECT_EQ(status, 0);
        return text;
    };
    EXPECT_EQ(listed(),
              "1. usbmon0 (usbmon0 · all buses) [missing] — " + (root / "dev").string() +
                  "/usbmon0 does not exist.\n"
                  "2. usbmon1 (usbmon1 · Hub\\u{1b}]0;owned\\u{7}) [ready] devices: 3 ????:???? "
                  "\\u{1b}[2J\\u{1b}[31mACME\\u{9b}0m Key\\u{d}board\\u{202e}txt.exe\n"
                  "usbmon access: ready (readable: usbmon1)\n");

    std::filesystem::remove_all(root / "sys");
    const std::string text = listed();
    EXPECT_NE(text.find("\nNo USB buses or devices are listed: " + devices.string() +
                        " could not be read (No such file or directory).\n"),
              std::string::npos)
        << text;
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace korvane
