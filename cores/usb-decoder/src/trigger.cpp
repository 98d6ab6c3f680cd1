/*
 * Decides when a capture trigger fires. A trigger can be normalized, then armed, and the armed
 * copy is then passed to match_capture_trigger once per transfer together with that transfer's
 * payload. The armed state carries a running transfer count, so a packet limit depends on each
 * transfer being offered once. The result is a readable reason, or nothing when the trigger does
 * not fire.
 */
#include "usb/trigger.hpp"

#include "usb/diagnostics.hpp"
#include "usb/helpers.hpp"
#include "usb/search.hpp"

namespace korvane {
namespace {

std::optional<std::string> trimmed_or_absent(const std::optional<std::string>& text) {
    const auto trimmed = trimmed_condition(text);
    if (!trimmed) return std::nullopt;
    return std::string(*trimmed);
}

bool present_and_not_empty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// The record conditions, without the packet limit.
bool has_record_condition(const CaptureTrigger& t) {
    return t.endpoint || t.text || t.hex || t.direction || t.transfer_type || t.status_error;
}

}  // namespace

std::string normalize_hex_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) {
            out.push_back(c);
        } else if (c >= 'A' && c <= 'F') {
            out.push_back(static_cast<char>(c - 'A' + 'a'));
        }
    }
    return out;
}

// Drops a packet limit of 0, since the matcher counts a transfer before comparing and 0 would fire
// on the first one.
CaptureTrigger normalize_capture_trigger(const CaptureTrigger& trigger) {
    CaptureTrigger out = trigger;
    out.endpoint = trimmed_or_absent(trigger.endpoint);
    out.text = trimmed_or_absent(trigger.text);
    out.hex = trimmed_or_absent(trigger.hex);
    if (out.packet_limit == 0u) out.packet_limit.reset();
    return out;
}

// Leaves the trigger unset when it is absent, disabled or has no condition; empty strings do not
// count as conditions.
ArmedCaptureTrigger arm_capture_trigger(const std::optional<CaptureTrigger>& trigger) {
    ArmedCaptureTrigger out;
    if (!trigger || !trigger->enabled) return out;
    const CaptureTrigger& t = *trigger;
    const bool any = present_and_not_empty(t.endpoint) || t.direction || t.transfer_type ||
                     t.status_error || present_and_not_empty(t.text) ||
                     present_and_not_empty(t.hex) || t.packet_limit;
    if (any) out.trigger = t;
    return out;
}

std::optional<std::string> match_capture_trigger(ArmedCaptureTrigger& armed,
                                                 const UsbTransfer& transfer,
                                                 std::span<const std::uint8_t> payload) {
    // Counted before any early return, so transfers are numbered from 1 even while nothing is
    // armed.
    ++armed.seen;
    if (!armed.trigger) return std::nullopt;
    const CaptureTrigger& t = *armed.trigger;

    // The limit is an alternative to the record conditions, not one more of them. With a limit of
    // 3 the third call fires whatever the transfer holds, and so does each later call.
    if (t.packet_limit && armed.seen >= *t.packet_limit) {
        return "packet limit " + std::to_string(armed.seen) + " reached";
    }
    // Without this, a trigger with only a limit would pass every check below and fire at once.
    if (!has_record_condition(t)) return std::nullopt;

    if (t.endpoint) {
        const std::string needle = ascii_lowercase(trim_unicode_whitespace(*t.endpoint));
        if (!endpoint_needle_matches(needle, record_fields(transfer))) return std::nullopt;
    }
    if (!direction_condition_holds(t.direction, transfer)) return std::nullopt;
    if (!transfer_type_condition_holds(t.transfer_type, transfer)) return std::nullopt;
    if (t.status_error && !is_failed_completion(transfer)) return std::nullopt;
    if (t.text) {
        const std::string needle = ascii_lowercase(trim_unicode_whitespace(*t.text));
        std::string haystack = transfer_search_text(transfer);
        // The space keeps the end of the record text and the start of the payload from forming a
        // word together.
        haystack.push_back(' ');
        haystack.append(ascii_lowercase(format_ascii_bytes(payload)));
        if (!contains_bytes(haystack, needle)) return std::nullopt;
    }
    if (t.hex) {
        const std::string pattern = normalize_hex_text(*t.hex);
        // A condition without hex digits, such as "zz", matches nothing.
        if (pattern.empty()) return std::nullopt;
        if (!contains_bytes(normalize_hex_text(format_hex_bytes(payload)), pattern)) {
            return std::nullopt;
        }
    }

    // Every set condition has held here, so the reason lists them all, for example "trigger
    // matched endpoint 0x81, status error".
    std::string reason;
    auto add = [&reason](std::string_view piece) {
        if (!reason.empty()) reason.append(", ");
        reason.append(piece);
    };
    if (t.endpoint) add("endpoint " + *t.endpoint);
    if (t.direction)
        add(ascii_lowercase("direction " + std::string(direction_title(*t.direction))));
    if (t.transfer_type) {
        add(ascii_lowercase("type " + std::string(transfer_type_title(*t.transfer_type))));
    }
    if (t.status_error) add("status error");
    if (t.text) add("text '" + *t.text + "'");
    if (t.hex) add("hex '" + *t.hex + "'");
    return "trigger matched " + reason;
}

}  // namespace korvane
