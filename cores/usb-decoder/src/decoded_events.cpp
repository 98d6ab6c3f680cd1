/*
 * Stores decoded events as compact records and rebuilds full events on demand. Ids, packet ids and
 * timestamps are kept as numbers where they parse; otherwise the original text goes into
 * exceptions_, keyed by record index, and a flag in the record says so. Accessors look for such a
 * text first and format the number if there is none. The remaining texts live in two pools. A
 * separate flag tracks whether packet numbers ascend, which the binary search in packet_range()
 * depends on.
 */
#include "usb/decoded_events.hpp"

#include <algorithm>

#include "base/huge_pages.hpp"
#include "usb/transfer_table.hpp"

namespace korvane {

void DecodedEventList::reserve(std::size_t events) {
    reserve_growing(records_, events);
}

void DecodedEventList::shrink_to_fit() {
    shrink_if_slack(records_);
}

// Replacing the whole object resets records, pools, exceptions and the order flag together, so
// none can be left out of step with the others.
void DecodedEventList::clear() {
    *this = DecodedEventList{};
}

void DecodedEventList::push_back(const DecodedEvent& e) {
    Record r;
    EventTexts texts;
    // An id that does not parse as prefix plus number is kept verbatim and flagged, so id()
    // returns it unchanged. Timestamp and packet id below follow the same pattern.
    if (const auto n = numbered_text_number(e.id, kEventIdPrefix)) {
        r.id_number = *n;
    } else {
        texts.id = e.id;
        r.exceptions |= kIdText;
    }
    if (const auto us = parse_time_text(e.timestamp)) {
        r.time_us = *us;
    } else {
        texts.timestamp = e.timestamp;
        r.exceptions |= kTimeText;
    }
    if (const auto n = numbered_text_number(e.packet_id, kRowIdPrefix)) {
        r.packet_number = *n;
    } else {
        texts.packet_id = e.packet_id;
        r.exceptions |= kPacketText;
    }
    // Summaries and details share one pool, while device, decoder and event names share another.
    // append() has to make the same split.
    r.summary = texts_.add_shared(e.summary);
    r.detail = texts_.add_shared(e.detail);
    r.device = names_.add_shared(e.device_key);
    r.decoder = names_.add_shared(e.decoder);
    r.event = names_.add_shared(e.event);
    r.severity = e.severity;
    if (r.exceptions != 0) {
        // The key is the index this record is about to get, so this must run before the push_back
        // below.
        exceptions_.emplace(static_cast<std::uint32_t>(records_.size()), std::move(texts));
    }
    // Compares against the last stored record, so it also has to run before the new one is added.
    note_packet_order(r);
    records_.push_back(r);
}

// Equal neighbours are allowed: 3, 3, 5 keeps the flag, while 5, 4 drops it. A packet id kept as
// text drops it too, as that record has no parsed number to order by. Once dropped, further
// additions never restore it.
void DecodedEventList::note_packet_order(const Record& r) {
    if (!numbers_ascend_) return;
    if ((r.exceptions & kPacketText) ||
        (!records_.empty() && r.packet_number < records_.back().packet_number)) {
        numbers_ascend_ = false;
    }
}

// Requires ascending packet numbers. Returns a half-open index range: for the numbers 3, 5, 5, 8,
// asking for 5 gives {1, 3}. Asking for 6 gives the empty range {3, 3}.
std::pair<std::size_t, std::size_t> DecodedEventList::packet_range(std::uint32_t n) const {
    const auto by_number = [](const Record& r, std::uint32_t value) {
        return r.packet_number < value;
    };
    const auto first = std::lower_bound(records_.begin(), records_.end(), n, by_number);
    auto last = first;
    while (last != records_.end() && last->packet_number == n)
        ++last;
    return {static_cast<std::size_t>(first - records_.begin()),
            static_cast<std::size_t>(last - records_.begin())};
}

void DecodedEventList::append(const DecodedEventList& other) {
    if (other.empty()) return;
    reserve(other.size());
    for (std::size_t i = 0; i < other.size(); ++i) {
        // The copied record still refers to the pools of the other list, so all five texts are
        // added to this list's pools. Numbers, severity and flags carry over as they are.
        Record r = other.records_[i];
        r.summary = texts_.add_shared(other.summary(i));
        r.detail = texts_.add_shared(other.detail(i));
        r.device = names_.add_shared(other.device_key(i));
        r.decoder = names_.add_shared(other.decoder(i));
        r.event = names_.add_shared(other.event_name(i));
        if (const EventTexts* t = other.texts_of(i)) {
            // Exception texts are filed under the index in this list, not under i, which is the
            // index in the other.
            exceptions_.emplace(static_cast<std::uint32_t>(records_.size()), *t);
        }
        note_packet_order(r);
        records_.push_back(r);
    }
}

const DecodedEventList::EventTexts* DecodedEventList::texts_of(std::size_t i) const {
    // The flag test spares ordinary records the map lookup.
    if (records_[i].exceptions == 0) return nullptr;
    const auto it = exceptions_.find(static_cast<std::uint32_t>(i));
    return it == exceptions_.end() ? nullptr : &it->second;
}

std::string DecodedEventList::id(std::size_t i) const {
    if (const EventTexts* t = texts_of(i); t && t->id) return *t->id;
    return numbered_text(kEventIdPrefix, records_[i].id_number);
}

std::string DecodedEventList::timestamp(std::size_t i) const {
    if (const EventTexts* t = texts_of(i); t && t->timestamp) return *t->timestamp;
    return time_text(records_[i].time_us);
}

std::string DecodedEventList::packet_id(std::size_t i) const {
    if (const EventTexts* t = texts_of(i); t && t->packet_id) return *t->packet_id;
    return numbered_text(kRowIdPrefix, records_[i].packet_number);
}

std::optional<std::uint32_t> DecodedEventList::packet_number(std::size_t i) const {
    if (records_[i].exceptions & kPacketText) return std::nullopt;
    return records_[i].packet_number;
}

// Avoids building a text for the usual record by parsing the requested id instead. An id that does
// not parse gives an empty optional, which never equals a number.
bool DecodedEventList::packet_id_equals(std::size_t i, std::string_view packet_id) const {
    if (const EventTexts* t = texts_of(i); t && t->packet_id) return *t->packet_id == packet_id;
    return numbered_text_number(packet_id, kRowIdPrefix) == records_[i].packet_number;
}

DecodedEvent DecodedEventList::at(std::size_t i) const {
    DecodedEvent e;
    e.id = id(i);
    e.timestamp = timestamp(i);
    e.packet_id = packet_id(i);
    e.device_key = std::string(device_key(i));
    e.decoder = std::string(decoder(i));
    e.event = std::string(event_name(i));
    e.summary = std::string(summary(i));
    e.detail = std::string(detail(i));
    e.severity = severity(i);
    return e;
}

std::uint64_t DecodedEventList::memory_bytes() const {
    // An estimate: each exception counts as a flat 160 bytes, whatever the length of its texts.
    return records_.capacity() * sizeof(Record) + texts_.memory_bytes() + names_.memory_bytes() +
           exceptions_.size() * 160;
}

bool operator==(const DecodedEventList& a, const DecodedEventList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Compares the rebuilt events, not the records, because a record's text references are
        // only meaningful together with its own list's pools.
        if (a.at(i) != b.at(i)) return false;
    }
    return true;
}

}  // namespace korvane
