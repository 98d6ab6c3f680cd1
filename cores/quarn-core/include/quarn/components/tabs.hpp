// The kit's tab strip, in a pill look (a framed track, the selected tab a raised box) or an
// underline look (a hairline under the row, an accent bar under the selected tab). Tabs share
// the strip by their natural widths (shrinking in proportion, labels clipped) or equally in
// full-width mode, show an optional icon and a badge pill, and take Left, Right, Home and End
// once one of them has focus or was clicked in the pass.
//
// Ids: strip T = the region's id with TabsSpec::id; tab i is T + i.
//
// Invariants:
//   (1) `selected` is the caller's; with items it is clamped to the last tab at the start of
//       every call, without marking a change.
//   (2) A badge that does not end 4 points inside its tab is not drawn.
// UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quarn/icons/icons.hpp"
#include "quarn/ui.hpp"

namespace quarn {

struct TabItem {
    std::optional<std::string_view> badge_text{};
    std::string_view label{};
    IconKind icon = static_cast<IconKind>(icon_kind_count);  // none
    bool enabled = true;
};

struct TabsSpec {
    std::span<const TabItem> items{};
    Id id{};
    size_t* selected = nullptr;  // the caller's (required)
    uint8_t size = 0;            // 0 density, 1, 2, 3
    bool pill = true;            // false: the underline look
    bool full_width = false;     // the available width, shared equally
};

Response tabs(const TabsSpec& spec, Ui& ui);

// ---- pieces
// --------------------------------------------------------------------------------------

// A tab's label and badge layouts and its natural width.
struct MeasuredTab {
    GalleyPtr label;
    GalleyPtr badge;  // null without a badge
    float natural_width = 52.0f;
};
std::vector<MeasuredTab> measure_tabs(Context& ctx, std::span<const TabItem> items, float font_size,
                                      float icon_size);
// Left, Right, Home or End (without modifiers, consumed) as the next index in `enabled`
// from the current tab's position (0 when the current tab is not in it).
std::optional<size_t> read_tab_key(Context& ctx, std::span<const size_t> enabled,
                                   std::optional<size_t> current);

}  // namespace quarn
