// The devices a capture's records name, learned while the records are read, by
// the import of a file and by a live capture alike: a summary for each device
// key when a record first names it, and the identity (VID, PID, device class)
// that the descriptors decoded from its records tell.
//
// Invariants: (1) one summary per key, keeping the platform, bus and address of
// the first record that named it; (2) the list is in ascending byte order of
// the keys; (3) the changed flag is set whenever a summary is added or one of
// its fields takes a new value. One thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/session.hpp"
#include "usb/records.hpp"

namespace korvane {

class CaptureDevices {
  public:
    // The summary of the device `key`. A new key gets "USB Device Bus {bus}
    // Addr {address}" (0 for a number not given) and the platform given; its
    // place stays valid while this object lives.
    UsbDeviceSummary& device(std::string_view key, std::optional<std::uint16_t> bus,
                             std::optional<std::uint16_t> address, CapturePlatform platform);

    // Copies what a top-level descriptor node decoded from the device's records
    // tells of its identity into `device` (one of this object's summaries): the
    // field "VID", else "idVendor", and "PID", else "idProduct", without their
    // "0x" prefixes, and "Device Class" as it is. Only the node's own fields
    // count; a later node overwrites an earlier value.
    void learn(UsbDeviceSummary& device, const UsbDescriptorNode& node);

    bool empty() const { return devices_.empty(); }
    // The summaries in key order (invariant 2).
    std::vector<UsbDeviceSummary> list() const;
    // The same, moved out; the object is empty afterwards.
    std::vector<UsbDeviceSummary> take_list();

    // Whether a summary was added or changed since the last call (invariant 3).
    bool take_changed();

  private:
    std::map<std::string, UsbDeviceSummary, std::less<>> devices_;
    UsbDeviceSummary* last_ = nullptr;  // the device of the previous call
    bool changed_ = false;
};

// The platform of a record's link type: windows for USBPcap, macos for the
// macOS USB header, linux for every other.
CapturePlatform capture_platform_of_link_type(std::uint32_t link_type);

}  // namespace korvane
