/*
 * Keeps USB transfers as compact fixed-size rows and rebuilds their text on demand. make_row drops
 * a text only if the row's numbers give back exactly that text; otherwise the text goes into a
 * RowTexts side entry and add_row flags the row with kExceptions. Readers try the side entry first
 * and format the number if there is none. Payload bytes and devices are stored apart, and rows
 * refer to them. Each formatter and the parser that mirrors it therefore have to change together.
 */
#include "usb/transfer_table.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstring>

#include "base/huge_pages.hpp"
#include "usb/helpers.hpp"

namespace korvane {

// ---- canonical texts ---------------------------------------------------------------

namespace {

constexpr char kLowerHexDigits[] = "0123456789abcdef";

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// `value` must be 0 to 99, as it picks a pair without a check: 42 copies the two characters at
// offset 84.
void put2(char* out, unsigned value) {
    std::memcpy(out, kDigitPairs + 2 * value, 2);
}

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// The value of `count` decimal digits at `text`, or -1.
int digits_at(std::string_view text, std::size_t at, std::size_t count) {
    // The caller must make sure the text is long enough. Digits give no negative number, so -1 is
    // free to mean failure.
    int value = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const char c = text[at + k];
        if (!digit(c)) return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned days_in_month(int year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Writes 3n - 1 characters for n bytes and no terminator: the bytes 0a and ff become "0a ff", five
// characters.
void format_hex_into(std::span<const std::uint8_t> bytes, char* out) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) *out++ = ' ';
        *out++ = kLowerHexDigits[bytes[i] >> 4];
        *out++ = kLowerHexDigits[bytes[i] & 0x0F];
    }
}

void format_ascii_into(std::span<const std::uint8_t> bytes, char* out) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out[i] = bytes[i] >= 0x20 && bytes[i] <= 0x7E ? static_cast<char>(bytes[i]) : '.';
}

std::span<const std::uint8_t> preview_bytes(std::span<const std::uint8_t> payload) {
    return payload.first(std::min(payload.size(), kPayloadPreviewBytes));
}

}  // namespace

void format_time_text(std::int64_t time_us, char (&out)[kTimeTextBytes]) {
    std::int64_t seconds = time_us / 1'000'000;
    std::int64_t micros = time_us % 1'000'000;
    // Moves times before 1970 to a positive fraction: -1 becomes second -1 with 999999
    // microseconds, printed as 1969-12-31T23:59:59.999999Z.
    if (micros < 0) {
        micros += 1'000'000;
        seconds -= 1;
    }
    const CivilTime t = civil_from_seconds(seconds);
    // The clamp keeps both halves of the year within the pairs put2 can look up.
    const auto year = static_cast<unsigned>(std::clamp<std::int64_t>(t.year, 0, 9999));
    put2(out, year / 100);
    put2(out + 2, year % 100);
    out[4] = '-';
    put2(out + 5, t.month);
    out[7] = '-';
    put2(out + 8, t.day);
    out[10] = 'T';
    put2(out + 11, t.second_of_day / 3600);
    out[13] = ':';
    put2(out + 14, t.second_of_day / 60 % 60);
    out[16] = ':';
    put2(out + 17, t.second_of_day % 60);
    out[19] = '.';
    const auto us = static_cast<unsigned>(micros);
    put2(out + 20, us / 10'000);
    put2(out + 22, us / 100 % 100);
    put2(out + 24, us % 100);
    out[26] = 'Z';
}

std::string time_text(std::int64_t time_us) {
    char buf[kTimeTextBytes];
    format_time_text(time_us, buf);
    return std::string(buf, kTimeTextBytes);
}

// Accepts just the form format_time_text writes, because make_row drops the text when this
// succeeds. Second 60 is refused for that reason: its number would print as the next minute.
std::optional<std::int64_t> parse_time_text(std::string_view text) {
    if (text.size() != kTimeTextBytes || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != '.' || text[26] != 'Z') {
        return std::nullopt;
    }
    const int year = digits_at(text, 0, 4);
    const int month = digits_at(text, 5, 2);
    const int day = digits_at(text, 8, 2);
    const int hour = digits_at(text, 11, 2);
    const int minute = digits_at(text, 14, 2);
    const int second = digits_at(text, 17, 2);
    const int micros = digits_at(text, 20, 6);
    // A field with a non-digit is -1 and fails its lower bound here. The month has to pass before
    // days_in_month uses it as an index.
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59 || micros < 0) {
        return std::nullopt;
    }
    if (static_cast<unsigned>(day) > days_in_month(year, static_cast<unsigned>(month)))
        return std::nullopt;
    const std::int64_t days =
        days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    const std::int64_t seconds = days * 86'400 + hour * 3600 + minute * 60 + second;
    return seconds * 1'000'000 + micros;
}

// Also reads forms with a zone offset or another number of fraction digits. What lies below a
// microsecond is cut off: 1999 ns becomes 1 microsecond.
std::optional<std::int64_t> parse_any_time_text(std::string_view text) {
    if (const auto canonical = parse_time_text(text)) return canonical;
    const auto instant = parse_rfc3339(text);
    if (!instant) return std::nullopt;
    return instant->seconds * 1'000'000 + static_cast<std::int64_t>(instant->nanoseconds / 1000);
}

std::string urb_id_text(std::uint64_t value) {
    char buf[16];
    int pos = 16;
    // The body runs at least once, so 0 gives "0". Sixteen characters hold all 64 bits at four
    // bits each.
    do {
        buf[--pos] = kLowerHexDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    return std::string(buf + pos, buf + 16);
}

std::optional<std::uint64_t> urb_id_number(std::string_view urb_id) {
    // Refuses what urb_id_text would not write, so that the number prints back as the same text:
    // "1f" gives 31, while "01f" and, further down, "1F" are turned away.
    if (urb_id.empty() || urb_id.size() > 16 || (urb_id.size() > 1 && urb_id.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : urb_id) {
        std::uint64_t d = 0;
        if (c >= '0' && c <= '9') {
            d = static_cast<std::uint64_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            d = static_cast<std::uint64_t>(c - 'a' + 10);
        } else {
            return std::nullopt;
        }
        value = value << 4 | d;
    }
    return value;
}

std::optional<std::uint32_t> numbered_text_number(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return std::nullopt;
    const std::string_view digits = text.substr(prefix.size());
    // Ten digits cannot overflow the 64-bit sum, so the range is tested once at the end:
    // 4294967296 has ten digits but is refused. A leading zero would be lost by numbered_text.
    if (digits.empty() || digits.size() > 10 || (digits.size() > 1 && digits.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (!digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::string numbered_text(std::string_view prefix, std::uint32_t n) {
    char digits[10];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    std::string out;
    out.reserve(prefix.size() + static_cast<std::size_t>(end - digits));
    out.append(prefix).append(digits, end);
    return out;
}

std::string_view event_kind_text(UrbEventKind kind) {
    switch (kind) {
        case UrbEventKind::Submission:
            return kEventSubmission;
        case UrbEventKind::Callback:
            return kEventCallback;
        case UrbEventKind::SubmitError:
            return kEventSubmitError;
        case UrbEventKind::Other:
            break;
    }
    return kEventOther;
}

// ---- the table ----------------------------------------------------------------------

namespace {

// An unknown text gives nullopt and not Other, which tells make_row to keep the text beside the
// kind Other.
std::optional<UrbEventKind> event_kind_of(std::string_view text) {
    if (text == kEventSubmission) return UrbEventKind::Submission;
    if (text == kEventCallback) return UrbEventKind::Callback;
    if (text == kEventSubmitError) return UrbEventKind::SubmitError;
    if (text == kEventOther) return UrbEventKind::Other;
    return std::nullopt;
}

bool fits32(std::uint64_t value) {
    return value <= UINT32_MAX;
}

// True if the preview can be rebuilt from the payload and need not be kept. The sizes are compared
// first so that memcmp stays within both texts; 16 previewed bytes need 16 * 3 - 1 = 47 hex
// characters.
bool canonical_preview(std::span<const std::uint8_t> payload, const StoredPreview& stored) {
    const auto bytes = preview_bytes(payload);
    if (stored.length != bytes.size() ||
        stored.truncated != (payload.size() > kPayloadPreviewBytes))
        return false;
    if (stored.ascii.size() != bytes.size()) return false;
    const std::size_t hex_size = bytes.empty() ? 0 : bytes.size() * 3 - 1;
    if (stored.hex.size() != hex_size) return false;
    PreviewBuffer room;
    format_hex_into(bytes, room.hex);
    format_ascii_into(bytes, room.ascii);
    return std::memcmp(room.hex, stored.hex.data(), hex_size) == 0 &&
           std::memcmp(room.ascii, stored.ascii.data(), bytes.size()) == 0;
}

}  // namespace

void TransferTable::reserve(std::size_t rows, std::uint64_t payload_bytes) {
    if (payload_bytes != 0) payloads_.reserve(static_cast<std::size_t>(payload_bytes));
    reserve_growing(rows_, rows);
}

void TransferTable::shrink_to_fit() {
    shrink_if_slack(rows_);
}

void TransferTable::clear() {
    *this = TransferTable{};
}

// Key, bus and address together identify a device. Devices sharing a key form a chain that starts
// in device_index_ and runs through device_next_ until UINT32_MAX. Rows store the returned index,
// so devices must not be reordered.
std::uint32_t TransferTable::intern_device(std::string_view key, std::optional<std::uint16_t> bus,
                                           std::optional<std::uint16_t> address) {
    const auto same = [&](std::uint32_t d) {
        const RowDevice& device = devices_[d];
        return device.bus == bus && device.address == address && device.key == key;
    };
    // Consecutive rows of one device reuse the previous index and skip the map lookup.
    if (last_device_ != UINT32_MAX && same(last_device_)) return last_device_;
    const auto it = device_index_.find(key);
    std::uint32_t previous = UINT32_MAX;
    if (it != device_index_.end()) {
        for (std::uint32_t d = it->second; d != UINT32_MAX; d = device_next_[d]) {
            if (same(d)) return last_device_ = d;
            // After a search without a match this is the end of the chain, where the new device is
            // linked. It stays UINT32_MAX if the key is new.
            previous = d;
        }
    }
    assert(devices_.size() < UINT32_MAX);
    const auto index = static_cast<std::uint32_t>(devices_.size());
    devices_.push_back(RowDevice{std::string(key), bus, address});
    device_next_.push_back(UINT32_MAX);
    if (previous == UINT32_MAX) {
        device_index_.emplace(std::string(key), index);
    } else {
        device_next_[previous] = index;
    }
    return last_device_ = index;
}

// Fills the row except for its payload, which the callers set, and puts into `texts` what the row
// cannot reproduce. The id has to come before data_ref, which is compared with it.
TransferRow TransferTable::make_row(const UsbTransfer& t, RowTexts& texts) {
    TransferRow row;
    if (const auto n = numbered_text_number(t.id, kRowIdPrefix)) {
        row.id_number = *n;
    } else {
        texts.id = t.id;
    }
    if (const auto us = parse_time_text(t.timestamp)) {
        row.time_us = *us;
        row.flags |= TransferRow::kTimeValid;
    } else {
        texts.timestamp = t.timestamp;
        // The text is kept, but a time that can be read in another form still goes into the row.
        // If none can be read, kTimeValid stays off.
        if (const auto any = parse_any_time_text(t.timestamp)) {
            row.time_us = *any;
            row.flags |= TransferRow::kTimeValid;
        }
    }
    if (const auto urb = urb_id_number(t.urb_id)) {
        row.urb_id = *urb;
    } else {
        texts.urb_id = t.urb_id;
    }
    UrbEventKind kind = UrbEventKind::Other;
    if (const auto known = event_kind_of(t.event_type)) {
        kind = *known;
    } else {
        texts.event_type = t.event_type;
    }
    row.set_kinds(t.direction, t.transfer_type, kind);
    row.endpoint = t.endpoint;
    row.device = intern_device(t.device_key, t.bus, t.address);
    if (t.endpoint_label != format_endpoint_label(t.endpoint, t.direction)) {
        texts.endpoint_label = t.endpoint_label;
    }
    if (t.status) {
        row.status_code = *t.status;
        row.flags |= TransferRow::kHasStatus;
    }
    if (t.setup) {
        row.setup_packet = *t.setup;
        row.flags |= TransferRow::kHasSetup;
    }
    if (t.data_ref) {
        // The flag stands for a reference with the same number as the row's id. With an id kept as
        // text, id_number says nothing about it, so the reference is stored in full. A reference
        // that does not parse equals no number.
        if (numbered_text_number(*t.data_ref, kDataRefPrefix) == row.id_number && !texts.id) {
            row.flags |= TransferRow::kHasDataRef;
        } else {
            texts.data_ref = t.data_ref;
        }
    }
    const auto length = [&](std::uint64_t value, std::uint32_t& out,
                            std::optional<std::uint64_t>& wide) {
        // A length of 2^32 or more goes aside and the row gets the maximum: 4294967296 leaves
        // 4294967295. A true 4294967295 fits and has no side value, so readers go by the side
        // entry and not by the number.
        if (fits32(value)) {
            out = static_cast<std::uint32_t>(value);
        } else {
            out = UINT32_MAX;
            wide = value;
        }
    };
    length(t.requested_length, row.requested_length, texts.requested_length);
    length(t.actual_length, row.actual_length, texts.actual_length);
    length(t.captured_length, row.captured_length, texts.captured_length);
    return row;
}

namespace {

// Has to name each side text that can be set. If one were left out, a row with only that exception
// would lose it in add_row.
bool any_text(const auto& texts) {
    return texts.id || texts.timestamp || texts.urb_id || texts.event_type ||
           texts.endpoint_label || texts.data_ref || texts.requested_length ||
           texts.actual_length || texts.captured_length || texts.preview;
}

}  // namespace

// The side entry is filed under the row's index, so the row is added first. Flag and entry belong
// together: without the flag texts_of does not look for the entry.
void TransferTable::add_row(const TransferRow& row, RowTexts&& texts, bool any_texts) {
    assert(rows_.size() < UINT32_MAX);
    if (any_texts) {
        TransferRow& stored = rows_.emplace_back(row);
        stored.flags |= TransferRow::kExceptions;
        texts_.emplace(static_cast<std::uint32_t>(rows_.size() - 1), std::move(texts));
    } else {
        rows_.push_back(row);
    }
}

void TransferTable::push_back(const UsbTransfer& transfer, std::span<const std::uint8_t> payload,
                              bool has_payload) {
    RowTexts texts;
    TransferRow row = make_row(transfer, texts);
    row.payload = payloads_.add(payload);
    // Kept apart from the bytes, so that a payload that is present but empty differs from no
    // payload.
    if (has_payload) row.flags |= TransferRow::kHasPayload;
    const bool any = any_text(texts);
    add_row(row, std::move(texts), any);
}

// `payload` must be a span of this table's own payloads_, since it is stored as it is and read
// back here to check the preview.
void TransferTable::push_back_stored(const UsbTransfer& transfer, ArenaSpan payload,
                                     bool has_payload, const StoredPreview& preview) {
    RowTexts texts;
    TransferRow row = make_row(transfer, texts);
    row.payload = payload;
    if (has_payload) row.flags |= TransferRow::kHasPayload;
    if (!canonical_preview(payloads_.bytes(payload), preview)) texts.preview = preview;
    const bool any = any_text(texts);
    add_row(row, std::move(texts), any);
}

// For rows that their numbers describe in full: no side entry is made, so the kExceptions flag is
// cleared. The device index must come from this table, and the row's payload span is replaced.
void TransferTable::push_back_row(TransferRow row, std::span<const std::uint8_t> payload) {
    assert(row.device < devices_.size());
    row.payload = payloads_.add(payload);
    row.flags &= static_cast<std::uint16_t>(~TransferRow::kExceptions);
    rows_.push_back(row);
}

// Device indices and payload spans hold only within their own table, so both are translated. If
// device 0 over there is already device 3 here, its rows get 3.
void TransferTable::append(const TransferTable& other) {
    reserve(other.size());
    std::vector<std::uint32_t> devices(other.devices_.size());
    for (std::uint32_t d = 0; d < other.devices_.size(); ++d) {
        const RowDevice& device = other.devices_[d];
        devices[d] = intern_device(device.key, device.bus, device.address);
    }
    for (std::size_t i = 0; i < other.rows_.size(); ++i) {
        TransferRow row = other.rows_[i];
        row.device = devices[row.device];
        row.payload = payloads_.add(other.payload(i));
        if (const RowTexts* texts = other.texts_of(i)) {
            // The size before the push is the index the row is about to get. The copied flags
            // already include kExceptions.
            texts_.emplace(static_cast<std::uint32_t>(rows_.size()), *texts);
        }
        rows_.push_back(row);
    }
}

// The flag spares rows without side texts the map lookup. `i` must be below the row count, as it
// is not checked.
const TransferTable::RowTexts* TransferTable::texts_of(std::size_t i) const {
    if (!rows_[i].has(TransferRow::kExceptions)) return nullptr;
    const auto it = texts_.find(static_cast<std::uint32_t>(i));
    return it == texts_.end() ? nullptr : &it->second;
}

// ---- texts of one row -----------------------------------------------------------

std::string TransferTable::id(std::size_t i) const {
    if (const RowTexts* t = texts_of(i); t && t->id) return *t->id;
    return numbered_text(kRowIdPrefix, rows_[i].id_number);
}

// Parses the given id instead of formatting the row's. One that is not in canonical form matches
// no number: the prefix followed by 007 does not equal id number 7.
bool TransferTable::id_equals(std::size_t i, std::string_view id) const {
    if (const RowTexts* t = texts_of(i); t && t->id) return *t->id == id;
    return numbered_text_number(id, kRowIdPrefix) == rows_[i].id_number;
}

std::optional<std::uint32_t> TransferTable::id_number(std::size_t i) const {
    if (const RowTexts* t = texts_of(i); t && t->id) return std::nullopt;
    return rows_[i].id_number;
}

std::string TransferTable::timestamp(std::size_t i) const {
    if (const RowTexts* t = texts_of(i); t && t->timestamp) return *t->timestamp;
    return time_text(rows_[i].time_us);
}

std::string TransferTable::urb_id(std::size_t i) const {
    if (const RowTexts* t = texts_of(i); t && t->urb_id) return *t->urb_id;
    return urb_id_text(rows_[i].urb_id);
}

// The view points into `room` or into the side entry and must not outlive it. Digits are written
// from the end, so 0x1f fills room[14] and room[15] and the view starts at 14.
std::string_view TransferTable::urb_id(std::size_t i, char (&room)[16]) const {
    if (const RowTexts* t = texts_of(i); t && t->urb_id) return *t->urb_id;
    int at = 16;
    for (std::uint64_t v = rows_[i].urb_id;;) {
        room[--at] = kLowerHexDigits[v & 0xF];
        v >>= 4;
        if (v == 0) break;
    }
    return {room + at, static_cast<std::size_t>(16 - at)};
}

// Has to give the same text as format_endpoint_label, by which make_row decides whether to keep a
// label. After the five characters of a start such as "0x81 " there is room for a word of three.
std::string_view TransferTable::endpoint_label(std::size_t i, char (&room)[8]) const {
    if (const RowTexts* t = texts_of(i); t && t->endpoint_label) return *t->endpoint_label;
    const TransferRow& row = rows_[i];
    room[0] = '0';
    room[1] = 'x';
    room[2] = kLowerHexDigits[row.endpoint >> 4];
    room[3] = kLowerHexDigits[row.endpoint & 0x0F];
    room[4] = ' ';
    const std::string_view word = direction_label(row.direction());
    std::memcpy(room + 5, word.data(), word.size());
    return {room, 5 + word.size()};
}

std::optional<std::uint64_t> TransferTable::urb_number(std::size_t i) const {
    if (const RowTexts* t = texts_of(i); t && t->urb_id) return std::nullopt;
    return rows_[i].urb_id;
}

std::string_view TransferTable::event_type(std::size_t i) const {
    if (const RowTexts* t = texts_of(i); t && t->event_type) return *t->event_type;
    return event_kind_text(rows_[i].event_kind());
}

std::string TransferTable::endpoint_label(std::size_t i) const {
    if (const RowTexts* t = texts_of(i); t && t->endpoint_label) return *t->endpoint_label;
    return format_endpoint_label(rows_[i].endpoint, rows_[i].direction());
}

// A side text wins; otherwise the flag means the prefix with the row's own id number, and no flag
// means no reference.
std::optional<std::string> TransferTable::data_ref(std::size_t i) const {
    if (const RowTexts* t = texts_of(i); t && t->data_ref) return *t->data_ref;
    if (!rows_[i].has(TransferRow::kHasDataRef)) return std::nullopt;
    return numbered_text(kDataRefPrefix, rows_[i].id_number);
}

// The side value has to be asked first, because the row holds only the capped maximum for a length
// beyond 32 bits.
std::uint64_t TransferTable::requested_length(std::size_t i) const {
    if (const RowTexts* t = texts_of(i); t && t->requested_length) return *t->requested_length;
    return rows_[i].requested_length;
}

std::uint64_t TransferTable::actual_length(std::size_t i) const {
    if (const RowTexts* t = texts_of(i); t && t->actual_length) return *t->actual_length;
    return rows_[i].actual_length;
}

std::uint64_t TransferTable::captured_length(std::size_t i) const {
    if (const RowTexts* t = texts_of(i); t && t->captured_length) return *t->captured_length;
    return rows_[i].captured_length;
}

// The view points into `room` unless a preview is kept aside, so `room` has to live as long as the
// view is used.
std::string_view TransferTable::preview_hex(std::size_t i, PreviewBuffer& room) const {
    if (const RowTexts* t = texts_of(i); t && t->preview) return t->preview->hex;
    const auto bytes = preview_bytes(payload(i));
    // With no bytes, 0 * 3 - 1 would wrap around to a huge size.
    if (bytes.empty()) return {};
    format_hex_into(bytes, room.hex);
    return {room.hex, bytes.size() * 3 - 1};
}

std::string_view TransferTable::preview_ascii(std::size_t i, PreviewBuffer& room) const {
    if (const RowTexts* t = texts_of(i); t && t->preview) return t->preview->ascii;
    const auto bytes = preview_bytes(payload(i));
    format_ascii_into(bytes, room.ascii);
    return {room.ascii, bytes.size()};
}

std::string TransferTable::preview_hex(std::size_t i) const {
    PreviewBuffer room;
    return std::string(preview_hex(i, room));
}

std::string TransferTable::preview_ascii(std::size_t i) const {
    PreviewBuffer room;
    return std::string(preview_ascii(i, room));
}

// Counts the previewed bytes, not the whole payload; preview_truncated tells whether the payload
// is longer.
std::uint64_t TransferTable::preview_length(std::size_t i) const {
    if (const RowTexts* t = texts_of(i); t && t->preview) return t->preview->length;
    return preview_bytes(payload(i)).size();
}

bool TransferTable::preview_truncated(std::size_t i) const {
    if (const RowTexts* t = texts_of(i); t && t->preview) return t->preview->truncated;
    return payload(i).size() > kPayloadPreviewBytes;
}

bool TransferTable::preview_empty(std::size_t i) const {
    if (const RowTexts* t = texts_of(i); t && t->preview) return t->preview->hex.empty();
    return payload(i).empty();
}

StoredPreview TransferTable::preview(std::size_t i) const {
    return StoredPreview{preview_hex(i), preview_ascii(i), preview_length(i), preview_truncated(i)};
}

// The reverse of make_row: a field added to one has to be added to the other, or it is lost on the
// way through the table.
UsbTransfer TransferTable::transfer(std::size_t i) const {
    const TransferRow& row = rows_[i];
    UsbTransfer t;
    t.id = id(i);
    t.timestamp = timestamp(i);
    t.urb_id = urb_id(i);
    t.event_type = std::string(event_type(i));
    const RowDevice& device = devices_[row.device];
    t.device_key = device.key;
    t.bus = device.bus;
    t.address = device.address;
    t.direction = row.direction();
    t.endpoint = row.endpoint;
    t.endpoint_label = endpoint_label(i);
    t.transfer_type = row.transfer_type();
    t.status = row.status();
    t.requested_length = requested_length(i);
    t.actual_length = actual_length(i);
    t.captured_length = captured_length(i);
    t.setup = row.setup();
    t.data_ref = data_ref(i);
    return t;
}

// An estimate: rows count by capacity, including reserved space not yet in use, and each side
// entry counts as a flat amount whatever its texts hold.
std::uint64_t TransferTable::memory_bytes() const {
    std::uint64_t total = rows_.capacity() * sizeof(TransferRow) + payloads_.memory_bytes();
    for (const RowDevice& d : devices_)
        total += sizeof(RowDevice) + d.key.capacity() + 64;
    // A side entry: the node with its texts, about 400 bytes.
    total += texts_.size() * 400;
    return total;
}

// Compares what the rows say, not how they are stored, so two tables that met their devices in a
// different order can be equal. The rows are rebuilt with their texts for this, which makes it
// costly on large tables.
bool operator==(const TransferTable& a, const TransferTable& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a.transfer(i) != b.transfer(i) || a.has_payload(i) != b.has_payload(i) ||
            !std::ranges::equal(a.payload(i), b.payload(i)) || a.preview(i) != b.preview(i)) {
            return false;
        }
    }
    return true;
}

}  // namespace korvane
