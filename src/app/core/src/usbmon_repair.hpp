// The worker's repair of usbmon access: the usbmon repair on Linux; on Windows, which has no
// usbmon and never offers the repair, a report that says so.
#pragma once

#include "capture/capture_environment.hpp"
#include "domain/live.hpp"

namespace korvane::detail {

UsbmonRepairReport repair_usbmon_for_worker(const UsbmonSystem& system);

}  // namespace korvane::detail
