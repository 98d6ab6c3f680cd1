/*
 * Decodes USB descriptors from control transfers into trees of titled nodes with text fields, and
 * collects what a transfer's payload yields. decode_standard_descriptor() filters by setup packet,
 * then chooses a decoder by type byte and length; a configuration is walked further and its parts
 * are nested. decode_transfer_payload() runs that step first and then the HID, CDC, mass storage
 * and video event decoders over the same payload. Given a HidPointerEndpoints object, it teaches
 * it each decoded descriptor before asking it about the transfer, so the caller's object carries
 * knowledge from one call to the next.
 */
#include "usb/descriptors.hpp"

#include <string>

#include "classes_text.hpp"
#include "little_endian.hpp"
#include "usb/classes.hpp"

namespace korvane {
namespace {

using detail::hex_digits;
using detail::hex_pair;
using detail::le16;

using ByteSpan = std::span<const std::uint8_t>;

// Values of the second byte of a descriptor, its type. The first byte holds the length.
constexpr std::uint8_t kTypeDevice = 0x01;
constexpr std::uint8_t kTypeConfiguration = 0x02;
constexpr std::uint8_t kTypeString = 0x03;
constexpr std::uint8_t kTypeInterface = 0x04;
constexpr std::uint8_t kTypeEndpoint = 0x05;
constexpr std::uint8_t kTypeDeviceQualifier = 0x06;
constexpr std::uint8_t kTypeIad = 0x0B;
constexpr std::uint8_t kTypeBos = 0x0F;
constexpr std::uint8_t kTypeHid = 0x21;
constexpr std::uint8_t kTypeClassInterface = 0x24;
constexpr std::uint8_t kTypeHub = 0x29;
constexpr std::uint8_t kTypeSsCompanion = 0x30;

constexpr std::uint8_t kGetDescriptor = 6;

// HID and companion descriptors are reached both inside a configuration and on their own. Sharing
// the names gives them the same kind and title on both paths.
constexpr std::string_view kKindHid = "hid-descriptor";
constexpr std::string_view kTitleHid = "HID Descriptor";
constexpr std::string_view kKindClassInterface = "class-interface-descriptor";
constexpr std::string_view kTitleClassInterface = "Class-Specific Interface Descriptor";
constexpr std::string_view kKindSsCompanion = "ss-endpoint-companion";
constexpr std::string_view kTitleSsCompanion = "SuperSpeed Endpoint Companion";

// Every node in the trees starts here, so nested nodes carry the device key and packet id of their
// transfer just as the top one does.
UsbDescriptorNode new_node(const UsbTransfer& transfer, std::string_view kind, std::string title) {
    UsbDescriptorNode node;
    node.device_key = transfer.device_key;
    node.packet_id = transfer.id;
    node.kind = std::string(kind);
    node.title = std::move(title);
    return node;
}

// "{:x}.{:02x}" of a BCD version word: 0x0210 gives 2.10.
std::string bcd_version(std::uint8_t high, std::uint8_t low) {
    // Only one leading zero is removed, so 0x02 gives "2", 0x10 stays "10" and 0x00 still gives
    // "0".
    std::string major = hex_digits(high, 2);
    if (major[0] == '0') major.erase(0, 1);
    return major + "." + hex_digits(low, 2);
}

std::string hex_word(std::uint16_t value) {
    return "0x" + hex_digits(value, 4);
}

std::string decimal(std::uint64_t value) {
    return std::to_string(value);
}

}  // namespace

std::string_view usb_class_name(std::uint8_t code) {
    switch (code) {
        case 0x00:
            return "Per-interface";
        case 0x01:
            return "Audio";
        case 0x02:
            return "CDC Control";
        case 0x03:
            return "HID";
        case 0x08:
            return "Mass Storage";
        case 0x0A:
            return "CDC Data";
        case 0x0E:
            return "Video";
        case 0xEF:
            return "Miscellaneous";
        case 0xFF:
            return "Vendor Specific";
        // Covers every code not listed, so an unlisted class still gets a node with a readable
        // name.
        default:
            return "Unknown";
    }
}

std::optional<UsbDescriptorNode> decode_device_descriptor(const UsbTransfer& transfer,
                                                          ByteSpan bytes) {
    // Checks the size but not the type byte, which is left to the caller. The highest index read
    // below is 17.
    if (bytes.size() < 18) return std::nullopt;
    UsbDescriptorNode node = new_node(transfer, "device-descriptor", "Device Descriptor");
    // Words are little-endian, so the high byte comes second: the bytes 10 02 at offset 2 give
    // "2.10".
    node.fields["USB Version"] = bcd_version(bytes[3], bytes[2]);
    node.fields["Device Class"] = std::string(usb_class_name(bytes[4]));
    node.fields["Max Packet Size"] = decimal(bytes[7]);
    node.fields["VID"] = hex_word(le16(bytes.data() + 8));
    node.fields["PID"] = hex_word(le16(bytes.data() + 10));
    node.fields["Device Version"] = bcd_version(bytes[13], bytes[12]);
    node.fields["Configurations"] = decimal(bytes[17]);
    return node;
}

std::optional<UsbDescriptorNode> decode_string_descriptor(const UsbTransfer& transfer,
                                                          ByteSpan bytes) {
    // Two header bytes and at least one UTF-16 unit are needed, so a descriptor with an empty
    // string yields no node.
    if (bytes.size() < 4 || bytes[1] != kTypeString) return std::nullopt;
    UsbDescriptorNode node = new_node(transfer, "string-descriptor", "String Descriptor");
    node.fields["Length"] = decimal(bytes[0]);
    // Decodes to the end of the span and not to the length in byte 0, so the caller must pass
    // exactly one descriptor.
    node.fields["String"] = detail::utf16le_lossy(bytes.subspan(2));
    return node;
}

std::optional<UsbDescriptorNode> decode_interface_descriptor(const UsbTransfer& transfer,
                                                             ByteSpan bytes) {
    // Used both by the configuration walk and for a descriptor on its own. The type byte is not
    // checked here, since both callers have already switched on it.
    if (bytes.size() < 9) return std::nullopt;
    const std::string class_name(usb_class_name(bytes[5]));
    UsbDescriptorNode node = new_node(transfer, "interface-descriptor",
                                      "Interface " + decimal(bytes[2]) + " " + class_name);
    node.fields["Interface"] = decimal(bytes[2]);
    node.fields["Alternate Setting"] = decimal(bytes[3]);
    node.fields["Endpoints"] = decimal(bytes[4]);
    node.fields["Class"] = class_name;
    node.fields["Subclass"] = hex_pair(bytes[6]);
    node.fields["Protocol"] = hex_pair(bytes[7]);
    return node;
}

std::optional<UsbDescriptorNode> decode_endpoint_descriptor(const UsbTransfer& transfer,
                                                            ByteSpan bytes) {
    if (bytes.size() < 7) return std::nullopt;
    const std::uint8_t address = bytes[2];
    // Bit 7 of the address gives the direction: 0x81 is an In endpoint, 0x02 an Out endpoint.
    const std::string label = format_endpoint_label(
        address, (address & 0x80) ? TransferDirection::In : TransferDirection::Out);
    UsbDescriptorNode node = new_node(transfer, "endpoint-descriptor", "Endpoint " + label);
    static constexpr const char* kTypes[] = {"Control", "Isochronous", "Bulk", "Interrupt"};
    // Bits 0 to 10 hold the packet size, bits 11 and 12 the additional transactions per
    // microframe. 0x1400 splits into 1024 and 2, shown as "1024 (3x/uframe)"; 0x0200 is shown as
    // plain "512".
    const std::uint16_t max_packet = le16(bytes.data() + 4);
    const unsigned size = max_packet & 0x07FF;
    const unsigned extra = (max_packet >> 11) & 0x03;
    node.fields["Endpoint"] = label;
    // The low two attribute bits select the transfer type, and the mask keeps the index within the
    // four names. The higher bits are not reported.
    node.fields["Transfer Type"] = kTypes[bytes[3] & 0x03];
    node.fields["Max Packet Size"] =
        extra == 0 ? decimal(size) : decimal(size) + " (" + decimal(extra + 1) + "x/uframe)";
    node.fields["Interval"] = decimal(bytes[6]);
    return node;
}

std::optional<UsbDescriptorNode> decode_iad_descriptor(const UsbTransfer& transfer,
                                                       ByteSpan bytes) {
    if (bytes.size() < 8 || bytes[1] != kTypeIad) return std::nullopt;
    const std::uint8_t first = bytes[2];
    const std::uint8_t count = bytes[3];
    const auto last = static_cast<std::uint8_t>(first + count);  // wraps at 256
    UsbDescriptorNode node =
        new_node(transfer, "iad-descriptor",
                 "Interface Association (if " + decimal(first) + ".." + decimal(last) + ")");
    node.fields["First Interface"] = decimal(first);
    node.fields["Interface Count"] = decimal(count);
    node.fields["Function Class"] = std::string(usb_class_name(bytes[4]));
    node.fields["Subclass"] = hex_pair(bytes[5]);
    node.fields["Protocol"] = hex_pair(bytes[6]);
    return node;
}

std::optional<UsbDescriptorNode> decode_bos_descriptor(const UsbTransfer& transfer,
                                                       ByteSpan bytes) {
    // Byte 4 is the last one read, hence at least five bytes. Only the header is decoded; the
    // capabilities that follow it are counted by the device's own figure and not walked.
    if (bytes.size() <= 4 || bytes[1] != kTypeBos) return std::nullopt;
    UsbDescriptorNode node = new_node(transfer, "bos-descriptor", "BOS Descriptor");
    node.fields["Total Length"] = decimal(le16(bytes.data() + 2));
    node.fields["Device Capabilities"] = decimal(bytes[4]);
    return node;
}

// For descriptors whose body is not broken down: only the leading length and type bytes are
// reported. Short input is accepted, with an empty span giving length 0 and fewer than two bytes
// giving an empty type.
UsbDescriptorNode decode_generic_descriptor(const UsbTransfer& transfer, ByteSpan bytes,
                                            std::string_view kind, std::string_view title) {
    UsbDescriptorNode node = new_node(transfer, kind, std::string(title));
    node.fields["Length"] = decimal(bytes.empty() ? 0 : bytes[0]);
    node.fields["Descriptor Type"] = bytes.size() < 2 ? std::string() : hex_pair(bytes[1]);
    return node;
}

// Builds the tree in one pass over the descriptors packed behind the nine-byte header. Interfaces
// and associations become children of the configuration, and most other parts go under the latest
// interface. The walk is bounded by the bytes present, not by the stated total length, so a
// capture cut short still gives a node with the parts that could be read.
std::optional<UsbDescriptorNode> decode_configuration(const UsbTransfer& transfer, ByteSpan bytes) {
    if (bytes.size() < 9) return std::nullopt;
    UsbDescriptorNode config =
        new_node(transfer, "configuration-descriptor", "Configuration Descriptor");
    config.fields["Total Length"] = decimal(le16(bytes.data() + 2));
    config.fields["Interfaces"] = decimal(bytes[4]);
    config.fields["Configuration Value"] = decimal(bytes[5]);
    config.fields["Attributes"] = hex_pair(bytes[7]);
    // The byte counts units of 2 mA, so 50 gives "100 mA".
    config.fields["Max Power"] = decimal(bytes[8] * 2u) + " mA";

    // Position of the current interface among the configuration's children;
    // an index, not a pointer, because appending to the children moves them.
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t current = kNone;
    // Before the first interface, and between an association and the next interface, there is no
    // current interface, so the node goes directly under the configuration.
    auto place = [&](UsbDescriptorNode node) {
        if (current != kNone) {
            config.children[current].children.push_back(std::move(node));
        } else {
            config.children.push_back(std::move(node));
        }
    };

    std::size_t offset = 9;
    // The offset never passes the end: it starts at 9 with at least 9 bytes present and grows only
    // by lengths checked against the remainder. This keeps the unsigned subtraction from wrapping.
    while (bytes.size() - offset >= 2) {
        const std::size_t length = bytes[offset];
        const std::uint8_t type = bytes[offset + 1];
        // A length of 0 would keep the loop at the same place forever, and 1 would not even cover
        // the type byte. A length beyond the remainder means the descriptor is cut off. Nodes
        // decoded so far are kept.
        if (length < 2 || length > bytes.size() - offset) break;
        const ByteSpan sub = bytes.subspan(offset, length);
        switch (type) {
            case kTypeInterface:
                // Each alternate setting has an interface descriptor of its own, so it becomes a
                // separate child, and the endpoints that follow belong to that setting.
                if (auto node = decode_interface_descriptor(transfer, sub)) {
                    config.children.push_back(std::move(*node));
                    current = config.children.size() - 1;
                }
                break;
            case kTypeIad:
                if (auto node = decode_iad_descriptor(transfer, sub)) {
                    config.children.push_back(std::move(*node));
                    // An association precedes the interfaces it groups, so it ends the current
                    // one. It becomes a sibling of those interfaces, not their parent.
                    current = kNone;
                }
                break;
            case kTypeEndpoint:
                if (auto node = decode_endpoint_descriptor(transfer, sub)) place(std::move(*node));
                break;
            case kTypeHid:
                place(decode_generic_descriptor(transfer, sub, kKindHid, kTitleHid));
                break;
            case kTypeClassInterface:
                place(decode_generic_descriptor(transfer, sub, kKindClassInterface,
                                                kTitleClassInterface));
                break;
            case kTypeSsCompanion: {
                UsbDescriptorNode node =
                    decode_generic_descriptor(transfer, sub, kKindSsCompanion, kTitleSsCompanion);
                // A companion follows the endpoint it describes, so it is hung under the last
                // child added to the current interface. With no such child it is placed like any
                // other part.
                if (current != kNone && !config.children[current].children.empty()) {
                    config.children[current].children.back().children.push_back(std::move(node));
                } else {
                    place(std::move(node));
                }
                break;
            }
            default:
                break;  // class-specific endpoint, vendor and other descriptors
        }
        // Runs for skipped types as well, so an unrecognised descriptor does not stop the walk.
        offset += length;
    }
    return config;
}

std::optional<UsbDescriptorNode> decode_standard_descriptor(const UsbTransfer& transfer,
                                                            ByteSpan payload) {
    if (transfer.transfer_type != TransferType::Control || payload.size() < 2) {
        return std::nullopt;
    }
    // Without a setup packet the bytes alone decide. With one, the request must be GET_DESCRIPTOR
    // with bit 6 of the request type clear: 0x80, 0x81 and the class request 0xA0 pass, the vendor
    // request 0xC0 does not.
    if (transfer.setup) {
        const UsbSetupPacket& setup = *transfer.setup;
        if (setup.b_request != kGetDescriptor || (setup.bm_request_type & 0x40) != 0) {
            return std::nullopt;
        }
    }
    const std::size_t length = payload[0];
    const std::uint8_t type = payload[1];
    const std::size_t n = payload.size();
    // The payload may run on past the first descriptor but must contain all of it. The length
    // tests below therefore also guarantee the sizes that the decoders require.
    if (length < 2 || n < length) return std::nullopt;

    switch (type) {
        case kTypeDevice:
            if (length == 18) return decode_device_descriptor(transfer, payload);
            break;
        case kTypeConfiguration:
            // Nine is the length of the header alone. The whole payload is passed on because the
            // interfaces and endpoints follow the header.
            if (length == 9) return decode_configuration(transfer, payload);
            break;
        case kTypeString:
            // The exact match matters because the string decoder reads to the end of its span. The
            // length must be even: two header bytes plus two-byte units.
            if (n == length && length % 2 == 0 && length >= 4) {
                return decode_string_descriptor(transfer, payload);
            }
            break;
        case kTypeInterface:
            if (length == 9) return decode_interface_descriptor(transfer, payload);
            break;
        case kTypeEndpoint:
            // Seven bytes is the standard size, but audio endpoints use nine, so longer ones are
            // accepted as long as the payload ends with the descriptor.
            if (n == length && length >= 7) return decode_endpoint_descriptor(transfer, payload);
            break;
        case kTypeDeviceQualifier:
            if (length == 10) {
                return decode_generic_descriptor(transfer, payload, "device-qualifier",
                                                 "Device Qualifier");
            }
            break;
        case kTypeIad:
            if (length == 8) return decode_iad_descriptor(transfer, payload);
            break;
        case kTypeBos:
            if (length == 5) return decode_bos_descriptor(transfer, payload);
            break;
        case kTypeHid:
            if (n == length && length >= 9) {
                return decode_generic_descriptor(transfer, payload, kKindHid, kTitleHid);
            }
            break;
        case kTypeHub:
            if (n == length && length >= 9) {
                return decode_generic_descriptor(transfer, payload, "hub-descriptor",
                                                 "Hub Descriptor");
            }
            break;
        case kTypeSsCompanion:
            if (length == 6) {
                return decode_generic_descriptor(transfer, payload, kKindSsCompanion,
                                                 kTitleSsCompanion);
            }
            break;
        default:
            break;
    }
    return std::nullopt;
}

namespace {

// Shared body of both public overloads. A null pointers argument means that nothing is learned and
// the HID decoder is told that the transfer is not from a pointer.
DecodedPayload decode_payload_with(const UsbTransfer& transfer, ByteSpan payload,
                                   HidPointerEndpoints* pointers) {
    DecodedPayload out;
    if (auto node = decode_standard_descriptor(transfer, payload)) {
        // Must come before the move below, which empties the node, and before is_pointer(), so
        // that the query already reflects this descriptor.
        if (pointers) pointers->learn(*node);
        out.descriptors.push_back(std::move(*node));
    }
    const bool pointer = pointers && pointers->is_pointer(transfer);
    for (DecodedEvent& event : decode_hid_report(transfer, payload, pointer)) {
        out.events.push_back(std::move(event));
    }
    // The decoders run independently over the same payload, and one producing events does not stop
    // the next. The array order fixes the order of events in the result. A decoder added here
    // needs the same signature as the others.
    for (auto* decoder : {&decode_cdc_payload, &decode_mass_storage, &decode_uvc_payload}) {
        for (DecodedEvent& event : decoder(transfer, payload)) {
            out.events.push_back(std::move(event));
        }
    }
    return out;
}

}  // namespace

DecodedPayload decode_transfer_payload(const UsbTransfer& transfer, ByteSpan payload) {
    return decode_payload_with(transfer, payload, nullptr);
}

// The caller owns the pointers object and should pass the same one for successive transfers, in
// capture order, so that descriptors seen earlier can inform later HID reports.
DecodedPayload decode_transfer_payload(const UsbTransfer& transfer, ByteSpan payload,
                                       HidPointerEndpoints& pointers) {
    return decode_payload_with(transfer, payload, &pointers);
}

}  // namespace korvane
