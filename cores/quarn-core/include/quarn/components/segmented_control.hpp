// The kit's one-of-few chooser: a rounded track divided into adjacent segments, the chosen one
// carrying a raised pill that fades in over 0.16 s while the old one fades out. Segments shrink
// in proportion below their natural widths and shorten their labels with "…". Left, Right,
// Home and End move the choice while a segment of the control has keyboard focus.
//
// Ids (control id C = the region's id with SegmentedSpec::id): G = C + "segments"; segment i
// is G + ("seg", i); its pill fade is the transition under segment i + "selection".
//
// Invariants:
//   (1) The choice is the caller's; an index at or beyond the item count matches no segment.
//   (2) Disabled segments (and every segment in a disabled region) take no clicks and are
//       skipped by the keys.
// UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "quarn/icons/icons.hpp"
#include "quarn/ui.hpp"

namespace quarn {

struct SegmentItem {
    std::string_view label{};
    IconKind icon = static_cast<IconKind>(icon_kind_count);  // none
    bool enabled = true;
};

struct SegmentedSpec {
    std::optional<float> width{};  // default the natural width
    Id id{};
    bool keep_focus = true;  // false: a pointer click gives the keyboard focus up
    uint8_t size = 0;        // 0 density, 1 small, 2 medium, 3 large
};

// The union of the control's and every segment's response, marked changed when the choice
// changed in this pass.
Response segmented_control(const SegmentedSpec& spec, Ui& ui, size_t& choice,
                           std::span<const SegmentItem> items);

}  // namespace quarn
