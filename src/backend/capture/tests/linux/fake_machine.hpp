// A fake machine for the Linux capture tests: a sysfs tree and a /dev folder
// in a temporary folder, given to the code as its UsbmonSystem. A node counts
// as readable when its owner may read it (the tests may run as root, for whom
// access(2) allows everything).
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "capture/linux/usbmon_environment.hpp"
#include "testsupport/paths.hpp"

namespace korvane::testing {

class FakeMachine {
  public:
    FakeMachine() = default;
    ~FakeMachine() { std::filesystem::remove_all(root_); }
    FakeMachine(const FakeMachine&) = delete;
    FakeMachine& operator=(const FakeMachine&) = delete;

    std::filesystem::path root() const { return root_; }
    std::filesystem::path devices() const { return root_ / "sys" / "bus" / "usb" / "devices"; }

    // A folder of {sys}/bus/usb/devices with these attribute files.
    std::filesystem::path device(const std::string& name,
                                 const std::map<std::string, std::string>& attributes) {
        const auto folder = devices() / name;
        std::filesystem::create_directories(folder);
        for (const auto& [file, text] : attributes)
            write_text(folder / file, text);
        return folder;
    }
    void load_module() { std::filesystem::create_directories(root_ / "sys" / "module" / "usbmon"); }
    std::filesystem::path node(const std::string& name, bool readable) {
        std::filesystem::create_directories(root_ / "dev");
        const auto path = root_ / "dev" / name;
        write_text(path, "");
        std::filesystem::permissions(
            path, readable ? std::filesystem::perms::owner_read : std::filesystem::perms::none);
        return path;
    }

    UsbmonSystem system() const {
        UsbmonSystem s;
        s.sys_root = root_ / "sys";
        s.dev_root = root_ / "dev";
        s.readable = [](const std::filesystem::path& p) {
            std::error_code ec;
            const auto perms = std::filesystem::status(p, ec).permissions();
            return !ec &&
                   (perms & std::filesystem::perms::owner_read) != std::filesystem::perms::none;
        };
        s.user = 1234;
        return s;
    }

  private:
    std::filesystem::path root_ = make_temp_dir("korvane-machine");
};

}  // namespace korvane::testing
