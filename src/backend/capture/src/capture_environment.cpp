#include "capture/capture_environment.hpp"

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

#else

CaptureEnvironment probe_capture_environment(const UsbmonSystem& system) {
    CaptureEnvironment env;
    env.adapters = probe_usbmon_adapters(system);
    env.devices = list_sysfs_usb_devices(system);
    env.usbmon = probe_usbmon_access(system);
    env.sysfs_problem = sysfs_devices_problem(system);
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
