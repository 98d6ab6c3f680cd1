// The capture environment of this machine, as the adapter list, the device
// rows and the access dialog show it. On Linux: the usbmon buses with the
// devices sysfs knows and the usbmon access state, and, when USBPcapCMD.exe is
// on PATH, its root-hub interfaces with the Plug and Play devices; without the
// tool there is no USBPcap adapter at all: no placeholder asks for a Windows
// install. On Windows: the USBPcap adapters (or the one placeholder saying why
// there is none) with the Plug and Play devices, and no usbmon at all.
// Blocks the calling thread (the worker, the command line); keeps no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if !defined(_WIN32)
#include "capture/linux/usbmon_environment.hpp"
#endif
#include "domain/live.hpp"
#include "domain/session.hpp"

namespace korvane {

#if defined(_WIN32)
// Windows has no usbmon trees: the record stays empty there, so that its callers
// read the same on both systems.
struct UsbmonSystem {};

inline constexpr std::string_view kUsbmonRepairLinuxOnly =
    "Linux usbmon repair is only available on Linux.";

// There is no usbmon access to repair on Windows: the report that is not
// ready, with kUsbmonRepairLinuxOnly.
UsbmonRepairReport repair_usbmon_access(const UsbmonSystem& system);

// The lines of `korvane --list-interfaces` on Windows: each adapter numbered
// as tshark -D numbers its interfaces, with its label, its state and, when it
// is not available, why.
std::vector<std::string> describe_capture_interfaces(const std::vector<CaptureAdapter>& adapters,
                                                     const std::vector<UsbDeviceSummary>& devices,
                                                     const UsbmonAccess& access);
#endif

struct CaptureEnvironment {
    std::vector<CaptureAdapter> adapters;   // the usbmon buses first
    std::vector<UsbDeviceSummary> devices;  // sysfs's, then Plug and Play's
    UsbmonAccess usbmon;                    // on Windows always the default: not available
    // Why sysfs listed no buses or devices, when it could not be read.
    std::optional<std::string> sysfs_problem;
};

CaptureEnvironment probe_capture_environment(const UsbmonSystem& system);

}  // namespace korvane
