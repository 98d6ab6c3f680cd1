/*
 * Turns control and bulk transfers of serial-style devices into decoded events. Control transfers
 * are judged by their setup packet and yield line coding or control line events. Bulk payloads
 * carry no such marker, so they are judged by content: enough printable bytes make them text,
 * which is then sorted into AT commands, AT responses and plain serial text. Other transfer types
 * yield nothing. No state is kept between calls, and a call returns at most one event.
 */
#include "base/utf8.hpp"
#include "classes_text.hpp"
#include "little_endian.hpp"
#include "usb/classes.hpp"
#include "usb/helpers.hpp"

namespace korvane {
namespace {

using ByteSpan = std::span<const std::uint8_t>;

constexpr std::uint8_t kSetLineCoding = 0x20;
constexpr std::uint8_t kSetControlLineState = 0x22;
constexpr std::size_t kSummaryChars = 96;
constexpr unsigned kMinPrintablePercent = 85;

// The format byte is a code, not a count: 1 stands for one and a half stop bits and 2 for two.
const char* stop_bits_text(std::uint8_t format) {
    switch (format) {
        case 0:
            return "1";
        case 1:
            return "1.5";
        case 2:
            return "2";
        default:
            return "?";
    }
}

const char* parity_letter(std::uint8_t parity) {
    switch (parity) {
        case 0:
            return "N";
        case 1:
            return "O";
        case 2:
            return "E";
        case 3:
            return "M";
        case 4:
            return "S";
        default:
            return "?";
    }
}

std::vector<DecodedEvent> control_events(const UsbTransfer& transfer, ByteSpan payload) {
    // Bits 5 and 6 of the request type say who defines the request, and 0x20 means a class
    // request. 0x21 passes, while the standard 0x80 does not. Direction and recipient are not
    // examined.
    if (!transfer.setup || (transfer.setup->bm_request_type & 0x60) != 0x20) return {};
    const UsbSetupPacket& setup = *transfer.setup;
    const std::string interface = std::to_string(setup.w_index);
    std::vector<DecodedEvent> out;
    // Layout: a four-byte little-endian rate, then stop bits, parity and data bits. The bytes 00
    // C2 01 00 00 00 08 on interface 0 give "115200 8N1 (if=0)". A shorter payload yields no
    // event.
    if (setup.b_request == kSetLineCoding && payload.size() >= 7) {
        const std::string rate_text = std::to_string(detail::le32(payload.data()));
        const std::string stop = stop_bits_text(payload[4]);
        const std::string parity = parity_letter(payload[5]);
        const std::string data_bits = std::to_string(payload[6]);
        out.push_back(new_decoded_event(
            transfer, kDecoderCdc, "SET_LINE_CODING",
            rate_text + " " + data_bits + parity + stop + " (if=" + interface + ")",
            "CDC-ACM line coding: " + rate_text + " bps, " + data_bits + " data bits, parity " +
                parity + ", " + stop + " stop bits",
            Severity::Info));
    } else if (setup.b_request == kSetControlLineState) {
        // The state travels in the setup value, so no payload is needed: bit 0 is DTR and bit 1 is
        // RTS, and a value of 2 gives "DTR=0 RTS=1".
        out.push_back(new_decoded_event(transfer, kDecoderCdc, "SET_CONTROL_LINE_STATE",
                                        "DTR=" + std::to_string(setup.w_value & 1) +
                                            " RTS=" + std::to_string((setup.w_value >> 1) & 1) +
                                            " (if=" + interface + ")",
                                        "CDC-ACM control line state update", Severity::Info));
    }
    return out;
}

bool is_text_byte(std::uint8_t b) {
    // Bytes from 0x80 up do not count as text, so multi-byte UTF-8 characters lower the printable
    // share.
    return (b >= 0x21 && b <= 0x7E) || b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == ' ';
}

// USBC and USBS open the command and status wrappers of bulk-only mass storage, which must not be
// taken for serial text.
bool starts_with_wrapper_signature(ByteSpan p) {
    if (p.size() < 4 || p[0] != 'U' || p[1] != 'S' || p[2] != 'B') return false;
    return p[3] == 'C' || p[3] == 'S';
}

// The first `count` characters (code points) of a UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and the others start one. Cutting only
        // at a start byte keeps a multi-byte character whole.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == count) return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

std::vector<DecodedEvent> bulk_text_events(const UsbTransfer& transfer, ByteSpan payload) {
    if (payload.empty() || starts_with_wrapper_signature(payload)) return {};
    std::size_t text_bytes = 0;
    for (std::uint8_t b : payload)
        text_bytes += is_text_byte(b) ? 1 : 0;
    // Integer division rounds down: 17 of 20 bytes give 85 and pass, 16 of 19 give 84 and fail.
    // The empty check above keeps the divisor from being zero.
    if (text_bytes * 100 / payload.size() < kMinPrintablePercent) return {};

    const std::string decoded = utf8::make_valid(
        std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
    // The view points into decoded, which must therefore outlive every use of text below.
    std::string_view text = decoded;
    const std::size_t first = text.find_first_not_of('\0');
    if (first == std::string_view::npos) return {};
    text = text.substr(first, text.find_last_not_of('\0') - first + 1);
    text = trim_unicode_whitespace(text);
    if (text.empty()) return {};

    const std::string folded = ascii_lowercase(text);
    const char* event = "Serial Text";
    // The lower-case copy serves matching only; the summary keeps the original case. The prefix is
    // tested first, so a text such as "ATE0 OK" is a command although it contains "ok".
    if (folded.starts_with("at")) {
        event = "AT Command";
    } else if (contains_bytes(folded, "ok") || contains_bytes(folded, "error")) {
        event = "AT Response";
    }
    std::vector<DecodedEvent> out;
    // The summary is cut to 96 characters, while the byte count covers the raw payload, including
    // the NULs and whitespace trimmed above.
    out.push_back(new_decoded_event(
        transfer, kDecoderCdc, event, std::string(first_chars(text, kSummaryChars)),
        std::to_string(payload.size()) + " text bytes", Severity::Info));
    return out;
}

}  // namespace

std::vector<DecodedEvent> decode_cdc_payload(const UsbTransfer& transfer, ByteSpan payload) {
    switch (transfer.transfer_type) {
        case TransferType::Control:
            return control_events(transfer, payload);
        case TransferType::Bulk:
            return bulk_text_events(transfer, payload);
        default:
            return {};
    }
}

}  // namespace korvane
