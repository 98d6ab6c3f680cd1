// Reproducer snippets: one captured transaction as a few lines that replay it
// from a host program (Python with pyusb, Rust with nusb, C with libusb) or as
// a Wireshark display filter that finds it.
//
// Invariants: (1) at most kReproPayloadBytes payload bytes enter a snippet;
// (2) the device's VID and PID enter program text only as 1 to 4 hex digits,
// anything else is replaced by the placeholder ids; (3) every other value in a
// snippet is a number formatted here. Pure; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/session.hpp"
#include "domain/transactions.hpp"

namespace korvane {

// ---- languages ----------------------------------------------------------------------

// Values above 3 are read as the Wireshark filter.
enum class ReproLanguage : std::uint8_t { Python = 0, Rust = 1, C = 2, Wireshark = 3 };

// "Python (pyusb)", "Rust (nusb)", "C (libusb)", "Wireshark Filter".
std::string_view repro_language_label(ReproLanguage language);
// Fence tag of the summary's code block: "python", "rust", "c", "text".
std::string_view repro_language_fence(ReproLanguage language);

// ---- snippets -----------------------------------------------------------------------

// Payload bytes a snippet quotes at most.
inline constexpr std::size_t kReproPayloadBytes = 64;
// Used when there is no device, or its id is absent or not 1 to 4 hex digits.
inline constexpr std::string_view kReproPlaceholderVid = "1209";
inline constexpr std::string_view kReproPlaceholderPid = "B501";

// What a snippet reads of a transaction.
struct ReproTransaction {
    std::uint8_t endpoint = 0;
    TransferDirection direction = TransferDirection::Unknown;
    TransferType transfer_type = TransferType::Unknown;
    std::optional<std::int32_t> status;
    std::uint64_t requested_length = 0;
    std::optional<UsbSetupPacket> setup;

    friend bool operator==(const ReproTransaction&, const ReproTransaction&) = default;
};
ReproTransaction repro_transaction(const TransactionView& transaction);

// The snippet of `transaction` with its payload; `device` may be null.
std::string generate_reproducer(const ReproTransaction& transaction,
                                std::span<const std::uint8_t> payload,
                                const UsbDeviceSummary* device, ReproLanguage language);

// "\x{:02x}" per byte, nothing between them.
std::string format_hex_escapes(std::span<const std::uint8_t> bytes);
// "0x{:02x}" per byte; callers join them with ", ".
std::vector<std::string> format_hex_byte_literals(std::span<const std::uint8_t> bytes);

}  // namespace korvane
