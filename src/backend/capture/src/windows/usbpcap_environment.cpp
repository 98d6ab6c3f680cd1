/*
 * Finds USBPcapCMD, asks it which capture interfaces exist, and turns the answer into adapters for
 * the user to choose from. When there are none, the probe returns one placeholder adapter whose
 * status tells whether USBPcap is missing or a restart is needed. The same lookup and listing
 * judge whether a repair worked. Outside programs do the system work: reg.exe looks up the
 * service, PowerShell starts it with elevation, and shutdown.exe restarts Windows.
 */
#include "capture/windows/usbpcap_environment.hpp"

#include <cstdlib>
#include <thread>

#include "base/utf8.hpp"
#include "platform/process_run.hpp"
#include "platform/program_lookup.hpp"
#include "usb/helpers.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDevicePrefix = "\\\\.\\";  // \\.\ before an interface name
constexpr std::string_view kInterfacePrefix = "USBPcap";

// An environment variable naming an absolute folder (invariant 3: a relative one
// would resolve against the current folder).
std::optional<fs::path> absolute_folder_variable(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable is treated like an unset one.
    if (value == nullptr || *value == '\0') return std::nullopt;
    fs::path folder(value);
    if (!folder.is_absolute()) return std::nullopt;
    return folder;
}

// The next line of `rest`, consumed; none when nothing is left.
std::optional<std::string_view> take_line(std::string_view& rest) {
    if (rest.empty()) return std::nullopt;
    const std::size_t lf = rest.find('\n');
    // Without a line feed the length is npos, so the whole remainder becomes the last line.
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
    // Handles CRLF: "a\r\nb" gives "a" and leaves "b". A carriage return is removed only when a
    // line feed followed it. A blank line comes back as an empty view, not as none, so readers do
    // not stop at it.
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

// ---- finding the tool ------------------------------------------------------------

void search_path_for_usbpcap_cmd(std::string_view path_value, std::vector<fs::path>& candidates) {
    // Appends to the list it is given, so the PATH entries keep their place ahead of the folders
    // added later.
    for (fs::path& candidate : path_candidates(path_value, kUsbpcapCmdName))
        candidates.push_back(std::move(candidate));
}

// Builds the search order without touching the disk: PATH first, then the Wireshark and USBPcap
// folders under each program folder. The order decides which copy wins when several are installed.
std::vector<fs::path> usbpcap_cmd_candidates() {
    std::vector<fs::path> candidates;
    if (const char* path = std::getenv("PATH")) search_path_for_usbpcap_cmd(path, candidates);
    for (const char* root_name : {"ProgramFiles", "ProgramFiles(x86)"}) {
        if (const auto root = absolute_folder_variable(root_name)) {
            candidates.push_back(*root / "Wireshark" / "extcap" / kUsbpcapCmdName);
            candidates.push_back(*root / "USBPcap" / kUsbpcapCmdName);
        }
    }
    return candidates;
}

std::optional<fs::path> locate_usbpcap_cmd() {
    for (fs::path& candidate : usbpcap_cmd_candidates()) {
        // Moving out of the loop variable is fine because the candidate list is a temporary that
        // ends with this function.
        if (is_executable_file(candidate)) return std::move(candidate);
    }
    return std::nullopt;
}

// ---- the capture interfaces ---------------------------------------------------------

std::optional<std::string_view> extract_extcap_field(std::string_view line, std::string_view key) {
    // The opening brace and equals sign are part of the search, so the key matches only as a whole
    // field name. In {value=A}{display=B}, the key display finds B.
    std::string opener = "{";
    opener.append(key);
    opener.push_back('=');
    const std::size_t at = line.find(opener);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t start = at + opener.size();
    const std::size_t close = line.find('}', start);
    if (close == std::string_view::npos) return std::nullopt;
    // The value ends at the first closing brace. An empty field gives an empty view, which differs
    // from none for a field that is absent or unclosed.
    return line.substr(start, close - start);
}

std::optional<CaptureAdapter> parse_extcap_interface_line(std::string_view line,
                                                          const fs::path& tool) {
    const auto value = extract_extcap_field(line, "value");
    if (!value) return std::nullopt;
    std::string_view name = trim_unicode_whitespace(*value);
    // The device prefix is optional: \\.\USBPcap1 and USBPcap1 lead to the same adapter id,
    // windows-USBPcap1. usbpcap_interface_of undoes that id when a capture starts, so the two have
    // to change together.
    if (name.starts_with(kDevicePrefix)) name.remove_prefix(kDevicePrefix.size());
    if (!name.starts_with(kInterfacePrefix)) return std::nullopt;
    const auto label = extract_extcap_field(line, "display");
    // The name stands in for a label the line does not have. The tool's path is made valid UTF-8
    // before it becomes the adapter's detail text.
    return new_windows_adapter("windows-" + std::string(name), std::string(label ? *label : name),
                               AdapterStatus::Available, utf8::make_valid(tool.string()));
}

std::optional<CaptureAdapter> next_extcap_interface(std::string_view& rest, const fs::path& tool) {
    // Lines that describe no USBPcap interface are passed over. The view is advanced by reference,
    // so the next call continues after the line that matched.
    while (const auto line = take_line(rest)) {
        if (auto adapter = parse_extcap_interface_line(*line, tool)) return adapter;
    }
    return std::nullopt;
}

std::vector<CaptureAdapter> collect_extcap_interfaces(std::string_view output,
                                                      const fs::path& tool) {
    std::vector<CaptureAdapter> adapters;
    while (auto adapter = next_extcap_interface(output, tool))
        adapters.push_back(std::move(*adapter));
    return adapters;
}

std::vector<CaptureAdapter> list_usbpcap_interfaces(const fs::path& tool, const RunLimits& limits) {
    // A tool that cannot be run looks the same to callers as one that lists nothing. The exit code
    // is not examined.
    auto run = run_to_completion(tool, {"--extcap-interfaces"}, limits);
    if (!run) return {};
    return collect_extcap_interfaces(utf8::make_valid(run->standard_output), tool);
}

// ---- the environment ---------------------------------------------------------------

bool query_usbpcap_service() {
    auto run = run_program_on_path("reg.exe",
                                   {"query", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\USBPcap"});
    // reg.exe exits with 0 when the key exists. Failing to start it also counts as not registered.
    return run && run->exit_code == 0;
}

// Does not return an empty list: either the real interfaces or one placeholder. A tool with no
// interfaces is split by the service key, where a registered service means a restart and an
// unregistered one a missing dependency.
std::vector<CaptureAdapter> probe_usbpcap_environment() {
    const auto tool = locate_usbpcap_cmd();
    if (!tool) {
        return {new_windows_adapter(std::string(kUsbpcapPlaceholderId), "USBPcap",
                                    AdapterStatus::MissingDependency,
                                    std::string(kUsbpcapMissingDetail))};
    }
    auto adapters = list_usbpcap_interfaces(*tool);
    if (!adapters.empty()) return adapters;
    if (query_usbpcap_service()) {
        return {new_windows_adapter(std::string(kUsbpcapPlaceholderId), "USBPcap",
                                    AdapterStatus::RebootRequired,
                                    std::string(kUsbpcapRebootDetail))};
    }
    return {new_windows_adapter(std::string(kUsbpcapPlaceholderId), "USBPcap",
                                AdapterStatus::MissingDependency,
                                std::string(kUsbpcapUnregisteredDetail))};
}

// ---- repair and restart ------------------------------------------------------------

std::vector<std::string> usbpcap_repair_arguments() {
    // The RunAs verb raises the Windows elevation prompt for sc.exe. With -Wait, PowerShell stays
    // until sc.exe ends, so the interfaces are not listed before the start was attempted.
    return {"-NoProfile", "-NonInteractive", "-Command",
            "Start-Process sc.exe -ArgumentList 'start USBPcap' -Verb RunAs -WindowStyle Hidden "
            "-Wait"};
}

UsbpcapSetupReport repair_usbpcap_service(std::chrono::milliseconds settle) {
    UsbpcapSetupReport report;
    const auto tool = locate_usbpcap_cmd();
    if (!tool) {
        report.message = "USBPcapCMD.exe was not found. Install USBPcap first.";
        return report;
    }
    // Whether PowerShell started, and what it printed or returned, is not used:
    // the interfaces listed afterwards tell the outcome.
    (void)run_program_on_path("powershell.exe", usbpcap_repair_arguments());
    // Gives the driver time to bring up its interfaces before they are counted; with too short a
    // wait, a working repair looks unfinished.
    std::this_thread::sleep_for(settle);

    const std::size_t active = list_usbpcap_interfaces(*tool).size();
    if (active > 0) {
        report.ready_components = {"USBPcap"};
        report.message =
            "USBPcap is ready (" + std::to_string(active) + " root-hub adapter(s) active).";
        report.ready = true;
        return report;
    }
    report.message =
        "USBPcap driver is registered but root-hub interfaces are not active yet. Restart "
        "Windows to complete setup.";
    report.restart_required = query_usbpcap_service();
    return report;
}

std::vector<std::string> windows_restart_arguments() {
    // The restart comes after 5 seconds, with the last argument shown to the user as the reason.
    return {"/r", "/t", "5", "/c", "Korvane is restarting Windows to complete USBPcap setup."};
}

Status<std::string> request_windows_restart() {
    auto run = run_program_on_path("shutdown.exe", windows_restart_arguments());
    if (!run) return make_error("Failed to trigger restart: " + run.error());
    // Success means that shutdown.exe accepted the request; the restart itself is still to come.
    if (run->exit_code == 0) return Unit{};
    return make_error(
        std::string(trim_unicode_whitespace(utf8::make_valid(console_text(run->standard_error)))));
}

}  // namespace korvane
