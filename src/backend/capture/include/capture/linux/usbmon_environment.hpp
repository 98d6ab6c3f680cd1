// Live capture on Linux: the usbmon buses as capture adapters, the USB devices
// sysfs knows, whether this user may read the usbmon nodes, the commands that
// would let it, and the access repair through pkexec.
//
// Invariants: (1) sysfs and /dev are read as untrusted text: a missing file,
// an odd value or no device at all gives fewer entries, never a failure; an
// attribute is read only from a regular file, without blocking and up to a
// size cap, and only a character device counts as a usbmon node;
// (2) every folder is a parameter (UsbmonSystem), so tests read fake trees;
// (3) pkexec runs one fixed program with a fixed argument vector: program paths
// found by this code, the word usbmon, this process's numeric user id and node
// paths it listed itself; no shell and no user text; (4) nothing here keeps
// state between calls. Runs on the thread that needs it (the worker, the
// capture thread, the command line).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/live.hpp"
#include "domain/session.hpp"

namespace korvane {

// ---- the machine ----------------------------------------------------------------------

// Where the system's trees are, and how a node's readability is judged.
struct UsbmonSystem {
    std::filesystem::path sys_root = "/sys";
    std::filesystem::path dev_root = "/dev";
    // Whether this process may read a node; empty: access(2) with R_OK.
    std::function<bool(const std::filesystem::path&)> readable;
    // The folders modprobe and setfacl are looked up in, in order.
    std::vector<std::filesystem::path> program_folders = {"/usr/sbin", "/sbin", "/usr/bin", "/bin"};
    // The user the access is granted to; empty: getuid().
    std::optional<uid_t> user;
};

// ---- buses and devices ------------------------------------------------------------------

// One USB bus: its number and its root hub's strings.
struct UsbmonBus {
    std::uint16_t number = 0;
    std::optional<std::string> root_hub;      // the root hub's product string
    std::optional<std::string> manufacturer;  // the host controller driver's
    std::optional<std::string> speed;         // Mb/s, as sysfs writes it

    friend bool operator==(const UsbmonBus&, const UsbmonBus&) = default;
};

// The buses of {sys}/bus/usb/devices/usbN, by number.
std::vector<UsbmonBus> list_usb_buses(const UsbmonSystem& system);

// Every USB device of {sys}/bus/usb/devices (root hubs included), by bus and
// address, as the device rows of the sidebar: key "linux:{bus}:{address}".
std::vector<UsbDeviceSummary> list_sysfs_usb_devices(const UsbmonSystem& system);

// Why {sys}/bus/usb/devices gives no buses or devices when it cannot be read (missing,
// not a folder, no permission); none when it can.
std::optional<std::string> sysfs_devices_problem(const UsbmonSystem& system);

// One device folder as a summary; none without a bus and a device number.
std::optional<UsbDeviceSummary> read_sysfs_usb_device(const std::filesystem::path& folder);

// ---- access ---------------------------------------------------------------------------

inline constexpr std::string_view kUsbmonAdapterPrefix = "linux-";
inline constexpr std::string_view kUsbmonNodePrefix = "usbmon";

// What the access state says in its status field.
inline constexpr std::string_view kUsbmonNotLoaded = "not-loaded";
inline constexpr std::string_view kUsbmonNotReadable = "not-readable";
inline constexpr std::string_view kUsbmonReady = "ready";

// One usbmon node of {dev}: its bus number (0: every bus).
struct UsbmonNode {
    std::uint16_t bus = 0;
    std::filesystem::path path;
    bool readable = false;
};

// The nodes {dev}/usbmonN, by bus number.
std::vector<UsbmonNode> list_usbmon_nodes(const UsbmonSystem& system);

// Whether the usbmon module is there: {sys}/module/usbmon or any node.
bool usbmon_loaded(const UsbmonSystem& system);

// The access state: not loaded, loaded but not readable, or ready, with the
// readable nodes' names and, while not ready, the commands that make it so.
UsbmonAccess probe_usbmon_access(const UsbmonSystem& system);

// The commands a user can run in a terminal for `status`.
std::vector<std::string> usbmon_access_commands(std::string_view status);

// The capture adapters: linux-usbmon0 (every bus) and one per bus, each
// available when its node is readable, permission-denied when it is not,
// missing-dependency while usbmon is not loaded.
std::vector<CaptureAdapter> probe_usbmon_adapters(const UsbmonSystem& system);

// The bus of an adapter id "linux-usbmonN"; none for any other id.
std::optional<std::uint16_t> usbmon_bus_of(std::string_view adapter_id);

// ---- the repair -----------------------------------------------------------------------

// How long pkexec may wait for the user's answer and the command.
inline constexpr std::chrono::minutes kPkexecDeadline{3};
// How long the repair waits for the nodes to appear after the module loaded.
inline constexpr std::chrono::seconds kUsbmonNodeWait{3};

// pkexec's arguments for loading the module and for the read ACL of `nodes`.
std::vector<std::string> modprobe_usbmon_arguments(const std::filesystem::path& modprobe);
std::vector<std::string> usbmon_acl_arguments(const std::filesystem::path& setfacl, uid_t user,
                                              const std::vector<std::filesystem::path>& nodes);

// Loads usbmon when it is not loaded and grants this user read access to the
// nodes it cannot read, each through pkexec (looked up on PATH), then probes
// again: ready with the readable nodes, or the failure's text.
UsbmonRepairReport repair_usbmon_access(const UsbmonSystem& system,
                                        std::chrono::milliseconds node_wait = kUsbmonNodeWait);

// ---- the command line -------------------------------------------------------------------

// The lines of `korvane --list-interfaces`: each adapter numbered as tshark -D
// numbers its interfaces, with its root hub and its devices, then the access
// state and the commands that would make it ready.
std::vector<std::string> describe_capture_interfaces(const std::vector<CaptureAdapter>& adapters,
                                                     const std::vector<UsbDeviceSummary>& devices,
                                                     const UsbmonAccess& access);

}  // namespace korvane
