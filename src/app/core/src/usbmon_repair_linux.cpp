/*
 * Forwards the worker's repair to repair_usbmon_access and returns its report.
 */
#include "usbmon_repair.hpp"

namespace korvane::detail {

UsbmonRepairReport repair_usbmon_for_worker(const UsbmonSystem& system) {
    return repair_usbmon_access(system);
}

}  // namespace korvane::detail
