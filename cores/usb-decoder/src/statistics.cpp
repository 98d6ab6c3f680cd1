/*
 * Adds up USB transfer records into counts by type, errors, bytes, the busiest endpoints and a
 * throughput. TransferStatisticsPass takes UsbTransfer records one by one, while the last function
 * walks a TransferTable of compact rows. Both need the ids of completions gathered before
 * submissions are counted, since a submission with a completion adds no bytes of its own. UrbIdSet
 * holds such ids by text and UrbNumberSet by number. Both routes end in finish_statistics, which
 * ranks the endpoints and works out the rate.
 */
#include "usb/statistics.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "usb/diagnostics.hpp"
#include "usb/helpers.hpp"

namespace korvane {
namespace detail {
namespace {

constexpr std::size_t kMinSlots = 16;

// Slots for `ids` ids at a load of at most two thirds.
std::size_t slots_for(std::size_t ids) {
    // The count need not be a power of two, since home() scales the hash to it. 100 ids get 151
    // slots and go in without a grow().
    return std::max(kMinSlots, ids + ids / 2 + 1);
}

std::uint64_t hash_of(std::string_view id) {
    return std::hash<std::string_view>{}(id);
}

}  // namespace

// The counts by type, the busiest endpoints of `endpoints` (a map in ascending
// label order, the order ties keep) and the throughput over [start, end].
template <typename Endpoints>
TransferStatistics finish_statistics(TransferStatistics stats,
                                     std::span<const std::uint64_t> per_type, Endpoints& endpoints,
                                     std::string_view start, std::optional<std::string_view> end) {
    for (std::size_t i = 0; i < per_type.size(); ++i) {
        if (per_type[i] == 0) continue;
        stats.transfer_types.emplace(
            ascii_lowercase(transfer_type_title(static_cast<TransferType>(i))), per_type[i]);
    }

    std::vector<EndpointStat> ranked;
    ranked.reserve(endpoints.size());
    // The entries are moved out, so the caller's map is spent afterwards. Until here the label
    // exists only as the map key.
    for (auto& [label, entry] : endpoints) {
        entry.endpoint = std::string(label);
        ranked.push_back(std::move(entry));
    }
    // Two endpoints equal in bytes and packets stay in label order because the sort is stable. The
    // cut below has to follow the sort.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const EndpointStat& a, const EndpointStat& b) {
                         if (a.bytes != b.bytes) return a.bytes > b.bytes;
                         return a.packets > b.packets;
                     });
    if (ranked.size() > kTopEndpointCount) ranked.resize(kTopEndpointCount);
    stats.top_endpoints = std::move(ranked);

    // There is no span for an unreadable start, and a missing `end` means the current time.
    // Without a span, or with one of 0 ms, the rate is left as it was, which also avoids a
    // division by zero. 1000 bytes in 500 ms give 8000 / 0.5 = 16000 bits per second.
    const std::optional<std::uint64_t> span = timestamp_span_ms(start, end);
    if (span && *span != 0) {
        stats.throughput_bps =
            static_cast<double>(stats.total_bytes) * 8.0 / (static_cast<double>(*span) / 1000.0);
    }
    return stats;
}

// ---- UrbIdSet -----------------------------------------------------------------

UrbIdSet::UrbIdSet(std::size_t expected) : slots_(slots_for(expected)) {}

// A hash of 2^63 with 24 slots gives 12. The result stays below the slot count because the hash is
// below 2^64.
std::size_t UrbIdSet::home(std::uint64_t hash) const {
    // The high bits of hash * slot count: an even spread over any slot count.
    return static_cast<std::size_t>((static_cast<unsigned __int128>(hash) * slots_.size()) >> 64);
}

// Returns the slot holding `id`, or the free slot where it would go; callers tell them apart by
// `data`. The loop ends only because insert() keeps at least a third of the slots free.
std::size_t UrbIdSet::probe(std::string_view id, std::uint64_t hash) const {
    const auto tag = static_cast<std::uint32_t>(hash);
    for (std::size_t i = home(hash);; i = i + 1 == slots_.size() ? 0 : i + 1) {
        const Slot& slot = slots_[i];
        if (slot.data == nullptr) return i;
        if (slot.tag == tag && slot.size == id.size() &&
            std::memcmp(slot.data, id.data(), id.size()) == 0) {
            return i;
        }
    }
}

// A slot points at the caller's text without copying it, so that text must outlive the set. Ids
// too long for the 32-bit size field go to a list that is searched in order.
void UrbIdSet::insert(std::string_view id) {
    if (id.size() > std::numeric_limits<std::uint32_t>::max()) {
        if (!contains(id)) long_ids_.push_back(id);
        return;
    }
    // Growing replaces the slots, so it has to come before a slot reference is taken. With 16
    // slots ten ids fit; the eleventh gives 11 * 3 = 33 > 32 and doubles the table.
    if ((used_ + 1) * 3 > slots_.size() * 2) grow();
    const std::uint64_t hash = hash_of(id);
    Slot& slot = slots_[probe(id, hash)];
    if (slot.data == nullptr) {
        slot = Slot{id.data(), static_cast<std::uint32_t>(id.size()),
                    static_cast<std::uint32_t>(hash)};
        ++used_;
    }
}

bool UrbIdSet::contains(std::string_view id) const {
    if (id.size() > std::numeric_limits<std::uint32_t>::max()) {
        return std::find(long_ids_.begin(), long_ids_.end(), id) != long_ids_.end();
    }
    return slots_[probe(id, hash_of(id))].data != nullptr;
}

void UrbIdSet::prefetch(std::string_view id) const {
    if (id.size() <= std::numeric_limits<std::uint32_t>::max()) {
        __builtin_prefetch(&slots_[home(hash_of(id))]);
    }
}

// A slot keeps 32 bits of the hash, too few for home(), so ids are hashed again by insert(), which
// also rebuilds used_. The doubled table is at most a third full, so insert() does not call back
// into grow().
void UrbIdSet::grow() {
    const std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    used_ = 0;
    for (const Slot& slot : old) {
        if (slot.data != nullptr) insert(std::string_view(slot.data, slot.size));
    }
}

// ---- TransferStatisticsPass ---------------------------------------------------

// Half the records are completions in a capture of paired URBs.
TransferStatisticsPass::TransferStatisticsPass(std::size_t record_count)
    : completed_(record_count / 2 + 1) {}

// Has to run over the whole capture before the first count(), as a completion noted later cannot
// take back bytes already added.
void TransferStatisticsPass::note_completion(const UsbTransfer& t) {
    if (is_completion_event(t) && !t.urb_id.empty()) completed_.insert(t.urb_id);
}

void TransferStatisticsPass::look_ahead(const UsbTransfer& t) const {
    if (!t.urb_id.empty()) completed_.prefetch(t.urb_id);
}

void TransferStatisticsPass::count(const UsbTransfer& t) {
    const auto type_index = static_cast<std::size_t>(t.transfer_type);
    ++per_type_[type_index < kTypeCount ? type_index : kTypeCount - 1];
    if (is_failed_completion(t)) ++stats_.error_count;
    // A submission and its completion describe one transfer. Two paired records of 512 bytes add
    // 512 bytes, not 1024, but two packets. A submission without a noted completion counts its own
    // bytes.
    const bool counted_on_completion =
        t.event_type == kEventSubmission && !t.urb_id.empty() && completed_.contains(t.urb_id);
    const std::uint64_t bytes =
        counted_on_completion ? 0 : std::max(t.actual_length, t.captured_length);
    stats_.total_bytes += bytes;
    ++stats_.total_packets;
    // Records of one endpoint usually come in runs: the previous entry is tried first.
    if (last_entry_ == nullptr || last_label_ != t.endpoint_label) {
        // The pointer is kept across calls, which needs a map whose entries stay in place when
        // others are added.
        last_entry_ = &endpoints_[t.endpoint_label];
        last_label_ = t.endpoint_label;
    }
    ++last_entry_->packets;
    last_entry_->bytes += bytes;
}

// Moves the totals and endpoint entries out, so call it once, after the last count().
TransferStatistics TransferStatisticsPass::finish(std::string_view start,
                                                  std::optional<std::string_view> end) {
    return finish_statistics(std::move(stats_), per_type_, endpoints_, start, end);
}

}  // namespace detail

TransferStatistics compute_transfer_statistics(std::span<const UsbTransfer> transfers,
                                               std::string_view start,
                                               std::optional<std::string_view> end) {
    return compute_transfer_statistics(transfers, std::identity{}, start, end);
}

}  // namespace korvane

// ---- over a table of rows ---------------------------------------------------------

namespace korvane {
namespace {

// The URB ids of completions by number: open addressing, one 8-byte slot each.
class UrbNumberSet {
  public:
    // A power of two lets probe() wrap with a mask: 100 expected ids ask for 200 slots and get
    // 256.
    explicit UrbNumberSet(std::size_t expected)
        : slots_(std::bit_ceil(std::max<std::size_t>(16, expected * 2)), kFree) {}

    void insert(std::uint64_t id) {
        // The all-ones value marks a free slot, so an id with that value is recorded in a flag
        // instead.
        if (id == kFree) {
            has_free_value_ = true;
            return;
        }
        // Half the slots stay free, which ends the loop in probe(). Of 16 slots eight are used
        // before a ninth id doubles the table.
        if ((used_ + 1) * 2 > slots_.size()) grow();
        std::uint64_t& slot = slots_[probe(id)];
        if (slot == kFree) {
            slot = id;
            ++used_;
        }
    }
    bool contains(std::uint64_t id) const {
        if (id == kFree) return has_free_value_;
        return slots_[probe(id)] == id;
    }

  private:
    static constexpr std::uint64_t kFree = ~std::uint64_t{0};
    std::size_t probe(std::uint64_t id) const {
        const std::size_t mask = slots_.size() - 1;
        std::uint64_t h = id * 0x9E3779B97F4A7C15ull;
        for (std::size_t i = static_cast<std::size_t>(h >> 32) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == kFree || slots_[i] == id) return i;
        }
    }
    void grow() {
        std::vector<std::uint64_t> old(slots_.size() * 2, kFree);
        old.swap(slots_);
        used_ = 0;
        for (const std::uint64_t id : old) {
            if (id != kFree) insert(id);
        }
    }

    std::vector<std::uint64_t> slots_;
    std::size_t used_ = 0;
    bool has_free_value_ = false;
};

}  // namespace

TransferStatistics compute_transfer_statistics(const TransferTable& rows, std::string_view start,
                                               std::optional<std::string_view> end) {
    // Pass 1: the URB ids of completions, by number and (ids in no number's form) by text.
    UrbNumberSet completed(rows.size() / 2 + 1);
    std::unordered_set<std::string> completed_texts;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TransferRow& row = rows[i];
        if (!row.is_completion()) continue;
        // An id has a number unless its text is kept aside, so pass 2 searches the same set that
        // pass 1 filled for that kind of id.
        if (const auto number = rows.urb_number(i)) {
            completed.insert(*number);
        } else if (std::string text = rows.urb_id(i); !text.empty()) {
            // Empty ids are left out, so a submission without an id matches no completion and
            // keeps its bytes.
            completed_texts.insert(std::move(text));
        }
    }

    // Pass 2: counts by type, by endpoint label (canonical labels by endpoint
    // and direction, others by text) and bytes.
    constexpr std::size_t kTypeCount = static_cast<std::size_t>(TransferType::Unknown) + 1;
    std::array<std::uint64_t, kTypeCount> per_type{};
    // Plain counts by endpoint and direction: one zeroed block, no label text
    // made or freed for the codes no record uses.
    struct CodeCount {
        std::uint64_t packets = 0;
        std::uint64_t bytes = 0;
    };
    // The direction must be below 4 for the index to be unique. Endpoint 0x81 with direction 1
    // lands at 129 * 4 + 1 = 517, which the last loop splits back into 129 and 1.
    std::vector<CodeCount> by_code(256 * 4);
    std::map<std::string, EndpointStat, std::less<>> by_text;
    TransferStatistics stats;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TransferRow& row = rows[i];
        const auto type_index = static_cast<std::size_t>(row.transfer_type());
        ++per_type[type_index < kTypeCount ? type_index : kTypeCount - 1];
        if (row.is_failed_completion()) ++stats.error_count;
        bool counted_on_completion = false;
        if (row.event_kind() == UrbEventKind::Submission) {
            if (const auto number = rows.urb_number(i)) {
                counted_on_completion = completed.contains(*number);
            } else if (!completed_texts.empty()) {
                counted_on_completion = completed_texts.contains(rows.urb_id(i));
            }
        }
        const std::uint64_t bytes =
            counted_on_completion ? 0 : std::max(rows.actual_length(i), rows.captured_length(i));
        stats.total_bytes += bytes;
        ++stats.total_packets;
        // The flag says that some text is kept aside, not which one, so the label itself is
        // compared.
        if (row.has(TransferRow::kExceptions)) {
            std::string label = rows.endpoint_label(i);
            if (label != format_endpoint_label(row.endpoint, row.direction())) {
                EndpointStat& entry = by_text[label];
                ++entry.packets;
                entry.bytes += bytes;
                continue;
            }
        }
        CodeCount& entry = by_code[static_cast<std::size_t>(row.endpoint) * 4 +
                                   static_cast<std::size_t>(row.direction())];
        ++entry.packets;
        entry.bytes += bytes;
    }

    // Every label met, in ascending label order (the order ties keep), then
    // the busiest first.
    for (std::size_t code = 0; code < by_code.size(); ++code) {
        const CodeCount& entry = by_code[code];
        if (entry.packets == 0) continue;
        std::string label = format_endpoint_label(static_cast<std::uint8_t>(code / 4),
                                                  static_cast<TransferDirection>(code % 4));
        // The entry may exist already, because a row's own text can equal the label of another
        // code. Adding joins the two.
        EndpointStat& merged = by_text[label];
        merged.packets += entry.packets;
        merged.bytes += entry.bytes;
    }
    return detail::finish_statistics(std::move(stats), per_type, by_text, start, end);
}

}  // namespace korvane
