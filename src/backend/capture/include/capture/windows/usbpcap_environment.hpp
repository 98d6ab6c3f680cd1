// The USBPcap capture environment: finding USBPcapCMD.exe, turning its root-hub interfaces
// into the adapters the user picks from, telling why none is usable, starting the driver
// service elevated on request, and asking Windows to restart to finish an installation.
// Invariants: (1) only adapters of an active interface ("windows-USBPcap…") are available;
// (2) no call keeps state: each looks at the system afresh; (3) every tool is started by the
// absolute path the program lookup finds, with an argument vector, and runs to completion.
// Runs on the thread that needs the result (worker, capture thread); the calls share nothing.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "domain/live.hpp"
#include "domain/session.hpp"
#include "platform/process_run.hpp"

namespace korvane {

inline constexpr std::string_view kUsbpcapCmdName = "USBPcapCMD.exe";
inline constexpr std::string_view kUsbpcapPlaceholderId = "windows-usbpcap";

inline constexpr std::string_view kUsbpcapMissingDetail =
    "USBPcapCMD.exe not found. Install USBPcap or Wireshark's USBPcap extcap component.";
inline constexpr std::string_view kUsbpcapRebootDetail =
    "USBPcap is installed but no root-hub capture interfaces are active yet. Click Repair "
    "USBPcap or restart Windows.";
inline constexpr std::string_view kUsbpcapUnregisteredDetail =
    "USBPcapCMD.exe exists but driver registration is missing. Reinstall USBPcap.";

// The pause after the elevated service start, before the interfaces are listed.
inline constexpr std::chrono::milliseconds kRepairSettleTime{600};

// ---- finding the tool ------------------------------------------------------------

// Appends the folder of every absolute entry of a PATH value joined with
// USBPcapCMD.exe, in order.
void search_path_for_usbpcap_cmd(std::string_view path_value,
                                 std::vector<std::filesystem::path>& candidates);

// The candidates in order: PATH (when set), then for "ProgramFiles" and
// "ProgramFiles(x86)" (each when set to an absolute folder) the Wireshark
// extcap folder and the USBPcap folder.
std::vector<std::filesystem::path> usbpcap_cmd_candidates();

// The first candidate that is an executable file, or none.
std::optional<std::filesystem::path> locate_usbpcap_cmd();

// ---- the capture interfaces ---------------------------------------------------------

// The value after the first "{key=" up to the next "}", or none.
std::optional<std::string_view> extract_extcap_field(std::string_view line, std::string_view key);

// A line such as `interface {value=\\.\USBPcap1}{display=USBPcap1}` as the
// available adapter windows-USBPcap1; none for any other line.
std::optional<CaptureAdapter> parse_extcap_interface_line(std::string_view line,
                                                          const std::filesystem::path& tool);

// The next line of `rest` that is an interface (consumed with the lines before
// it); none when no line is left. Lines end at a line feed, with one carriage
// return before it dropped; a last line without a line feed counts too.
std::optional<CaptureAdapter> next_extcap_interface(std::string_view& rest,
                                                    const std::filesystem::path& tool);

// Every interface of the tool's output, in output order.
std::vector<CaptureAdapter> collect_extcap_interfaces(std::string_view output,
                                                      const std::filesystem::path& tool);

// The interface listing ends after this long or this much output: a tool
// that hangs there or prints without end must not hold the worker.
inline constexpr RunLimits kExtcapListLimits{std::chrono::seconds(10), 1 << 20};

// Runs the tool with --extcap-interfaces; no adapters when it cannot start.
// Its exit status is not looked at: the lines it printed count, also those of
// a listing ended by its limits.
std::vector<CaptureAdapter> list_usbpcap_interfaces(const std::filesystem::path& tool,
                                                    const RunLimits& limits = kExtcapListLimits);

// ---- the environment ---------------------------------------------------------------

// reg.exe query of the USBPcap service: registered when it exits with 0.
bool query_usbpcap_service();

// The adapters of the active interfaces, else one "windows-usbpcap"
// placeholder saying why there is none. Never empty.
std::vector<CaptureAdapter> probe_usbpcap_environment();

// ---- repair and restart ------------------------------------------------------------

// The arguments of the elevated service start through PowerShell.
std::vector<std::string> usbpcap_repair_arguments();

// Starts the driver service elevated (waiting for it, outcome ignored), waits
// `settle`, and reports the interfaces that are then active.
UsbpcapSetupReport repair_usbpcap_service(std::chrono::milliseconds settle = kRepairSettleTime);

// The arguments of the restart in 5 seconds with Korvane's comment.
std::vector<std::string> windows_restart_arguments();

// shutdown.exe /r: success, or the failure text ("Failed to trigger restart:
// {}" when it cannot start, else its standard error, trimmed, maybe empty).
Status<std::string> request_windows_restart();

}  // namespace korvane
