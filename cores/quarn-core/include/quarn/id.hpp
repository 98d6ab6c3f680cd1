// Widget ids of the GUI layer: 64-bit hashes made from a parent id and a salt (a text, a
// number or another id). Ids are stable across passes and frames as long as the same
// parents and salts are used; the 32-bit id ImGui needs is folded from the 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quarn {

class Id {
  public:
    constexpr Id() = default;
    static constexpr Id from_value(uint64_t v) { return Id(v); }
    // The id of a text on its own (no parent).
    static Id make(std::string_view text);

    Id with(std::string_view salt) const;
    Id with(const char* salt) const { return with(std::string_view(salt)); }
    Id with(uint64_t index) const;
    Id with(Id other) const { return with_value(other.value_); }
    template <class A, class B>
    Id with_pair(const A& a, const B& b) const {
        return with(a).with(b);
    }

    constexpr uint64_t value() const { return value_; }
    constexpr bool is_null() const { return value_ == 0; }
    // Never 0, so it can be handed to ImGui as an item id.
    uint32_t imgui_id() const;
    constexpr bool operator==(const Id&) const = default;
    constexpr auto operator<=>(const Id&) const = default;

  private:
    constexpr explicit Id(uint64_t v) : value_(v) {}
    Id with_value(uint64_t v) const;
    uint64_t value_ = 0;
};

struct IdHash {
    size_t operator()(Id id) const { return static_cast<size_t>(id.value()); }
};

}  // namespace quarn
