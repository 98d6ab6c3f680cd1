// The capture environment of this machine, as the adapter list, the device
// rows and the access dialog show it: the usbmon buses with the devices sysfs
// knows and the usbmon access state, and, when USBPcapCMD.exe is on PATH, its
// root-hub interfaces with the Plug and Play devices. Without the tool there
// is no USBPcap adapter at all: no placeholder asks for a Windows install.
// Blocks the calling thread (the worker, the command line); keeps no state.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "capture/linux/usbmon_environment.hpp"
#include "domain/live.hpp"
#include "domain/session.hpp"

namespace korvane {

struct CaptureEnvironment {
    std::vector<CaptureAdapter> adapters;   // the usbmon buses first
    std::vector<UsbDeviceSummary> devices;  // sysfs's, then Plug and Play's
    UsbmonAccess usbmon;
    // Why sysfs listed no buses or devices, when it could not be read.
    std::optional<std::string> sysfs_problem;
};

CaptureEnvironment probe_capture_environment(const UsbmonSystem& system);

}  // namespace korvane
