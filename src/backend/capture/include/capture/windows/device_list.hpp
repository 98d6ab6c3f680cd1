// The Windows device list: the USB devices Plug and Play knows, read with a
// PowerShell query of the devices whose id names a vendor and a product id, each
// row summarised as a UsbDeviceSummary for the device picker and the live
// session.
//
// Invariants: (1) reading the list never fails: a missing or failing PowerShell,
// output that is not JSON, a row of the wrong shape or an id without a
// four-digit vendor or product id gives fewer devices, silently; (2) devices
// keep the order of the query's output. Blocks the calling thread (the worker,
// the capture thread) until PowerShell has ended; shares nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/pnp_entity.hpp"
#include "domain/session.hpp"

namespace korvane {

// The query's script: a line feed, then four lines each ended by a line feed.
inline constexpr std::string_view kPnpQueryScript =
    "\n"
    "Get-CimInstance Win32_PnPEntity |\n"
    "    Where-Object { $_.PNPDeviceID -like '*VID_*' -and $_.PNPDeviceID -like '*PID_*' } |\n"
    "    Select-Object Name, Manufacturer, PNPDeviceID, PNPClass, ClassGuid, Service |\n"
    "    ConvertTo-Json -Depth 3\n";

// powershell.exe's arguments, the script last.
std::vector<std::string> pnp_query_arguments();

// Runs the query; its devices in output order (none when it cannot run or
// exits with a code other than 0).
std::vector<UsbDeviceSummary> list_windows_pnp_devices();

// The devices of the query's output: an array's elements in order, or a single
// object; nothing for anything else or text that is not one JSON value.
std::vector<UsbDeviceSummary> collect_pnp_entities(std::string_view json_text);

// The summary of the next row of `rows` that reads as an entity and has one
// (the rows before it are skipped); none when no row is left.
std::optional<UsbDeviceSummary> next_pnp_device(std::vector<std::string_view>& rows,
                                                std::size_t& next);

// The device of one row: none without a device id holding four hexadecimal
// digits after its first "VID_" and after its first "PID_".
std::optional<UsbDeviceSummary> summarize_pnp_device(const WindowsPnpEntity& entity);

// The four characters after the first `marker` of `upper_id`, when they are
// four hexadecimal digits; a later occurrence is not tried.
std::optional<std::string> extract_hex_id_after_marker(std::string_view upper_id,
                                                       std::string_view marker);

// No entries or the one interface.
std::vector<UsbInterfaceSummary> wrap_optional_entry(std::optional<UsbInterfaceSummary> entry);

}  // namespace korvane
