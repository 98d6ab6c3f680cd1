#include "app_fixture.hpp"
#include "platform/known_folders.hpp"

namespace korvane::apptest::detail {

const char* const kFallbackAdapterId = "windows-usbpcap";
namespace {

constexpr const char* kProductFolder = "ostrel-software";
constexpr const char* kKeptFolder = "ostrel-software.kept-by-korvane-tests";

}  // namespace

// The known folder cannot be moved for one process: the user's own is used, and the
// program's folder in it is put aside for the test and back after it.
std::pair<fs::path, fs::path> enter_test_data_root(const fs::path&) {
    const fs::path root = local_app_data_folder().value_or(fs::temp_directory_path());
    std::error_code ec;
    if (fs::exists(root / kProductFolder, ec) && !fs::exists(root / kKeptFolder, ec)) {
        fs::rename(root / kProductFolder, root / kKeptFolder, ec);
    }
    fs::remove_all(root / kProductFolder, ec);
    return {root, root / kProductFolder};
}

void leave_test_data_root(const fs::path& data_root) {
    std::error_code ec;
    fs::remove_all(data_root / kProductFolder, ec);
    if (fs::exists(data_root / kKeptFolder, ec)) {
        fs::rename(data_root / kKeptFolder, data_root / kProductFolder, ec);
    }
}

// Windows has no usbmon.
void use_test_usbmon(WorkerSetup&, AppServices&, const fs::path&) {}

}  // namespace korvane::apptest::detail
