/*
 * Collects what the user can capture from, adapters and devices, and lays the adapters out as
 * numbered text lines. On Windows it asks the USBPcap side alone and ignores the usbmon arguments;
 * elsewhere the usbmon and sysfs results come first.
 */
#include "capture/capture_environment.hpp"

#include "capture/adapter_status.hpp"
#include "capture/windows/device_list.hpp"
#include "capture/windows/usbpcap_environment.hpp"

namespace korvane {

#if defined(_WIN32)

CaptureEnvironment probe_capture_environment(const UsbmonSystem&) {
    CaptureEnvironment env;
    env.adapters = probe_usbpcap_environment();
    env.devices = list_windows_pnp_devices();
    return env;
}

UsbmonRepairReport repair_usbmon_access(const UsbmonSystem&) {
    UsbmonRepairReport report;
    report.message = std::string(kUsbmonRepairLinuxOnly);
    return report;
}

std::vector<std::string> describe_capture_interfaces(const std::vector<CaptureAdapter>& adapters,
                                                     const std::vector<UsbDeviceSummary>&,
                                                     const UsbmonAccess&) {
    std::vector<std::string> lines;
    std::size_t number = 0;
    for (const CaptureAdapter& a : adapters) {
        // Numbers start at 1, and an available adapter ends at the bracket, as in "1.
        // windows-USBPcap1 (label) [ready]"; others add their detail.
        std::string line = std::to_string(++number) + ". " + a.id + " (" + a.label + ") [" +
                           std::string(adapter_status_text(a.status)) + "]";
        if (a.status != AdapterStatus::Available) line += " — " + a.detail;
        lines.push_back(std::move(line));
    }
    return lines;
}

#else

CaptureEnvironment probe_capture_environment(const UsbmonSystem& system) {
    CaptureEnvironment env;
    env.adapters = probe_usbmon_adapters(system);
    env.devices = list_sysfs_usb_devices(system);
    env.usbmon = probe_usbmon_access(system);
    env.sysfs_problem = sysfs_devices_problem(system);
    // The USBPcap probe never returns an empty list, so asking it without the tool would add a
    // placeholder row to every plain Linux listing.
    if (locate_usbpcap_cmd()) {
        for (CaptureAdapter& a : probe_usbpcap_environment())
            env.adapters.push_back(std::move(a));
        for (UsbDeviceSummary& d : list_windows_pnp_devices())
            env.devices.push_back(std::move(d));
    }
    return env;
}

#endif

}  // namespace korvane
