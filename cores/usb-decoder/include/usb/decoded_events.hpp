// The decoded events of a session, compact: a 40-byte record per event, the
// decoder and event names and device keys stored once each, the summaries and
// details in one text store (a short text that repeats is stored once). An
// event's id "ev-{n}", packet id "packet-{n}" and time text are kept as numbers
// when they are in the form Korvane formats; any other text is kept as read.
//
// Invariants: (1) at(i) gives back exactly the DecodedEvent that was appended
// at i; (2) events are appended and never changed, only the list cleared.
// One thread at a time; copies (deep) may cross threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/arena.hpp"
#include "usb/records.hpp"

namespace korvane {

inline constexpr std::string_view kEventIdPrefix = "ev-";

class DecodedEventList {
  public:
    // Reads the list an event at a time, each as a whole DecodedEvent value.
    class iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = DecodedEvent;
        using difference_type = std::ptrdiff_t;
        using reference = DecodedEvent;
        using pointer = void;

        iterator() = default;
        iterator(const DecodedEventList* list, std::size_t i) : list_(list), i_(i) {}
        DecodedEvent operator*() const { return list_->at(i_); }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++i_;
            return before;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.i_ == b.i_; }

      private:
        const DecodedEventList* list_ = nullptr;
        std::size_t i_ = 0;
    };

    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    void reserve(std::size_t events);
    void shrink_to_fit();
    void clear();
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, records_.size()}; }

    void push_back(const DecodedEvent& event);
    // Every event of another list, after these.
    void append(const DecodedEventList& other);

    // The whole event at i.
    DecodedEvent at(std::size_t i) const;
    DecodedEvent operator[](std::size_t i) const { return at(i); }
    DecodedEvent front() const { return at(0); }
    DecodedEvent back() const { return at(records_.size() - 1); }

    // Its fields one at a time.
    std::string id(std::size_t i) const;
    std::string timestamp(std::size_t i) const;
    std::string packet_id(std::size_t i) const;
    // n of the packet id "packet-{n}", when that is its form.
    std::optional<std::uint32_t> packet_number(std::size_t i) const;
    bool packet_id_equals(std::size_t i, std::string_view packet_id) const;
    // Whether every packet id is "packet-{n}" and n never falls from one event to the
    // next (events appended in the order of their rows); then the events of packet n are
    // the positions [first, second) packet_range gives.
    bool packet_numbers_ascend() const { return numbers_ascend_; }
    std::pair<std::size_t, std::size_t> packet_range(std::uint32_t n) const;
    std::string_view device_key(std::size_t i) const { return names_.text(records_[i].device); }
    std::string_view decoder(std::size_t i) const { return names_.text(records_[i].decoder); }
    std::string_view event_name(std::size_t i) const { return names_.text(records_[i].event); }
    std::string_view summary(std::size_t i) const { return texts_.text(records_[i].summary); }
    std::string_view detail(std::size_t i) const { return texts_.text(records_[i].detail); }
    Severity severity(std::size_t i) const { return records_[i].severity; }

    std::uint64_t memory_bytes() const;

    friend bool operator==(const DecodedEventList& a, const DecodedEventList& b);

  private:
    struct Record {
        std::int64_t time_us = 0;
        std::uint32_t id_number = 0;
        std::uint32_t packet_number = 0;
        TextStore::Id summary = 0;
        TextStore::Id detail = 0;
        TextStore::Id device = 0;
        TextStore::Id decoder = 0;
        TextStore::Id event = 0;
        Severity severity = Severity::Info;
        std::uint8_t exceptions = 0;  // kIdText | kTimeText | kPacketText
    };
    static_assert(sizeof(Record) == 40);
    static constexpr std::uint8_t kIdText = 1, kTimeText = 2, kPacketText = 4;

    struct EventTexts {
        std::optional<std::string> id, timestamp, packet_id;
    };

    const EventTexts* texts_of(std::size_t i) const;

    std::vector<Record> records_;
    TextStore texts_;  // summaries and details
    TextStore names_;  // device keys, decoder and event names
    std::unordered_map<std::uint32_t, EventTexts> exceptions_;
    bool numbers_ascend_ = true;
    void note_packet_order(const Record& r);
};

}  // namespace korvane
