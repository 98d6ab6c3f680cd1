// A fake machine for the Linux capture tests: a sysfs tree and a /dev folder
// in a temporary folder, given to the code as its UsbmonSystem. A node is a
// link to /dev/null, so that it is a character device as a real one is, and
// counts as readable unless the test made it unreadable (the tests may run as
// root, for whom access(2) allows everything).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <set>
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
        std::filesystem::remove(path);
        std::filesystem::create_symlink("/dev/null", path);
        if (readable) {
            unreadable_->erase(path);
        } else {
            unreadable_->insert(path);
        }
        return path;
    }

    UsbmonSystem system() const {
        UsbmonSystem s;
        s.sys_root = root_ / "sys";
        s.dev_root = root_ / "dev";
        s.readable = [unreadable = unreadable_](const std::filesystem::path& p) {
            return unreadable->count(p) == 0;
        };
        s.user = 1234;
        return s;
    }

  private:
    std::filesystem::path root_ = make_temp_dir("korvane-machine");
    std::shared_ptr<std::set<std::filesystem::path>> unreadable_ =
        std::make_shared<std::set<std::filesystem::path>>();
};

}  // namespace korvane::testing
