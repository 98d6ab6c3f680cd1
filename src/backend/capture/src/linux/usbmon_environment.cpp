/*
 * Finds USB buses and devices in sysfs and usbmon nodes in the device folder, turns them into
 * adapters with a status, and gives the user read access to the nodes through pkexec. The roots
 * come from the UsbmonSystem passed in and nothing is kept between calls, so each probe looks
 * afresh. Attributes pass through one bounded reader, and a missing or malformed one leaves a
 * field empty or drops its folder. The repair loads the module, waits for nodes, opens the
 * unreadable ones and probes again; that last probe decides whether it succeeded.
 */
#include "capture/linux/usbmon_environment.hpp"

#include "capture/adapter_status.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <system_error>
#include <thread>

#include "base/utf8.hpp"
#include "platform/process_run.hpp"
#include "platform/program_lookup.hpp"
#include "usb/descriptors.hpp"
#include "usb/helpers.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// A sysfs attribute is a short line; anything longer is not one.
constexpr std::size_t kMaxSysfsAttributeBytes = 4096;
// Folders of {sys}/bus/usb/devices looked at, at most: a bus with more
// devices than this is not a real one.
constexpr std::size_t kMaxSysfsFolders = 4096;

// At most `limit` + 1 bytes of the regular file `path`; none for anything else. sysfs is
// outside input: a FIFO or a device node put where an attribute belongs would block a
// plain read forever, so the file is opened without blocking and its kind is checked on
// the open descriptor before a byte is read.
std::optional<std::string> read_regular_file_prefix(const fs::path& path, std::size_t limit) {
    // The lstat refuses a link or a special file before anything is opened; O_NOFOLLOW and the
    // fstat check again, because the path can change in between. Only the last component must not
    // be a link, so attributes are still reached through the linked device folders of sysfs.
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> out;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
        // One byte more than the limit is asked for, so that the caller can tell a file of exactly
        // 4096 bytes, which is kept, from a longer one, which is refused.
        std::string text(limit + 1, '\0');
        std::size_t have = 0;
        // A read may return less than asked, so it goes on until the end of the file, an error or
        // a full buffer. An error after some bytes keeps what was read.
        while (have < text.size()) {
            const ssize_t got = ::read(fd, text.data() + have, text.size() - have);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            have += static_cast<std::size_t>(got);
        }
        text.resize(have);
        out = std::move(text);
    }
    ::close(fd);
    return out;
}

// The attribute `name` of `folder`: its first line, trimmed, as valid UTF-8;
// none when it is missing, not a regular file, empty or too long.
std::optional<std::string> attribute(const fs::path& folder, std::string_view name) {
    auto read = read_regular_file_prefix(folder / name, kMaxSysfsAttributeBytes);
    if (!read || read->size() > kMaxSysfsAttributeBytes) return std::nullopt;
    // Without a line feed, find returns npos and the whole text is the first line. The trimmed
    // view points into valid, so the result has to be a copy.
    std::string text = read->substr(0, read->find('\n'));
    const std::string valid = utf8::make_valid(text);
    const std::string_view trimmed = trim_unicode_whitespace(valid);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

template <typename T>
std::optional<T> parse_number(std::string_view text, int base) {
    // The whole text must be used up, and from_chars accepts no leading blank, plus sign or 0x. In
    // base 10 "12" gives 12, while "12a", an empty text and, for an 8-bit type, "256" give none.
    T value{};
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value, base);
    if (error != std::errc() || at != end || text.empty()) return std::nullopt;
    return value;
}

template <typename T>
std::optional<T> number_attribute(const fs::path& folder, std::string_view name, int base) {
    const auto text = attribute(folder, name);
    return text ? parse_number<T>(*text, base) : std::nullopt;
}

// Four hexadecimal digits, upper case, as the Windows rows write them.
std::optional<std::string> hex_id_attribute(const fs::path& folder, std::string_view name) {
    const auto text = attribute(folder, name);
    // The length is checked as well as the digits: "046d" becomes "046D", while "46d" and "04g1"
    // give none.
    if (!text || text->size() != 4) return std::nullopt;
    if (!parse_number<std::uint16_t>(*text, 16)) return std::nullopt;
    std::string upper = *text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// The folders of {sys}/bus/usb/devices, sorted by name; none when it is missing.
std::vector<fs::path> device_folders(const UsbmonSystem& system) {
    std::vector<fs::path> out;
    std::error_code ec;
    // A missing folder sets ec and skips the loop; an error on the way ends it and keeps the
    // folders found so far.
    fs::directory_iterator it(system.sys_root / "bus" / "usb" / "devices", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (out.size() >= kMaxSysfsFolders) break;
        out.push_back(it->path());
    }
    // Directory order is unspecified, so the sort makes repeated probes give the same order.
    std::sort(out.begin(), out.end());
    return out;
}

// The class name of a device or interface class code; sysfs lists hubs too.
std::string class_text(std::uint8_t code) {
    if (code == 0x09) return "Hub";
    return std::string(usb_class_name(code));
}

// Interface folders have a colon in their name, as in 1-2:1.0; device folders such as 1-2 or usb1
// have none.
bool is_interface_folder(const fs::path& folder) {
    return folder.filename().string().find(':') != std::string::npos;
}

UsbInterfaceSummary read_interface(const fs::path& folder) {
    UsbInterfaceSummary out;
    // sysfs writes these codes in hexadecimal without a prefix, so "0a" is 10. Each field stays
    // empty on its own when its file is missing or malformed.
    out.number = number_attribute<std::uint8_t>(folder, "bInterfaceNumber", 16);
    out.class_code = number_attribute<std::uint8_t>(folder, "bInterfaceClass", 16);
    out.subclass_code = number_attribute<std::uint8_t>(folder, "bInterfaceSubClass", 16);
    out.protocol_code = number_attribute<std::uint8_t>(folder, "bInterfaceProtocol", 16);
    out.class_name = out.class_code ? class_text(*out.class_code) : "USB";
    std::error_code ec;
    // The link leads to the folder of the bound driver, and its last component is the driver's
    // name. With no driver bound there is no link, and the field stays empty.
    const fs::path driver = fs::read_symlink(folder / "driver", ec);
    if (!ec && !driver.filename().empty()) {
        out.driver = utf8::make_valid(driver.filename().string());
    }
    return out;
}

// Asks the kernel for the process's real user, so an access list entry counts as well as the mode
// bits, and the node itself is not opened.
bool default_readable(const fs::path& path) {
    return ::access(path.c_str(), R_OK) == 0;
}

std::string node_name(std::uint16_t bus) {
    return std::string(kUsbmonNodePrefix) + std::to_string(bus);
}

// The first executable `name` of the system's program folders.
std::optional<fs::path> system_program(const UsbmonSystem& system, std::string_view name) {
    // Folders are tried in order and relative ones are passed over, so the path handed to pkexec
    // does not depend on the current folder.
    for (const fs::path& folder : system.program_folders) {
        if (!folder.is_absolute()) continue;
        fs::path candidate = folder / name;
        if (is_executable_file(candidate)) return candidate;
    }
    return std::nullopt;
}

// The user who is given access: the one set in system, else the real user of this process.
uid_t user_of(const UsbmonSystem& system) {
    return system.user.value_or(::getuid());
}

// pkexec's end as one text: its own message, else its exit status.
std::string pkexec_failure(const Result<ProcessOutput, std::string>& run) {
    // The checks go from the outside in: a run that did not start has no output, and one cut off
    // by the deadline is told as such before its exit status is read. pkexec itself uses 126 for a
    // dismissed dialog, so that comes before any standard error text.
    if (!run) return "pkexec could not be started: " + run.error();
    if (run->timed_out) {
        return "pkexec did not finish within " +
               std::to_string(std::chrono::seconds(kPkexecDeadline).count()) + " s.";
    }
    if (run->exit_code == 126) return "The authorization was dismissed.";
    const std::string said(trim_unicode_whitespace(utf8::make_valid(run->standard_error)));
    if (!said.empty()) return said;
    return "pkexec exit status " + std::to_string(run->exit_code) + ".";
}

// Runs pkexec with `arguments`; the failure's text, none on success.
std::optional<std::string> run_pkexec(const std::vector<std::string>& arguments) {
    RunLimits limits;
    limits.deadline = kPkexecDeadline;
    limits.output_limit = 64 * 1024;
    auto run = run_program_on_path("pkexec", arguments, limits);
    // All three conditions are needed: a run ended by its deadline counts as failed whatever exit
    // status it shows.
    if (run && !run->timed_out && run->exit_code == 0) return std::nullopt;
    return pkexec_failure(run);
}

std::string join_texts(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

}  // namespace

// ---- buses and devices ------------------------------------------------------------------

std::vector<UsbmonBus> list_usb_buses(const UsbmonSystem& system) {
    std::vector<UsbmonBus> buses;
    for (const fs::path& folder : device_folders(system)) {
        const std::string name = folder.filename().string();
        // Root hubs are named usb1, usb2 and so on, so "usb3" gives bus 3; a name with anything
        // but digits after the prefix is passed over.
        if (!name.starts_with("usb")) continue;
        const auto number = parse_number<std::uint16_t>(std::string_view(name).substr(3), 10);
        if (!number) continue;
        // The folder's own bus number, when it has one, must agree with its name.
        const auto busnum = number_attribute<std::uint16_t>(folder, "busnum", 10);
        if (busnum && *busnum != *number) continue;
        buses.push_back(UsbmonBus{*number, attribute(folder, "product"),
                                  attribute(folder, "manufacturer"), attribute(folder, "speed")});
    }
    // The folders arrive sorted as text, with usb10 ahead of usb2. Sorting by number puts that
    // right and brings equal numbers together, which unique needs.
    std::sort(buses.begin(), buses.end(),
              [](const UsbmonBus& a, const UsbmonBus& b) { return a.number < b.number; });
    buses.erase(
        std::unique(buses.begin(), buses.end(),
                    [](const UsbmonBus& a, const UsbmonBus& b) { return a.number == b.number; }),
        buses.end());
    return buses;
}

std::optional<std::string> sysfs_devices_problem(const UsbmonSystem& system) {
    const fs::path folder = system.sys_root / "bus" / "usb" / "devices";
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // Only a folder that cannot be opened is a problem; an empty one gives no text, so callers can
    // tell "nothing plugged in" from "not readable".
    if (!ec) return std::nullopt;
    return "No USB buses or devices are listed: " + utf8::make_valid(folder.string()) +
           " could not be read (" + utf8::make_valid(ec.message()) + ").";
}

std::optional<UsbDeviceSummary> read_sysfs_usb_device(const fs::path& folder) {
    // These two numbers make a folder a device, and the key is built from them: bus 1 and address
    // 4 give "linux:1:4". The attributes after them may all be missing.
    const auto bus = number_attribute<std::uint16_t>(folder, "busnum", 10);
    const auto address = number_attribute<std::uint16_t>(folder, "devnum", 10);
    if (!bus || !address) return std::nullopt;
    UsbDeviceSummary d;
    d.key = "linux:" + std::to_string(*bus) + ":" + std::to_string(*address);
    d.platform = CapturePlatform::Linux;
    d.bus = bus;
    d.address = address;
    d.vid = hex_id_attribute(folder, "idVendor");
    d.pid = hex_id_attribute(folder, "idProduct");
    d.manufacturer = attribute(folder, "manufacturer");
    d.product = attribute(folder, "product");
    d.serial = attribute(folder, "serial");
    d.usb_version = attribute(folder, "version");
    d.speed = attribute(folder, "speed");
    // Class 0 means that the interfaces give the class, so the field stays empty here and the
    // fallback after the interface loop can fill it.
    if (const auto code = number_attribute<std::uint8_t>(folder, "bDeviceClass", 16);
        code && *code != 0) {
        d.device_class = class_text(*code);
    }

    // The interfaces are the folders "{device}:{configuration}.{interface}".
    const std::string prefix = folder.filename().string() + ":";
    std::vector<fs::path> interfaces;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (interfaces.size() >= 256) break;
        // The colon in the prefix keeps other devices out: for the hub 1-2 it takes 1-2:1.0 but
        // not 1-2.3, which is a device plugged into it.
        if (it->path().filename().string().starts_with(prefix)) interfaces.push_back(it->path());
    }
    std::sort(interfaces.begin(), interfaces.end());
    for (const fs::path& iface : interfaces)
        d.interfaces.push_back(read_interface(iface));
    // A device whose class is given per interface takes its first interface's.
    if (!d.device_class && !d.interfaces.empty() && d.interfaces.front().class_code) {
        d.device_class = d.interfaces.front().class_name;
    }
    return d;
}

std::vector<UsbDeviceSummary> list_sysfs_usb_devices(const UsbmonSystem& system) {
    std::vector<UsbDeviceSummary> devices;
    for (const fs::path& folder : device_folders(system)) {
        // Root hubs have no colon in their name and so stay in the list as devices of their own
        // bus.
        if (is_interface_folder(folder)) continue;
        if (auto device = read_sysfs_usb_device(folder)) devices.push_back(std::move(*device));
    }
    // Compared as numbers, address 10 comes after 9. The key is made of the same two numbers, so
    // devices with equal keys end up side by side for unique.
    std::sort(devices.begin(), devices.end(),
              [](const UsbDeviceSummary& a, const UsbDeviceSummary& b) {
                  return std::pair(a.bus, a.address) < std::pair(b.bus, b.address);
              });
    devices.erase(std::unique(devices.begin(), devices.end(),
                              [](const UsbDeviceSummary& a, const UsbDeviceSummary& b) {
                                  return a.key == b.key;
                              }),
                  devices.end());
    return devices;
}

// ---- access ---------------------------------------------------------------------------

std::vector<UsbmonNode> list_usbmon_nodes(const UsbmonSystem& system) {
    std::vector<UsbmonNode> nodes;
    std::error_code ec;
    fs::directory_iterator it(system.dev_root, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(kUsbmonNodePrefix)) continue;
        const auto bus = parse_number<std::uint16_t>(
            std::string_view(name).substr(kUsbmonNodePrefix.size()), 10);
        if (!bus || name != node_name(*bus)) continue;  // "usbmon01" is not a node
        // Only a character device is a node: a FIFO or a folder of that name is not.
        struct stat info {};
        // stat follows links, so a link to a character device counts as a node, while a dangling
        // one fails and is skipped.
        if (::stat(it->path().c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) continue;
        nodes.push_back(UsbmonNode{*bus, it->path(), false});
        if (nodes.size() >= kMaxSysfsFolders) break;
    }
    std::sort(nodes.begin(), nodes.end(),
              [](const UsbmonNode& a, const UsbmonNode& b) { return a.bus < b.bus; });
    // Readability is asked only for entries that passed the filter, through the function in system
    // when there is one, else through access().
    for (UsbmonNode& node : nodes)
        node.readable = system.readable ? system.readable(node.path) : default_readable(node.path);
    return nodes;
}

bool usbmon_loaded(const UsbmonSystem& system) {
    std::error_code ec;
    // Either sign is enough: nodes without the module's folder in sysfs still count as loaded.
    if (fs::exists(system.sys_root / "module" / "usbmon", ec)) return true;
    return !list_usbmon_nodes(system).empty();
}

std::vector<std::string> usbmon_access_commands(std::string_view status) {
    std::vector<std::string> commands;
    // Ready needs no commands, and a module that is not loaded gets all four, with modprobe first
    // because the nodes must exist before setfacl can name them. Any other status is taken as
    // loaded but not readable and gets the setfacl and udev commands.
    if (status == kUsbmonReady) return commands;
    if (status == kUsbmonNotLoaded) commands.emplace_back("sudo modprobe usbmon");
    commands.emplace_back("sudo setfacl -m u:$USER:r /dev/usbmon*");
    // The same access at every boot: the module loaded, the nodes given to
    // the user at the seat.
    if (status == kUsbmonNotLoaded) {
        commands.emplace_back("echo usbmon | sudo tee /etc/modules-load.d/usbmon.conf");
    }
    commands.emplace_back(
        "echo 'SUBSYSTEM==\"usbmon\", TAG+=\"uaccess\"' | sudo tee "
        "/etc/udev/rules.d/70-usbmon.rules");
    return commands;
}

UsbmonAccess probe_usbmon_access(const UsbmonSystem& system) {
    UsbmonAccess access;
    const std::vector<UsbmonNode> nodes = list_usbmon_nodes(system);
    // One readable node is enough for ready; the status of each adapter tells which of the others
    // are still closed.
    for (const UsbmonNode& node : nodes)
        if (node.readable) access.readable_adapters.push_back(node_name(node.bus));
    if (!access.readable_adapters.empty()) {
        access.status = std::string(kUsbmonReady);
        access.ready = true;
    } else if (usbmon_loaded(system)) {
        access.status = std::string(kUsbmonNotReadable);
    } else {
        access.status = std::string(kUsbmonNotLoaded);
    }
    access.access_commands = usbmon_access_commands(access.status);
    return access;
}

std::vector<CaptureAdapter> probe_usbmon_adapters(const UsbmonSystem& system) {
    const bool loaded = usbmon_loaded(system);
    std::map<std::uint16_t, UsbmonNode> nodes;
    for (UsbmonNode& node : list_usbmon_nodes(system))
        nodes.emplace(node.bus, std::move(node));
    // emplace keeps the first entry of a bus, so the order of the three sources decides the label:
    // bus 0 is "all buses", a bus known to sysfs brings its root hub text or "bus", and a bus
    // known only by its node gets the bare name.
    std::map<std::uint16_t, std::optional<std::string>> buses{{0, "all buses"}};
    for (const UsbmonBus& bus : list_usb_buses(system))
        buses.emplace(bus.number, bus.root_hub ? bus.root_hub : std::optional<std::string>("bus"));
    for (const auto& [bus, node] : nodes)
        buses.emplace(bus, std::nullopt);

    std::vector<CaptureAdapter> adapters;
    for (const auto& [bus, root_hub] : buses) {
        CaptureAdapter a;
        const std::string name = node_name(bus);
        a.id = std::string(kUsbmonAdapterPrefix) + name;
        a.platform = CapturePlatform::Linux;
        a.label = root_hub ? name + " · " + *root_hub : name;
        const auto node = nodes.find(bus);
        const std::string path = (system.dev_root / name).string();
        // A bus without a node is told apart by the module: with it loaded, bus 3 without usbmon3
        // says that the path does not exist; otherwise the detail says that the module is not
        // loaded.
        if (node != nodes.end() && node->second.readable) {
            a.status = AdapterStatus::Available;
            a.detail = utf8::make_valid(node->second.path.string());
        } else if (node != nodes.end()) {
            a.status = AdapterStatus::PermissionDenied;
            a.detail = utf8::make_valid(path) +
                       " is not readable by this user. Enable Linux capture access to read it.";
        } else if (loaded) {
            a.status = AdapterStatus::MissingDependency;
            a.detail = utf8::make_valid(path) + " does not exist.";
        } else {
            a.status = AdapterStatus::MissingDependency;
            a.detail =
                "The usbmon kernel module is not loaded. Enable Linux capture access to load it.";
        }
        adapters.push_back(std::move(a));
    }
    return adapters;
}

std::optional<std::uint16_t> usbmon_bus_of(std::string_view adapter_id) {
    if (!adapter_id.starts_with(kUsbmonAdapterPrefix)) return std::nullopt;
    const std::string_view name = adapter_id.substr(kUsbmonAdapterPrefix.size());
    if (!name.starts_with(kUsbmonNodePrefix)) return std::nullopt;
    const auto bus = parse_number<std::uint16_t>(name.substr(kUsbmonNodePrefix.size()), 10);
    // The number must print back to the same name, so that a bus has a single id: "usbmon1" gives
    // 1, while "usbmon01" gives none.
    if (!bus || name != node_name(*bus)) return std::nullopt;
    return bus;
}

// ---- the repair -----------------------------------------------------------------------

std::vector<std::string> modprobe_usbmon_arguments(const fs::path& modprobe) {
    return {modprobe.string(), "usbmon"};
}

std::vector<std::string> usbmon_acl_arguments(const fs::path& setfacl, uid_t user,
                                              const std::vector<fs::path>& nodes) {
    // User 1000 gives the entry "u:1000:r", read access only, and the one call covers all the
    // nodes, so the user is asked to authorize setfacl once.
    std::vector<std::string> args{setfacl.string(), "-m", "u:" + std::to_string(user) + ":r"};
    for (const fs::path& node : nodes)
        args.push_back(node.string());
    return args;
}

UsbmonRepairReport repair_usbmon_access(const UsbmonSystem& system,
                                        std::chrono::milliseconds node_wait) {
    UsbmonRepairReport report;
    // Works on the report by reference, so the steps recorded so far are returned along with the
    // message.
    auto fail = [&](std::string text) {
        report.message = "Linux usbmon access was not enabled: " + text;
        report.ready = false;
        return report;
    };
    if (!find_program_on_path("pkexec")) {
        return fail("pkexec was not found. Run the commands below in a terminal.");
    }

    // Loading comes first because there are no nodes to open until the module has made them.
    if (!usbmon_loaded(system)) {
        const auto modprobe = system_program(system, "modprobe");
        if (!modprobe) return fail("modprobe was not found.");
        if (auto failed = run_pkexec(modprobe_usbmon_arguments(*modprobe))) {
            // The step text is built before the next line moves the message away.
            report.steps.push_back("modprobe usbmon: " + *failed);
            return fail(std::move(*failed));
        }
        report.steps.emplace_back("modprobe usbmon: loaded");
        // The nodes appear once udev has made them.
        const auto until = std::chrono::steady_clock::now() + node_wait;
        // Looks every 50 ms until a first node appears or the wait is over. Running out of time is
        // not reported here: the nodes are listed again below, and an empty list fails there.
        while (list_usbmon_nodes(system).empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    std::vector<fs::path> unreadable;
    const std::vector<UsbmonNode> nodes = list_usbmon_nodes(system);
    for (const UsbmonNode& node : nodes)
        if (!node.readable) unreadable.push_back(node.path);
    if (nodes.empty()) return fail("usbmon made no device nodes under " + system.dev_root.string());
    // Nodes that are already readable are left out of the call, and when there are no others
    // setfacl is not run at all.
    if (!unreadable.empty()) {
        const auto setfacl = system_program(system, "setfacl");
        if (!setfacl) return fail("setfacl was not found (it comes with the acl package).");
        if (auto failed = run_pkexec(usbmon_acl_arguments(*setfacl, user_of(system), unreadable))) {
            report.steps.push_back("setfacl: " + *failed);
            return fail(std::move(*failed));
        }
        report.steps.push_back("setfacl: read access to " + std::to_string(unreadable.size()) +
                               " node(s)");
    }

    // A successful exit of setfacl is not taken as proof; the nodes are probed again, and at least
    // one must be readable.
    const UsbmonAccess access = probe_usbmon_access(system);
    if (!access.ready) return fail("the usbmon nodes are still not readable.");
    report.ready = true;
    report.message = "Linux usbmon capture is ready (" +
                     std::to_string(access.readable_adapters.size()) +
                     " adapter(s) readable: " + join_texts(access.readable_adapters, ", ") + ").";
    return report;
}

// ---- the command line -------------------------------------------------------------------

std::vector<std::string> describe_capture_interfaces(const std::vector<CaptureAdapter>& adapters,
                                                     const std::vector<UsbDeviceSummary>& devices,
                                                     const UsbmonAccess& access) {
    auto device_text = [](const UsbDeviceSummary& d) {
        std::string text = std::to_string(d.address.value_or(0)) + " " + d.vid.value_or("????") +
                           ":" + d.pid.value_or("????");
        std::string name = d.manufacturer.value_or("");
        if (d.product) name += (name.empty() ? "" : " ") + *d.product;
        if (!name.empty()) text += " " + name;
        return text;
    };

    std::vector<std::string> lines;
    std::size_t number = 0;
    for (const CaptureAdapter& a : adapters) {
        std::string line = std::to_string(++number) + ". ";
        // An id that is not a usbmon one, such as a USBPcap adapter's, has no bus here: it is
        // printed as it stands and gets no device list.
        const auto bus = usbmon_bus_of(a.id);
        line += bus ? node_name(*bus) : a.id;
        line += " (" + a.label + ") [" + std::string(adapter_status_text(a.status)) + "]";
        // Bus 0 stands for all buses, and no device has that bus number, so a list for it would
        // wrongly say "no devices".
        if (bus && *bus != 0) {
            std::vector<std::string> on_bus;
            for (const UsbDeviceSummary& d : devices)
                if (d.bus == *bus) on_bus.push_back(device_text(d));
            line += on_bus.empty() ? " no devices" : " devices: " + join_texts(on_bus, ", ");
        }
        if (a.status != AdapterStatus::Available) line += " — " + a.detail;
        lines.push_back(std::move(line));
    }
    if (access.status != "unsupported") {
        std::string line = "usbmon access: " + access.status;
        if (!access.readable_adapters.empty()) {
            line += " (readable: " + join_texts(access.readable_adapters, ", ") + ")";
        }
        lines.push_back(std::move(line));
        // Indented under the status line, in the order in which they have to be run.
        for (const std::string& command : access.access_commands)
            lines.push_back("  " + command);
    }
    return lines;
}

}  // namespace korvane
