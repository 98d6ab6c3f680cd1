/*
 * Recognises the USB mass-storage Bulk-Only wrappers in bulk payloads and turns them into events.
 * A command wrapper yields the SCSI operation name, and a status wrapper yields the outcome and
 * the residue. Both events print the tag, which links a status to its command. Payloads are judged
 * one at a time with no state kept, so data between the two wrappers gives no event.
 */
#include "classes_text.hpp"
#include "little_endian.hpp"
#include "usb/classes.hpp"

namespace korvane {
namespace {

using ByteSpan = std::span<const std::uint8_t>;
using detail::le32;

constexpr std::size_t kCbwMinLength = 31;
constexpr std::size_t kCswMinLength = 13;
// Signature, tag and transfer length take 4 bytes each, then flags, LUN and command length one
// each: 12 + 3 = 15, where the SCSI command begins.
constexpr std::size_t kCbwOpcodeOffset = 15;

// Reads four bytes unchecked, so the caller must test the length first. The last letter tells the
// wrappers apart: "USBC" is a command, "USBS" a status.
bool has_signature(ByteSpan p, char last) {
    return p[0] == 'U' && p[1] == 'S' && p[2] == 'B' && p[3] == static_cast<std::uint8_t>(last);
}

const char* scsi_operation_name(std::uint8_t opcode) {
    switch (opcode) {
        case 0x00:
            return "TEST UNIT READY";
        case 0x03:
            return "REQUEST SENSE";
        case 0x12:
            return "INQUIRY";
        case 0x1A:
            return "MODE SENSE(6)";
        case 0x25:
            return "READ CAPACITY(10)";
        case 0x28:
            return "READ(10)";
        case 0x2A:
            return "WRITE(10)";
        case 0x35:
            return "SYNCHRONIZE CACHE";
        case 0x5A:
            return "MODE SENSE(10)";
        default:
            return "SCSI Command";
    }
}

const char* csw_status_name(std::uint8_t status) {
    switch (status) {
        case 0:
            return "passed";
        case 1:
            return "failed";
        case 2:
            return "phase error";
        default:
            return "unknown";
    }
}

}  // namespace

std::vector<DecodedEvent> decode_mass_storage(const UsbTransfer& transfer, ByteSpan payload) {
    // Bulk payloads without a known signature also end in an empty result, further down.
    if (transfer.transfer_type != TransferType::Bulk || payload.size() < 4) return {};
    std::vector<DecodedEvent> out;
    if (payload.size() >= kCbwMinLength && has_signature(payload, 'C')) {
        const std::uint8_t opcode = payload[kCbwOpcodeOffset];
        const std::string name = scsi_operation_name(opcode);
        // An opcode missing from the table is titled "SCSI Command", and the detail still shows
        // its number.
        out.push_back(new_decoded_event(transfer, kDecoderMassStorage, name, "SCSI " + name,
                                        "CBW tag=0x" +
                                            detail::hex_digits(le32(payload.data() + 4), 8) +
                                            " opcode=0x" + detail::hex_digits(opcode, 2),
                                        Severity::Info));
    } else if (payload.size() >= kCswMinLength && has_signature(payload, 'S')) {
        // The status byte follows signature, tag and residue, at 3 * 4 = 12. A nonzero value,
        // known or not, raises the event to a warning.
        const std::uint8_t status = payload[12];
        out.push_back(new_decoded_event(transfer, kDecoderMassStorage, "Command Status",
                                        std::string("CSW status=") + csw_status_name(status),
                                        "residue=" + std::to_string(le32(payload.data() + 8)) +
                                            " tag=0x" +
                                            detail::hex_digits(le32(payload.data() + 4), 8),
                                        status != 0 ? Severity::Warning : Severity::Info));
    }
    return out;
}

}  // namespace korvane
