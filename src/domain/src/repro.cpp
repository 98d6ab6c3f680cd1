/*
 * Turns one recorded USB transfer into text that repeats it: a Python, Rust or C program, or a
 * Wireshark display filter. generate_reproducer first settles the ids, the endpoint address and
 * the clipped payload in one ReproInputs, then hands that to the writer for the language. In the
 * three program writers a setup packet takes precedence over the endpoint, so a control transfer
 * goes by its own request type for direction. The small helpers only append to or return strings,
 * and no state is kept between calls.
 */
#include "domain/repro.hpp"

#include <algorithm>

#include "analysis_text.hpp"

namespace korvane {
namespace {

using detail::append_0x;

// A device id fit to stand after "0x" in program text.
bool is_short_hex_id(std::string_view text) {
    // One to four digits and nothing else. "1d6b" passes, while "0x1d6b" fails on both its length
    // and its "x", since the templates write the prefix themselves.
    return !text.empty() && text.size() <= 4 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// Picks vid or pid through a member pointer so both follow the same rule. A null device, an unset
// id and an id that is not short hex all give the placeholder. The view returned may point into
// the device, which must outlive it.
std::string_view device_id(const UsbDeviceSummary* device,
                           const std::optional<std::string> UsbDeviceSummary::*field,
                           std::string_view placeholder) {
    if (!device) return placeholder;
    const auto& value = device->*field;
    return value && is_short_hex_id(*value) ? std::string_view(*value) : placeholder;
}

// The byte literals joined by ", ".
std::string join_literals(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Each byte takes four characters and its separator two, so "0x01, 0x10" fits in the 12
    // reserved.
    out.reserve(bytes.size() * 6);
    for (const std::string& literal : format_hex_byte_literals(bytes)) {
        // A literal is never empty, so an empty result marks the first one, which gets no
        // separator.
        if (!out.empty()) out.append(", ");
        out.append(literal);
    }
    return out;
}

// Everything a template reads, prepared once.
struct ReproInputs {
    // A reference, and the ids and payload are views, so this struct must not outlive the
    // arguments of generate_reproducer.
    const ReproTransaction& tx;
    std::string_view vid;
    std::string_view pid;
    std::uint8_t address = 0;               // endpoint address with the direction bit
    std::span<const std::uint8_t> payload;  // at most kReproPayloadBytes
    bool in = false;
};

// Bit 7 of bmRequestType gives the direction: 0x80 and 0xC0 read from the device, 0x21 writes to
// it. The templates use this for control transfers in place of ReproInputs::in.
bool device_to_host(const UsbSetupPacket& setup) {
    return (setup.bm_request_type & 0x80) != 0;
}

// "0x{:02x}, 0x{:02x}, 0x{:04x}, 0x{:04x}" of bmRequestType, bRequest, wValue, wIndex.
void append_setup_words(std::string& out, const UsbSetupPacket& s) {
    // The widths follow the setup packet's fields, one byte for the first two and two for the
    // others. A device descriptor request comes out as "0x80, 0x06, 0x0100, 0x0000".
    append_0x(out, s.bm_request_type, 2);
    out.append(", ");
    append_0x(out, s.b_request, 2);
    out.append(", ");
    append_0x(out, s.w_value, 4);
    out.append(", ");
    append_0x(out, s.w_index, 4);
}

// Python has three shapes: control, endpoint read and endpoint write. The order of the tests
// matters, because a transfer with a setup packet would otherwise be written as a plain read or
// write on its endpoint.
std::string python_snippet(const ReproInputs& in) {
    std::string out = "import usb.core\n\ndev = usb.core.find(idVendor=0x";
    out.append(in.vid).append(", idProduct=0x").append(in.pid).append(")\n");
    out.append("assert dev is not None, \"USB device not found\"\n");
    if (const auto& setup = in.tx.setup) {
        out.append("resp = dev.ctrl_transfer(");
        append_setup_words(out, *setup);
        out.append(", ");
        // The last argument of ctrl_transfer is a length when reading and the data when writing,
        // so the request's direction decides between a number and a bytes literal.
        if (device_to_host(*setup)) {
            out.append(std::to_string(setup->w_length));
        } else {
            out.append("b\"").append(format_hex_escapes(in.payload)).push_back('"');
        }
        out.append(")\nprint(resp)\n");
    } else if (in.in) {
        out.append("data = dev.read(");
        append_0x(out, in.address, 2);
        // Asks for at least 64 bytes: a recorded length of 8 becomes 64, and 512 stays 512. The
        // explicit template argument lets the literal and the 64-bit length share a type.
        out.append(", ").append(
            std::to_string(std::max<std::uint64_t>(in.tx.requested_length, 64)));
        out.append(", timeout=1000)\nprint(bytes(data).hex())\n");
    } else {
        out.append("written = dev.write(");
        append_0x(out, in.address, 2);
        out.append(", b\"").append(format_hex_escapes(in.payload));
        out.append("\", timeout=1000)\nprint(f\"wrote {written} bytes\")\n");
    }
    return out;
}

// Bits 5 and 6 hold the request type. 0x21 shifted right by 5 is 1, Class; 0xC0 gives 6, masked to
// 2, Vendor. The reserved value 3 falls to Standard together with 0.
std::string_view nusb_control_type(std::uint8_t bm_request_type) {
    switch ((bm_request_type >> 5) & 0x03) {
        case 1:
            return "Class";
        case 2:
            return "Vendor";
        default:
            return "Standard";
    }
}

// The low five bits name the recipient: 0x21 gives 1, Interface, and 0x80 gives 0, Device. Values
// above 3 also become Device, so the snippet has a valid enumerator for any byte.
std::string_view nusb_recipient(std::uint8_t bm_request_type) {
    switch (bm_request_type & 0x1F) {
        case 1:
            return "Interface";
        case 2:
            return "Endpoint";
        case 3:
            return "Other";
        default:
            return "Device";
    }
}

// "let buf = iface.{kind}_in(...)" or "iface.{kind}_out(...)".
void append_nusb_data_transfer(std::string& out, const ReproInputs& in, std::string_view kind,
                               std::uint64_t minimum_read) {
    // A read binds its result to "buf" and needs a buffer length; a write carries the payload in a
    // vec. The kind is pasted into the method name, so "bulk" gives bulk_in or bulk_out.
    if (in.in) {
        out.append("let buf = iface.").append(kind).append("_in(");
        append_0x(out, in.address, 2);
        out.append(", nusb::transfer::RequestBuffer::new(");
        // The caller's minimum applies only to reads: with 8, a recorded length of 0 asks for 8
        // and a length of 16 stays 16.
        out.append(std::to_string(std::max(in.tx.requested_length, minimum_read)));
        out.append(")).await.into_result()?;\n");
    } else {
        out.append("iface.").append(kind).append("_out(");
        append_0x(out, in.address, 2);
        out.append(", vec![")
            .append(join_literals(in.payload))
            .append("]).await.into_result()?;\n");
    }
}

// Both control directions share the type, recipient, request, value and index lines and differ
// only in the opening call and the last field. Without a setup packet, the transfer type picks the
// endpoint call.
std::string rust_snippet(const ReproInputs& in) {
    std::string out = "// Cargo.toml: nusb = \"0.1\"\n";
    out.append("let info = nusb::list_devices()?.find(|d| d.vendor_id() == 0x").append(in.vid);
    out.append(" && d.product_id() == 0x").append(in.pid).append(").expect(\"device\");\n");
    out.append("let dev = info.open()?;\nlet iface = dev.claim_interface(0)?;\n");
    if (const auto& setup = in.tx.setup) {
        const bool to_host = device_to_host(*setup);
        out.append(to_host ? "let data = iface.control_in(nusb::transfer::ControlIn {\n"
                           : "iface.control_out(nusb::transfer::ControlOut {\n");
        out.append("    control_type: nusb::transfer::ControlType::");
        out.append(nusb_control_type(setup->bm_request_type)).append(",\n");
        out.append("    recipient: nusb::transfer::Recipient::");
        out.append(nusb_recipient(setup->bm_request_type)).append(",\n");
        out.append("    request: ");
        append_0x(out, setup->b_request, 2);
        out.append(", value: ");
        append_0x(out, setup->w_value, 4);
        out.append(", index: ");
        append_0x(out, setup->w_index, 4);
        // This must agree with the opening chosen above: ControlIn takes a length, ControlOut
        // takes the data as a slice.
        if (to_host) {
            out.append(", length: ").append(std::to_string(setup->w_length)).append(",\n");
        } else {
            out.append(", data: &[").append(join_literals(in.payload)).append("],\n");
        }
        out.append("}).await.into_result()?;\n");
    } else if (in.tx.transfer_type == TransferType::Interrupt) {
        append_nusb_data_transfer(out, in, "interrupt", 8);
    } else {
        // Takes every transfer without a setup packet that is not interrupt, whatever its type.
        append_nusb_data_transfer(out, in, "bulk", 64);
    }
    return out;
}

// "unsigned char buf[{}] = { {} };" with the payload's literals, or 0 for none.
void append_c_buffer(std::string& out, std::uint64_t size, std::span<const std::uint8_t> bytes) {
    // The size may exceed the number of literals, and C then zeroes the rest. Size 8 with the
    // single byte 0x01 gives "unsigned char buf[8] = { 0x01 };".
    out.append("unsigned char buf[").append(std::to_string(size)).append("] = { ");
    // The lone "0" keeps the braces from being empty, which C before C23 does not accept.
    out.append(bytes.empty() ? std::string("0") : join_literals(bytes)).append(" };\n");
}

std::string c_snippet(const ReproInputs& in) {
    std::string out = "// gcc repro.c -lusb-1.0 -o repro\n";
    out.append("libusb_device_handle *h = libusb_open_device_with_vid_pid(NULL, 0x").append(in.vid);
    out.append(", 0x").append(in.pid).append(");\n");
    if (const auto& setup = in.tx.setup) {
        // With wLength 0 the array still gets one element, as standard C has no zero-length
        // arrays, while the call below passes the real 0.
        append_c_buffer(out, std::max<std::uint64_t>(setup->w_length, 1), in.payload);
        out.append("int rc = libusb_control_transfer(h, ");
        append_setup_words(out, *setup);
        out.append(", buf, ").append(std::to_string(setup->w_length)).append(", 1000);\n");
        return out;
    }
    // As in the Rust snippet, anything but interrupt uses the bulk call.
    const std::string_view function = in.tx.transfer_type == TransferType::Interrupt
                                          ? "libusb_interrupt_transfer"
                                          : "libusb_bulk_transfer";
    if (!in.payload.empty()) {
        append_c_buffer(out, in.payload.size(), in.payload);
    } else {
        append_c_buffer(out, std::max<std::uint64_t>(in.tx.requested_length, 1), {});
    }
    out.append("int transferred = 0;\nint rc = ").append(function).append("(h, ");
    append_0x(out, in.address, 2);
    out.append(", buf, ");
    // A payload sizes the buffer, so sizeof(buf) is its length. Without one the recorded length is
    // passed as it is: for 0 the buffer holds one byte and the call asks for 0.
    out.append(in.payload.empty() ? std::to_string(in.tx.requested_length) : "sizeof(buf)");
    out.append(", &transferred, 1000);\n");
    return out;
}

// The clauses are joined with "&&", so each one narrows the match. The endpoint clause is always
// there, which lets the others begin with the operator.
std::string wireshark_filter(const ReproInputs& in) {
    std::string out = "usb.endpoint_address == ";
    append_0x(out, in.address, 2);
    if (in.tx.setup) {
        out.append(" && usb.setup.bRequest == ");
        append_0x(out, in.tx.setup->b_request, 2);
    }
    // Only negative statuses add a clause, for example "usb.urb_status == -32". An unset or
    // non-negative status leaves the filter open to every status.
    if (in.tx.status && *in.tx.status < 0) {
        out.append(" && usb.urb_status == ").append(std::to_string(*in.tx.status));
    }
    return out;
}

struct LanguageNames {
    std::string_view label;
    std::string_view fence;
};

// Indexed by the value of ReproLanguage, so the rows must keep the order of its enumerators.
constexpr LanguageNames kLanguageNames[] = {
    {"Python (pyusb)", "python"},
    {"Rust (nusb)", "rust"},
    {"C (libusb)", "c"},
    {"Wireshark Filter", "text"},
};

// Values past the Wireshark filter read as it.
std::size_t language_index(ReproLanguage language) {
    // The limit 3 is the last row of the names table and has to move with it when a language is
    // added.
    return std::min<std::size_t>(static_cast<std::uint8_t>(language), 3);
}

}  // namespace

std::string_view repro_language_label(ReproLanguage language) {
    return kLanguageNames[language_index(language)].label;
}

std::string_view repro_language_fence(ReproLanguage language) {
    return kLanguageNames[language_index(language)].fence;
}

// Every byte takes four characters with both digits written, so 0x01 followed by 0x10 gives
// "\x01\x10". Empty input gives an empty string, which the Python templates turn into b"".
std::string format_hex_escapes(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 4);
    for (const std::uint8_t b : bytes) {
        out.append("\\x");
        detail::append_hex(out, b, 2);
    }
    return out;
}

// One separate literal for each byte, in order; join_literals puts them on one line for the Rust
// and C templates.
std::vector<std::string> format_hex_byte_literals(std::span<const std::uint8_t> bytes) {
    std::vector<std::string> out;
    out.reserve(bytes.size());
    for (const std::uint8_t b : bytes) {
        std::string literal;
        append_0x(literal, b, 2);
        out.push_back(std::move(literal));
    }
    return out;
}

ReproTransaction repro_transaction(const TransactionView& t) {
    // The values are matched by position, so they must stay in the member order of
    // ReproTransaction.
    return {t.endpoint(), t.direction(),        t.transfer_type(),
            t.status(),   t.requested_length(), t.setup()};
}

// The result is a new string that keeps no view of the arguments. A null device is allowed and
// gives placeholder ids.
std::string generate_reproducer(const ReproTransaction& transaction,
                                std::span<const std::uint8_t> payload,
                                const UsbDeviceSummary* device, ReproLanguage language) {
    // Any direction other than In is treated as a write.
    const bool in = transaction.direction == TransferDirection::In;
    const ReproInputs inputs{
        .tx = transaction,
        .vid = device_id(device, &UsbDeviceSummary::vid, kReproPlaceholderVid),
        .pid = device_id(device, &UsbDeviceSummary::pid, kReproPlaceholderPid),
        .address = static_cast<std::uint8_t>(in ? transaction.endpoint | 0x80
                                                : transaction.endpoint & 0x0F),
        .payload = payload.first(std::min(payload.size(), kReproPayloadBytes)),
        .in = in,
    };
    // The default matches language_index: values outside the three programs get the filter here
    // and its label there.
    switch (language) {
        case ReproLanguage::Python:
            return python_snippet(inputs);
        case ReproLanguage::Rust:
            return rust_snippet(inputs);
        case ReproLanguage::C:
            return c_snippet(inputs);
        default:
            return wireshark_filter(inputs);
    }
}

}  // namespace korvane
