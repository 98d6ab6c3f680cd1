// The Linux capture environment against fake sysfs and /dev trees: the device
// rows, the buses, the three access states with their commands and adapters,
// and the access repair through a fake pkexec on a private PATH.
#include "capture/linux/usbmon_environment.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "linux/fake_machine.hpp"
#include "testsupport/fake_tool.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::FakeMachine;
using Calls = std::vector<std::vector<std::string>>;

// A root hub, a receiver with two HID interfaces behind it, and a device on
// the second bus, as sysfs writes them.
void add_usual_devices(FakeMachine& m) {
    // The values end in a newline and the version starts with a space, so the rows come out right
    // only if the text is trimmed: " 2.00\n" has to become "2.00".
    m.device("usb1", {{"busnum", "1\n"},
                      {"devnum", "1\n"},
                      {"idVendor", "1d6b\n"},
                      {"idProduct", "0002\n"},
                      {"manufacturer", "Linux 6.1.0 xhci-hcd\n"},
                      {"product", "xHCI Host Controller\n"},
                      {"speed", "480\n"},
                      {"version", " 2.00\n"},
                      {"bDeviceClass", "09\n"}});
    // Device class 00 means that the class is given by the interfaces, which is why the row is
    // expected to say HID from the first interface folder below.
    const auto receiver = m.device("1-1", {{"busnum", "1\n"},
                                           {"devnum", "4\n"},
                                           {"idVendor", "046d\n"},
                                           {"idProduct", "c52b\n"},
                                           {"manufacturer", "Logitech\n"},
                                           {"product", "USB Receiver\n"},
                                           {"speed", "12\n"},
                                           {"version", " 2.00\n"},
                                           {"bDeviceClass", "00\n"}});
    for (const char* iface : {"1-1:1.0", "1-1:1.1"}) {
        const auto folder = receiver / iface;
        fs::create_directories(folder);
        // Index 6 of "1-1:1.0" is the digit after the dot, the interface number, so the two
        // folders get 00 and 01.
        testing::write_text(folder / "bInterfaceNumber", iface[6] == '0' ? "00\n" : "01\n");
        testing::write_text(folder / "bInterfaceClass", "03\n");
        testing::write_text(folder / "bInterfaceSubClass", "01\n");
        testing::write_text(folder / "bInterfaceProtocol", "02\n");
    }
    fs::create_directories(m.root() / "sys" / "bus" / "usb" / "drivers" / "usbhid");
    // The driver name is expected to come from the last part of this link. The second interface
    // gets no link, so its driver has to stay empty.
    fs::create_symlink("../../../../bus/usb/drivers/usbhid", receiver / "1-1:1.0" / "driver");
    // sysfs lists the interface folders beside the devices too.
    fs::create_directories(m.devices() / "1-1:1.0");
    testing::write_text(m.devices() / "1-1:1.0" / "bInterfaceClass", "03\n");
    // Manufacturer and speed are left out here, so bus 2 is expected with both empty.
    m.device("usb2", {{"busnum", "2\n"}, {"devnum", "1\n"}, {"product", "EHCI Host Controller"}});
    // With no idProduct and no product, this device shows that missing attributes leave fields
    // empty but keep the row.
    m.device("2-3", {{"busnum", "2\n"}, {"devnum", "9\n"}, {"idVendor", "0483\n"}});
}

TEST(SysfsDevices, EveryDeviceFolderIsADeviceRowWithItsInterfaces) {
    FakeMachine m;
    add_usual_devices(m);
    const std::vector<UsbDeviceSummary> devices = list_sysfs_usb_devices(m.system());
    // The four rows are usb1, 1-1, usb2 and 2-3. They are expected by bus and then by address, not
    // by folder name, which would put 2-3 before usb1.
    ASSERT_EQ(devices.size(), 4u);

    UsbDeviceSummary hub;
    hub.key = "linux:1:1";
    hub.platform = CapturePlatform::Linux;
    hub.bus = 1;
    hub.address = 1;
    hub.vid = "1D6B";
    hub.pid = "0002";
    hub.manufacturer = "Linux 6.1.0 xhci-hcd";
    hub.product = "xHCI Host Controller";
    hub.usb_version = "2.00";
    hub.device_class = "Hub";
    hub.speed = "480";
    // The whole row is compared, so a field that is filled without a matching attribute, such as a
    // serial, fails the test as well.
    EXPECT_EQ(devices[0], hub);

    const UsbDeviceSummary& receiver = devices[1];
    EXPECT_EQ(receiver.key, "linux:1:4");
    // sysfs has the ids in lower case and the rows have them in upper case: 046d becomes 046D.
    EXPECT_EQ(receiver.vid, "046D");
    EXPECT_EQ(receiver.pid, "C52B");
    EXPECT_EQ(receiver.product, "USB Receiver");
    EXPECT_EQ(receiver.speed, "12");
    EXPECT_EQ(receiver.device_class, "HID");  // from its first interface
    ASSERT_EQ(receiver.interfaces.size(), 2u);
    EXPECT_EQ(receiver.interfaces[0].number, 0);
    EXPECT_EQ(receiver.interfaces[0].class_code, 3);
    EXPECT_EQ(receiver.interfaces[0].subclass_code, 1);
    EXPECT_EQ(receiver.interfaces[0].protocol_code, 2);
    EXPECT_EQ(receiver.interfaces[0].class_name, "HID");
    EXPECT_EQ(receiver.interfaces[0].driver, "usbhid");
    EXPECT_EQ(receiver.interfaces[1].number, 1);
    EXPECT_FALSE(receiver.interfaces[1].driver);

    EXPECT_EQ(devices[2].key, "linux:2:1");
    EXPECT_EQ(devices[3].key, "linux:2:9");
    EXPECT_EQ(devices[3].vid, "0483");
    EXPECT_FALSE(devices[3].pid);
    EXPECT_FALSE(devices[3].product);
    EXPECT_TRUE(devices[3].interfaces.empty());

    // Only the root hub folders, usb1 and usb2, make buses; the devices behind them do not. Each
    // bus takes its product, manufacturer and speed from its hub.
    const auto buses = list_usb_buses(m.system());
    EXPECT_EQ(buses,
              (std::vector<UsbmonBus>{{1, "xHCI Host Controller", "Linux 6.1.0 xhci-hcd", "480"},
                                      {2, "EHCI Host Controller", std::nullopt, std::nullopt}}));
}

TEST(SysfsDevices, OddTextGivesFewerFieldsOrFewerRowsNeverAFailure) {
    FakeMachine m;
    EXPECT_TRUE(list_sysfs_usb_devices(m.system()).empty());  // no sysfs tree at all
    EXPECT_TRUE(list_usb_buses(m.system()).empty());

    // A device needs both numbers for its key, so these first three folders give no row at all.
    m.device("1-2", {{"busnum", "1"}, {"devnum", "x7"}});     // no device number
    m.device("1-3", {{"busnum", "-1"}, {"devnum", "3"}});     // no bus number
    m.device("1-4", {{"busnum", "70000"}, {"devnum", "3"}});  // out of range
    // Both numbers are good here, so the row stays and each bad attribute costs only its own
    // field.
    m.device("1-5", {{"busnum", "1"},
                     {"devnum", "5"},                                      //
                     {"idVendor", "04 6d"},                                // not four digits
                     {"idProduct", "zzzz"},                                // not hexadecimal
                     {"product", std::string(5000, 'p')},                  // too long
                     {"manufacturer", std::string("Ma\xff\xfe") + "ker"},  // not UTF-8
                     {"serial", "   \n"},                                  // blank
                     {"bDeviceClass", "ff ff"}});
    // The folder still gives a device row from its numbers, linux:8:1, but no bus, since it is not
    // clear whether that would be bus 7 or bus 8.
    m.device("usb7", {{"busnum", "8"}, {"devnum", "1"}});  // the name and the number disagree
    // There is no number after "usb", so this too is a device, linux:9:1, and not a bus.
    m.device("usbx", {{"busnum", "9"}, {"devnum", "1"}});
    const auto devices = list_sysfs_usb_devices(m.system());
    // The three rows left are 1-5, usb7 and usbx.
    ASSERT_EQ(devices.size(), 3u);
    const UsbDeviceSummary& odd = devices[0];
    EXPECT_EQ(odd.key, "linux:1:5");
    EXPECT_FALSE(odd.vid);
    EXPECT_FALSE(odd.pid);
    EXPECT_FALSE(odd.product);
    // Each of the two bad bytes becomes one replacement character, U+FFFD, which is EF BF BD in
    // UTF-8. The readable letters around them are kept.
    EXPECT_EQ(odd.manufacturer, "Ma\xEF\xBF\xBD\xEF\xBF\xBDker");
    EXPECT_FALSE(odd.serial);
    EXPECT_FALSE(odd.device_class);
    EXPECT_EQ(devices[1].key, "linux:8:1");
    EXPECT_EQ(devices[2].key, "linux:9:1");
    EXPECT_TRUE(list_usb_buses(m.system()).empty());
}

// sysfs is outside input: whatever sits where an attribute belongs, the listing
// returns, and only a regular file gives a value.
TEST(SysfsDevices, AnAttributeThatIsNotARegularFileIsNeverRead) {
    FakeMachine m;
    const auto folder = m.device("1-2", {{"busnum", "1\n"}, {"devnum", "5\n"}});
    const auto iface = folder / "1-2:1.0";
    fs::create_directories(iface);
    // A FIFO with no writer blocks a plain open for reading forever.
    for (const char* name : {"product", "manufacturer", "serial", "speed"})
        ASSERT_EQ(::mkfifo((folder / name).c_str(), 0600), 0) << name;
    // The interface attributes need the same protection as those of the device, so one FIFO sits a
    // level deeper.
    ASSERT_EQ(::mkfifo((iface / "bInterfaceClass").c_str(), 0600), 0);
    // Opening these two does not block as a FIFO does, but a folder has no text to read and
    // /dev/zero never reaches an end.
    fs::create_directories(folder / "idVendor");                // a folder
    fs::create_symlink("/dev/zero", folder / "idProduct");      // an endless device
    // The target is a regular file with good text, yet the version is expected to be empty: an
    // attribute that is a link is not followed.
    fs::create_symlink(folder / "busnum", folder / "version");  // a link to a file
    // This is 1,048,576 zeros. Read as a number it would be 0, so an empty interface number shows
    // that the length is what rules it out.
    testing::write_text(iface / "bInterfaceNumber", std::string(1 << 20, '0'));  // too long
    // Without a devnum this hub gives no device row, but its name and busnum agree, so it still
    // counts as bus 1.
    m.device("usb1", {{"busnum", "1\n"}});
    ASSERT_EQ(::mkfifo((m.devices() / "usb1" / "product").c_str(), 0600), 0);

    const auto devices = list_sysfs_usb_devices(m.system());
    ASSERT_EQ(devices.size(), 1u);
    const UsbDeviceSummary& d = devices[0];
    EXPECT_EQ(d.key, "linux:1:5");
    EXPECT_FALSE(d.product);
    EXPECT_FALSE(d.manufacturer);
    EXPECT_FALSE(d.serial);
    EXPECT_FALSE(d.speed);
    EXPECT_FALSE(d.vid);
    EXPECT_FALSE(d.pid);
    EXPECT_FALSE(d.usb_version);
    // The interface is listed even though neither of its attributes could be used; its fields are
    // just empty.
    ASSERT_EQ(d.interfaces.size(), 1u);
    EXPECT_FALSE(d.interfaces[0].class_code);
    EXPECT_FALSE(d.interfaces[0].number);
    // The FIFO in place of the product leaves the bus without a name but does not remove it from
    // the list.
    EXPECT_EQ(list_usb_buses(m.system()),
              (std::vector<UsbmonBus>{{1, std::nullopt, std::nullopt, std::nullopt}}));
}

// Only a character device named usbmonN is a node; a FIFO, a folder or a file of
// that name is not, so nothing named like one is reported as ready.
TEST(UsbmonAccess, OnlyACharacterDeviceIsANode) {
    FakeMachine m;
    m.load_module();
    // This also makes the dev folder, which the FIFO, the file and the link below need.
    fs::create_directories(m.root() / "dev" / "usbmon1");
    ASSERT_EQ(::mkfifo((m.root() / "dev" / "usbmon2").c_str(), 0600), 0);
    testing::write_text(m.root() / "dev" / "usbmon3", "");
    fs::create_symlink("usbmon1", m.root() / "dev" / "usbmon4");  // a link to the folder
    // This node is itself a link, to /dev/null. It counts because the target of the link is a
    // character device, while usbmon4 leads to a folder.
    m.node("usbmon5", true);
    const auto nodes = list_usbmon_nodes(m.system());
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].bus, 5u);
    EXPECT_EQ(probe_usbmon_access(m.system()).readable_adapters,
              (std::vector<std::string>{"usbmon5"}));
    // The check does not depend on which other adapters are listed: whichever they are, usbmon5
    // has to be available and the rest must not be.
    for (const CaptureAdapter& a : probe_usbmon_adapters(m.system())) {
        SCOPED_TRACE(a.id);
        EXPECT_EQ(a.status == AdapterStatus::Available, a.id == "linux-usbmon5");
    }
}

// A devices folder that cannot be read is said, not taken for a machine without USB.
TEST(SysfsDevices, AnUnreadableDevicesFolderIsSaid) {
    FakeMachine m;
    add_usual_devices(m);
    // No value means that the folder could be read, so there is nothing to say.
    EXPECT_EQ(sysfs_devices_problem(m.system()), std::nullopt);
    fs::remove_all(m.devices());
    const std::string folder = m.devices().string();
    EXPECT_EQ(sysfs_devices_problem(m.system()),
              "No USB buses or devices are listed: " + folder +
                  " could not be read (No such file or directory).");
    // The parent folder is still there, so a plain file can take the place of the devices folder
    // and give a different system error from a missing one.
    testing::write_text(m.devices(), "");
    EXPECT_EQ(sysfs_devices_problem(m.system()), "No USB buses or devices are listed: " + folder +
                                                     " could not be read (Not a directory).");
    // The file has to go first, because a folder cannot be created over it.
    fs::remove(m.devices());
    fs::create_directories(m.devices());
    fs::permissions(m.devices(), fs::perms::none);
    if (::access(m.devices().c_str(), R_OK) != 0) {  // root reads it all the same
        EXPECT_EQ(sysfs_devices_problem(m.system()),
                  "No USB buses or devices are listed: " + folder +
                      " could not be read (Permission denied).");
    }
    // The rights are given back because the destructor of FakeMachine removes the whole tree and
    // has to be able to read this folder.
    fs::permissions(m.devices(), fs::perms::owner_all);
}

TEST(UsbmonAccess, NotLoadedLoadedButNotReadableAndReady) {
    struct Case {
        const char* name;
        // Whether the module folder exists in sysfs. It is set apart from the nodes, because the
        // nodes alone also count as a loaded module.
        bool module;
        std::vector<std::pair<std::string, bool>> nodes;  // name, readable
        std::string status;
        std::vector<std::string> readable;
        std::vector<AdapterStatus> adapters;  // usbmon0, usbmon1, usbmon2
    };
    // The overall status and the adapters answer different questions. With the module loaded but
    // no nodes, access is "not-readable" while each adapter is missing its node. The third case
    // has nodes but no module folder and is still not "not-loaded". In the last case one readable
    // node is enough for "ready", although usbmon1 stays denied, and usbmon01 is not counted
    // because of its leading zero.
    const Case cases[] = {
        {"not loaded",
         false,
         {},
         "not-loaded",
         {},
         {AdapterStatus::MissingDependency, AdapterStatus::MissingDependency,
          AdapterStatus::MissingDependency}},
        {"loaded, nodes not made yet",
         true,
         {},
         "not-readable",
         {},
         {AdapterStatus::MissingDependency, AdapterStatus::MissingDependency,
          AdapterStatus::MissingDependency}},
        {"loaded, not readable",
         false,
         {{"usbmon0", false}, {"usbmon1", false}, {"usbmon2", false}},
         "not-readable",
         {},
         {AdapterStatus::PermissionDenied, AdapterStatus::PermissionDenied,
          AdapterStatus::PermissionDenied}},
        {"ready",
         true,
         {{"usbmon0", true}, {"usbmon1", false}, {"usbmon2", true}, {"usbmon01", true}},
         "ready",
         {"usbmon0", "usbmon2"},
         {AdapterStatus::Available, AdapterStatus::PermissionDenied, AdapterStatus::Available}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new machine, so no nodes or module folder carry over from the case
        // before.
        FakeMachine m;
        // The adapters follow the buses in sysfs, so even a case without nodes has rows for
        // usbmon1 and usbmon2.
        add_usual_devices(m);
        if (c.module) m.load_module();
        for (const auto& [name, readable] : c.nodes)
            m.node(name, readable);

        const UsbmonAccess access = probe_usbmon_access(m.system());
        EXPECT_EQ(access.status, c.status);
        EXPECT_EQ(access.ready, c.status == "ready");
        EXPECT_EQ(access.readable_adapters, c.readable);
        // The commands have to be the ones for the reported status, so the two cannot drift apart.
        // Their text is checked in a test of its own.
        EXPECT_EQ(access.access_commands, usbmon_access_commands(c.status));

        const auto adapters = probe_usbmon_adapters(m.system());
        // One adapter for all buses, usbmon0, and one for each of the two buses. The ASSERT guards
        // the indexing below.
        ASSERT_EQ(adapters.size(), 3u);
        EXPECT_EQ(adapters[0].id, "linux-usbmon0");
        EXPECT_EQ(adapters[0].label, "usbmon0 · all buses");
        EXPECT_EQ(adapters[1].id, "linux-usbmon1");
        EXPECT_EQ(adapters[1].label, "usbmon1 · xHCI Host Controller");
        EXPECT_EQ(adapters[2].label, "usbmon2 · EHCI Host Controller");
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(adapters[i].platform, CapturePlatform::Linux);
            EXPECT_EQ(adapters[i].status, c.adapters[i]) << i;
        }
    }
}

TEST(UsbmonAccess, TheCommandsAUserCanCopy) {
    // $USER stays unexpanded, because the shell that the user pastes the line into fills it in.
    // The ACL changes the nodes that exist now, while the udev rule covers nodes made later.
    EXPECT_EQ(
        usbmon_access_commands("not-loaded"),
        (std::vector<std::string>{"sudo modprobe usbmon", "sudo setfacl -m u:$USER:r /dev/usbmon*",
                                  "echo usbmon | sudo tee /etc/modules-load.d/usbmon.conf",
                                  "echo 'SUBSYSTEM==\"usbmon\", TAG+=\"uaccess\"' | sudo tee "
                                  "/etc/udev/rules.d/70-usbmon.rules"}));
    // The modprobe and modules-load.d lines are gone, since the module is already there; the two
    // lines about read access stay.
    EXPECT_EQ(usbmon_access_commands("not-readable"),
              (std::vector<std::string>{"sudo setfacl -m u:$USER:r /dev/usbmon*",
                                        "echo 'SUBSYSTEM==\"usbmon\", TAG+=\"uaccess\"' | sudo "
                                        "tee /etc/udev/rules.d/70-usbmon.rules"}));
    EXPECT_TRUE(usbmon_access_commands("ready").empty());
}

TEST(UsbmonAccess, OnlyLinuxUsbmonIdsNameABus) {
    // Bus 0 is a real answer, the adapter for all buses. The result is an optional, so callers
    // must test whether it has a value and not whether the number is zero.
    EXPECT_EQ(usbmon_bus_of("linux-usbmon0"), 0);
    EXPECT_EQ(usbmon_bus_of("linux-usbmon12"), 12);
    // In order: no digits, a leading zero, text after the number, a sign, no platform prefix,
    // another platform, the wrong case, and a number that is too large.
    for (const char* id : {"linux-usbmon", "linux-usbmon01", "linux-usbmon1x", "linux-usbmon-1",
                           "usbmon1", "windows-USBPcap1", "linux-USBMON1", "linux-usbmon99999"})
        EXPECT_FALSE(usbmon_bus_of(id)) << id;
}

// ---- the repair through pkexec ------------------------------------------------------------

class UsbmonRepairTest : public ::testing::Test {
  protected:
    UsbmonRepairTest() {
        // The folder name is set by the member initializer, which runs before this body.
        fs::create_directories(programs);
        for (const char* name : {"modprobe", "setfacl"}) {
            testing::write_text(programs / name, "#!/bin/sh\nexit 0\n");
            fs::permissions(programs / name, fs::perms::owner_all);
        }
    }
    ~UsbmonRepairTest() override { fs::remove_all(programs); }

    UsbmonSystem system() {
        UsbmonSystem s = machine.system();
        // Replaces the folders where the repair looks for modprobe and setfacl, so the result does
        // not depend on what the machine has installed.
        s.program_folders = {programs};
        return s;
    }

    FakeMachine machine;
    testing::FakeToolBin bin;
    // This has to be declared after `bin`, whose folder its initializer reads. PATH holds that
    // folder alone, so pkexec is found only in the tests that install it.
    testing::ScopedEnv path{"PATH", bin.dir().string()};
    fs::path programs = testing::make_temp_dir("korvane-system-programs");
};

TEST_F(UsbmonRepairTest, ALoadedModuleGetsTheReadAclOfItsUnreadableNodesThroughPkexec) {
    bin.install("pkexec");
    // The arguments after the name are the output, the error text and the exit status that the
    // fake gives back.
    bin.answer("pkexec", "", "", 0);
    machine.load_module();
    const fs::path n0 = machine.node("usbmon0", false);
    machine.node("usbmon1", true);
    const fs::path n2 = machine.node("usbmon2", false);
    // The nodes become readable once pkexec has run.
    UsbmonSystem s = system();
    // The old check is copied into `before`, because this assignment replaces it. The new one says
    // yes to all nodes as soon as a pkexec call is recorded, so the nodes change from unreadable
    // to readable in the middle of the repair.
    s.readable = [&, before = s.readable](const fs::path& p) {
        return before(p) || !bin.calls("pkexec").empty();
    };

    const UsbmonRepairReport report = repair_usbmon_access(s, std::chrono::milliseconds(0));
    // Both nodes go into one call, so the user is asked to authorize once. usbmon1 is left out
    // because it was readable already. The ACL names the user by the number in the system, 1234,
    // and gives read access only.
    EXPECT_EQ(
        bin.calls("pkexec"),
        (Calls{{(programs / "setfacl").string(), "-m", "u:1234:r", n0.string(), n2.string()}}));
    EXPECT_TRUE(report.ready);
    // The message counts all readable nodes, three, while the step below counts only the two that
    // were changed.
    EXPECT_EQ(report.message,
              "Linux usbmon capture is ready (3 adapter(s) readable: usbmon0, usbmon1, usbmon2).");
    EXPECT_EQ(report.steps, (std::vector<std::string>{"setfacl: read access to 2 node(s)"}));
}

TEST_F(UsbmonRepairTest, AnUnloadedModuleIsLoadedFirstAndEveryFailureSaysWhy) {
    bin.install("pkexec");
    bin.answer("pkexec", "", "", 0);
    // The module loads but no node appears: said so, and nothing else is run.
    auto report = repair_usbmon_access(system(), std::chrono::milliseconds(0));
    // The list holds exactly one call, so setfacl was not run: without nodes it would have nothing
    // to work on.
    EXPECT_EQ(bin.calls("pkexec"), (Calls{{(programs / "modprobe").string(), "usbmon"}}));
    EXPECT_FALSE(report.ready);
    EXPECT_EQ(report.message,
              "Linux usbmon access was not enabled: usbmon made no device nodes "
              "under " +
                  system().dev_root.string());

    // From here on a node exists, which counts as a loaded module, so the calls below fail at the
    // setfacl step and not at modprobe.
    machine.node("usbmon0", false);
    struct Case {
        const char* name;
        std::string err;
        int code;
        std::string message;
    };
    // pkexec exits with 126 when the user closes the dialog, which gets a sentence of its own.
    // Otherwise its error text is used, without the final newline, and when it wrote nothing the
    // exit status is given: 3 becomes "pkexec exit status 3."
    const Case cases[] = {
        {"dismissed", "", 126, "The authorization was dismissed."},
        {"not authorized", "Error executing command as another user: Not authorized\n", 127,
         "Error executing command as another user: Not authorized"},
        {"silent", "", 3, "pkexec exit status 3."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the answer of the case before, so each repair meets only its own failure.
        bin.answer("pkexec", "", c.err, c.code);
        report = repair_usbmon_access(system(), std::chrono::milliseconds(0));
        EXPECT_FALSE(report.ready);
        EXPECT_EQ(report.message, "Linux usbmon access was not enabled: " + c.message);
    }

    // pkexec now succeeds but the node stays unreadable. An exit status of 0 is not enough: the
    // repair probes the nodes again before it says that they are ready.
    bin.answer("pkexec", "", "", 0);
    report = repair_usbmon_access(system(), std::chrono::milliseconds(0));
    EXPECT_EQ(report.message,
              "Linux usbmon access was not enabled: the usbmon nodes are still not readable.");
}

TEST_F(UsbmonRepairTest, WithoutPkexecNothingRunsAndTheCommandsAreTheWayOut) {
    // No pkexec was installed in this test, and the private PATH hides one that the machine may
    // have.
    const auto report = repair_usbmon_access(system(), std::chrono::milliseconds(0));
    EXPECT_FALSE(report.ready);
    EXPECT_EQ(report.message,
              "Linux usbmon access was not enabled: pkexec was not found. Run the commands below "
              "in a terminal.");
    // The list of steps holds what was done, so it stays empty when nothing could be run.
    EXPECT_TRUE(report.steps.empty());
}

// ---- the command line -----------------------------------------------------------------

TEST(DescribeCaptureInterfaces, OneLinePerAdapterThenTheAccessAndItsCommands) {
    FakeMachine m;
    add_usual_devices(m);
    m.load_module();
    // Bus 2 gets no node on purpose, so the listing shows both an adapter that is not readable and
    // one that is missing.
    m.node("usbmon0", false);
    m.node("usbmon1", false);
    const auto lines = describe_capture_interfaces(probe_usbmon_adapters(m.system()),
                                                   list_sysfs_usb_devices(m.system()),
                                                   probe_usbmon_access(m.system()));
    // The temporary folder has a different path on each run, so the expected text is built from
    // it.
    const std::string dev = (m.root() / "dev").string();
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "1. usbmon0 (usbmon0 · all buses) [not readable] — " + dev +
                      "/usbmon0 is not readable by this user. Enable Linux capture access to "
                      "read it.",
                  "2. usbmon1 (usbmon1 · xHCI Host Controller) [not readable] devices: 1 "
                  "1D6B:0002 Linux 6.1.0 xhci-hcd xHCI Host Controller, 4 046D:C52B Logitech USB "
                  "Receiver — " +
                      dev +
                      "/usbmon1 is not readable by this user. Enable Linux capture access to "
                      "read it.",
                  "3. usbmon2 (usbmon2 · EHCI Host Controller) [missing] devices: 1 ????:???? "
                  "EHCI Host Controller, 9 0483:???? — " +
                      dev + "/usbmon2 does not exist.",
                  "usbmon access: not-readable", "  sudo setfacl -m u:$USER:r /dev/usbmon*",
                  "  echo 'SUBSYSTEM==\"usbmon\", TAG+=\"uaccess\"' | sudo tee "
                  "/etc/udev/rules.d/70-usbmon.rules"}));
}

}  // namespace
}  // namespace korvane
