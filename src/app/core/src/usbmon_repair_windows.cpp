/*
 * Returns a report whose message is set and whose other fields keep their defaults.
 */
#include "usbmon_repair.hpp"

namespace korvane::detail {

UsbmonRepairReport repair_usbmon_for_worker(const UsbmonSystem&) {
    UsbmonRepairReport report;
    report.message = "usbmon is not available on Windows";
    return report;
}

}  // namespace korvane::detail
