#include "app_fixture.hpp"

namespace korvane::apptest::detail {

const char* const kFallbackAdapterId = "linux-usbmon0";

// XDG_DATA_HOME is the home's "data" folder (AppTest), which nothing makes before a save.
std::pair<fs::path, fs::path> enter_test_data_root(const fs::path& home) {
    return {home / "data", home / "data"};
}

void leave_test_data_root(const fs::path&) {}

// Empty usbmon trees in the home folder, unless the test gave its own.
void use_test_usbmon(WorkerSetup& setup, AppServices& services, const fs::path& home) {
    if (setup.usbmon.sys_root == UsbmonSystem{}.sys_root) setup.usbmon.sys_root = home / "sys";
    if (setup.usbmon.dev_root == UsbmonSystem{}.dev_root) setup.usbmon.dev_root = home / "dev";
    services.capture.usbmon.system = setup.usbmon;
}

}  // namespace korvane::apptest::detail
