// Append-only storage for the large lists of a session: the payload bytes and
// the texts of millions of records live in blocks of a few MiB instead of a
// heap block each, and a record keeps where its bytes lie (an ArenaSpan, or a
// TextStore number) instead of owning them.
//
// Invariants: (1) bytes once added never move or change while the store lives
// (until clear()), so a span, and a view of it, stays valid; (2) a piece never
// spans two blocks; (3) copies are deep, and a copy of a TextStore shares no
// text with the original; (4) the memory figure counts the blocks' capacity.
// One thread at a time; a copy may go to another thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvane {

// Where one piece lies in a ByteArena.
struct ArenaSpan {
    std::uint32_t block = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;

    friend bool operator==(const ArenaSpan&, const ArenaSpan&) = default;
};

class ByteArena {
  public:
    // Blocks that double from 4 KiB up to `block_bytes` (a larger piece gets a
    // block of its own size).
    explicit ByteArena(std::size_t block_bytes = kDefaultBlockBytes);
    ByteArena(const ByteArena& other);
    ByteArena& operator=(const ByteArena& other);
    ByteArena(ByteArena&&) noexcept = default;
    ByteArena& operator=(ByteArena&&) noexcept = default;
    ~ByteArena() = default;

    static constexpr std::size_t kDefaultBlockBytes = std::size_t{4} << 20;

    // Copies the bytes in; an empty piece takes no room. Pieces are at most
    // 4 GiB - 1 bytes (the callers' records never hold more).
    ArenaSpan add(std::span<const std::uint8_t> bytes);
    std::span<const std::uint8_t> bytes(ArenaSpan span) const;

    // Makes the next block at least `bytes` large, for a caller that knows
    // what it is about to add (pages that are never written cost nothing).
    void reserve(std::size_t bytes);
    void clear();

    // Bytes held by the blocks, whether used or not.
    std::uint64_t memory_bytes() const;
    // Bytes of the pieces added.
    std::uint64_t used_bytes() const;

  private:
    struct Block {
        std::unique_ptr<std::uint8_t[]> data;
        std::uint32_t used = 0;
        std::uint32_t capacity = 0;
    };
    Block& block_with_room(std::size_t bytes);

    std::vector<Block> blocks_;
    std::size_t block_bytes_;
    std::size_t reserved_ = 0;  // the size of the next block, when larger than block_bytes_
};

// Texts by number, back to back in a ByteArena.
class TextStore {
  public:
    using Id = std::uint32_t;

    TextStore() = default;
    TextStore(const TextStore& other);
    TextStore& operator=(const TextStore& other);
    TextStore(TextStore&&) noexcept = default;
    TextStore& operator=(TextStore&&) noexcept = default;
    ~TextStore() = default;

    // Texts up to this size are stored once however often they are added with
    // add_shared (until kMaxShared of them are known).
    static constexpr std::size_t kMaxSharedBytes = 96;
    static constexpr std::size_t kMaxShared = 1u << 16;

    Id add(std::string_view text);
    // The number of an equal short text added with add_shared before, else add().
    Id add_shared(std::string_view text);
    std::string_view text(Id id) const {
        const ArenaSpan& s = spans_[id];
        const auto b = bytes_.bytes(s);
        return {reinterpret_cast<const char*>(b.data()), b.size()};
    }
    std::size_t size() const { return spans_.size(); }
    void reserve(std::size_t texts) { spans_.reserve(texts); }
    void clear();

    std::uint64_t memory_bytes() const;

  private:
    ByteArena bytes_{std::size_t{1} << 20};
    std::vector<ArenaSpan> spans_;
    // Views into bytes_ (invariant 1 keeps them valid); empty in a copy.
    std::unordered_map<std::string_view, Id> shared_;
};

}  // namespace korvane
