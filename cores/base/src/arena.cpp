/*
 * Stores many small byte strings in a few growing heap blocks and hands out spans (block number,
 * offset, size) instead of pointers. ByteArena appends to its last block and opens another when
 * that lacks room; TextStore keeps texts in such an arena and numbers them in order of adding.
 * Spans are positions, so they also hold in a copy of the arena, while views into the bytes end
 * with clear.
 */
#include "base/arena.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

#include "base/huge_pages.hpp"

namespace korvane {

// ---- bytes ----------------------------------------------------------------------

ByteArena::ByteArena(std::size_t block_bytes) : block_bytes_(block_bytes) {}

// Blocks are copied one for one, so a span taken from the other arena reads the same bytes here.
// The copied blocks are full, so the next add opens a new one.
ByteArena::ByteArena(const ByteArena& other) : block_bytes_(other.block_bytes_) {
    blocks_.reserve(other.blocks_.size());
    for (const Block& b : other.blocks_) {
        Block copy;
        copy.capacity = b.used;  // a copy takes no room beyond what it holds
        copy.used = b.used;
        copy.data =
            std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::uint32_t>(b.used, 1));
        if (b.used != 0) std::memcpy(copy.data.get(), b.data.get(), b.used);
        blocks_.push_back(std::move(copy));
    }
}

ByteArena& ByteArena::operator=(const ByteArena& other) {
    // The temporary selects the move assignment and is complete before this arena gives up its
    // blocks, so a failed allocation leaves the contents as they were.
    if (this != &other) *this = ByteArena(other);
    return *this;
}

ByteArena::Block& ByteArena::block_with_room(std::size_t bytes) {
    if (!blocks_.empty()) {
        Block& last = blocks_.back();
        if (last.capacity - last.used >= bytes) return last;
    }
    // Blocks grow from a few KiB to block_bytes_, so that a small arena (a live
    // batch) takes little room and a large one few blocks.
    constexpr std::size_t kFirstBlockBytes = 4096;
    const std::size_t grown =
        blocks_.empty()
            ? kFirstBlockBytes
            : std::min<std::size_t>(std::size_t{blocks_.back().capacity} * 2, block_bytes_);
    // With block_bytes_ at 16384 the blocks take 4096, 8192, 16384, 16384 bytes; an add of 20000
    // gets a block of 20000. A reserved size counts for one block, hence the reset.
    const std::size_t capacity = std::max({bytes, std::min(grown, block_bytes_), reserved_});
    reserved_ = 0;
    assert(capacity <= std::numeric_limits<std::uint32_t>::max());
    Block block;
    block.data = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    block.capacity = static_cast<std::uint32_t>(capacity);
    advise_huge_pages(block.data.get(), capacity);
    blocks_.push_back(std::move(block));
    return blocks_.back();
}

ArenaSpan ByteArena::add(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {};
    assert(bytes.size() <= std::numeric_limits<std::uint32_t>::max());
    Block& block = block_with_room(bytes.size());
    const ArenaSpan span{static_cast<std::uint32_t>(blocks_.size() - 1), block.used,
                         static_cast<std::uint32_t>(bytes.size())};
    std::memcpy(block.data.get() + block.used, bytes.data(), bytes.size());
    block.used += span.size;
    return span;
}

std::span<const std::uint8_t> ByteArena::bytes(ArenaSpan span) const {
    if (span.size == 0) return {};
    assert(span.block < blocks_.size() && span.offset + span.size <= blocks_[span.block].used);
    return {blocks_[span.block].data.get() + span.offset, span.size};
}

// Allocates nothing: the size is kept for the next block that add opens, capped at what a 32-bit
// capacity holds.
void ByteArena::reserve(std::size_t bytes) {
    if (!blocks_.empty()) {
        const Block& last = blocks_.back();
        if (last.capacity - last.used >= bytes) return;
    }
    reserved_ = std::min<std::size_t>(bytes, std::numeric_limits<std::uint32_t>::max());
}

void ByteArena::clear() {
    blocks_.clear();
    reserved_ = 0;
}

std::uint64_t ByteArena::memory_bytes() const {
    std::uint64_t total = 0;
    for (const Block& b : blocks_)
        total += b.capacity;
    return total;
}

std::uint64_t ByteArena::used_bytes() const {
    std::uint64_t total = 0;
    for (const Block& b : blocks_)
        total += b.used;
    return total;
}

// ---- texts ----------------------------------------------------------------------

TextStore::TextStore(const TextStore& other) : bytes_(other.bytes_), spans_(other.spans_) {}

// The copy starts with no shared texts, since the other's keys view the other's bytes; a text
// shared there is stored once more when next shared here.
TextStore& TextStore::operator=(const TextStore& other) {
    if (this != &other) *this = TextStore(other);
    return *this;
}

TextStore::Id TextStore::add(std::string_view text) {
    assert(spans_.size() < std::numeric_limits<Id>::max());
    spans_.push_back(bytes_.add({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
    return static_cast<Id>(spans_.size() - 1);
}

TextStore::Id TextStore::add_shared(std::string_view text) {
    if (text.size() > kMaxSharedBytes) return add(text);
    if (const auto it = shared_.find(text); it != shared_.end()) return it->second;
    const Id id = add(text);
    // The key views the arena's copy, as the caller's text may be gone by the next lookup. Once
    // the map is full, a new text is stored again at each call.
    if (shared_.size() < kMaxShared) shared_.emplace(this->text(id), id);
    return id;
}

void TextStore::clear() {
    shared_.clear();
    spans_.clear();
    bytes_.clear();
}

std::uint64_t TextStore::memory_bytes() const {
    // A node of the shared map: the view, the number, the next pointer and the
    // cached hash, in a 48-byte heap block.
    return bytes_.memory_bytes() + spans_.capacity() * sizeof(ArenaSpan) + shared_.size() * 48 +
           shared_.bucket_count() * sizeof(void*);
}

}  // namespace korvane
