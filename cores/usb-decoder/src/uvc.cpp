/*
 * Decodes the header at the start of an isochronous video payload into a single event. Byte 0
 * gives the header length and byte 1 the flags, and a header whose length does not fit its flags
 * or the payload yields no event.
 */
#include "classes_text.hpp"
#include "usb/classes.hpp"

namespace korvane {
namespace {

constexpr std::size_t kMaxHeaderLength = 12;
constexpr std::uint8_t kFrameId = 0x01;
constexpr std::uint8_t kEndOfFrame = 0x02;
constexpr std::uint8_t kPresentationTime = 0x04;
constexpr std::uint8_t kSourceClock = 0x08;
constexpr std::uint8_t kStillImage = 0x20;
constexpr std::uint8_t kError = 0x40;

const char* flag(std::uint8_t flags, std::uint8_t bit) {
    return (flags & bit) ? "true" : "false";
}

}  // namespace

std::vector<DecodedEvent> decode_uvc_payload(const UsbTransfer& transfer,
                                             std::span<const std::uint8_t> payload) {
    if (transfer.transfer_type != TransferType::Isochronous || payload.size() < 2) return {};
    const std::size_t header = payload[0];
    const std::uint8_t f = payload[1];
    // The optional fields add to the two fixed bytes: with both flags set 2 + 4 + 6 = 12, the
    // maximum length. A header of length 2 with flags 0x04 needs 6 and is rejected.
    const std::size_t needed = 2 + ((f & kPresentationTime) ? 4 : 0) + ((f & kSourceClock) ? 6 : 0);
    // Checking the header against the payload size also keeps the subtraction in the summary from
    // wrapping; equal sizes give payload=0.
    if (header < 2 || header > kMaxHeaderLength || header > payload.size() || header < needed) {
        return {};
    }
    // The end bit is 0x02, so it is shifted down to print as 1.
    std::string summary = "fid=" + std::to_string(f & kFrameId) +
                          " eof=" + std::to_string((f & kEndOfFrame) >> 1) +
                          " payload=" + std::to_string(payload.size() - header) + " bytes";
    std::string details = "headerLen=" + std::to_string(header) +
                          " pts=" + flag(f, kPresentationTime) + " scr=" + flag(f, kSourceClock) +
                          " still=" + flag(f, kStillImage) + " error=" + flag(f, kError) +
                          " flags=0x" + detail::hex_digits(f, 2);
    std::vector<DecodedEvent> out;
    out.push_back(new_decoded_event(
        transfer, kDecoderUvc, (f & kEndOfFrame) ? "Frame End" : "Video Payload",
        std::move(summary), std::move(details), (f & kError) ? Severity::Warning : Severity::Info));
    return out;
}

}  // namespace korvane
