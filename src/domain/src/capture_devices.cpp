/*
 * Keeps one summary for each device key met in a capture. device() finds or creates the entry,
 * learn() fills in its ids and class from a descriptor, and both raise a shared changed flag that
 * take_changed() reads and clears. list() copies the table, while take_list() moves it out and
 * leaves it empty.
 */
#include "domain/capture_devices.hpp"

#include <utility>

#include "usb/parsers.hpp"

namespace korvane {
namespace {

// The first label wins when both are present. The result points into `node` and is null when
// neither is found.
const std::string* identity_field(const UsbDescriptorNode& node, std::string_view first,
                                  std::string_view second) {
    for (const std::string_view label : {first, second}) {
        if (label.empty()) continue;
        const auto it = node.fields.find(std::string(label));
        if (it != node.fields.end()) return &it->second;
    }
    return nullptr;
}

// Strips repeated prefixes too: "0x0483" gives "0483", and so does "0x0x0483".
std::string without_hex_prefixes(std::string_view value) {
    while (value.starts_with("0x"))
        value.remove_prefix(2);
    return std::string(value);
}

// Sets `field` to `value`; true when that changed it.
bool assign_changed(std::optional<std::string>& field, std::string value) {
    // An unset optional differs from any value, so the first assignment counts as a change.
    if (field == value) return false;
    field = std::move(value);
    return true;
}

}  // namespace

UsbDeviceSummary& CaptureDevices::device(std::string_view key, std::optional<std::uint16_t> bus,
                                         std::optional<std::uint16_t> address,
                                         CapturePlatform platform) {
    // Shortcut for runs of the same key. Bus, address and platform matter only when the entry is
    // created; later calls leave them as they were.
    if (last_ && last_->key == key) return *last_;
    auto it = devices_.find(key);
    if (it == devices_.end()) {
        UsbDeviceSummary summary;
        summary.key = std::string(key);
        summary.platform = platform;
        summary.bus = bus;
        summary.address = address;
        summary.product = "USB Device Bus " + std::to_string(bus.value_or(0)) + " Addr " +
                          std::to_string(address.value_or(0));
        it = devices_.emplace(summary.key, std::move(summary)).first;
        changed_ = true;
    }
    last_ = &it->second;
    return it->second;
}

void CaptureDevices::learn(UsbDeviceSummary& device, const UsbDescriptorNode& node) {
    if (node.fields.empty()) return;
    bool changed = false;
    if (const auto* vid = identity_field(node, "VID", "idVendor"))
        changed |= assign_changed(device.vid, without_hex_prefixes(*vid));
    if (const auto* pid = identity_field(node, "PID", "idProduct"))
        changed |= assign_changed(device.pid, without_hex_prefixes(*pid));
    if (const auto* cls = identity_field(node, "Device Class", ""))
        changed |= assign_changed(device.device_class, *cls);
    // Keeps a change noted earlier that has not been taken yet.
    changed_ = changed_ || changed;
}

std::vector<UsbDeviceSummary> CaptureDevices::list() const {
    std::vector<UsbDeviceSummary> out;
    out.reserve(devices_.size());
    for (const auto& [key, summary] : devices_)
        out.push_back(summary);
    return out;
}

std::vector<UsbDeviceSummary> CaptureDevices::take_list() {
    std::vector<UsbDeviceSummary> out;
    out.reserve(devices_.size());
    for (auto& [key, summary] : devices_)
        out.push_back(std::move(summary));
    devices_.clear();
    // clear() destroys the entries, so the old pointer would dangle and device() would read
    // through it.
    last_ = nullptr;
    return out;
}

bool CaptureDevices::take_changed() {
    return std::exchange(changed_, false);
}

CapturePlatform capture_platform_of_link_type(std::uint32_t link_type) {
    // Any other link type counts as Linux.
    return link_type == kLinkTypeUsbpcap     ? CapturePlatform::Windows
           : link_type == kLinkTypeDarwinUsb ? CapturePlatform::Macos
                                             : CapturePlatform::Linux;
}

}  // namespace korvane
