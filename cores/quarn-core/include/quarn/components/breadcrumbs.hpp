// Breadcrumbs: a one-line trail of path segments separated by chevrons, with an optional
// leading icon (the descriptors workspace shows the selected descriptor's path with it). Every
// segment but the last is a button that returns its index when clicked; the last one is the
// current place, drawn in `text` and announced as a disabled label. The trail does not wrap.
// UI thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "quarn/components/icon.hpp"
#include "quarn/ui.hpp"

namespace quarn {

struct BreadcrumbsSpec {
    Id id;                                       // tells this trail from others in the region
    std::span<const std::string_view> segments;  // root first, current last
    IconKind icon = kNoIcon;                     // before the first segment
};

// The index of the segment clicked in this pass, if any.
std::optional<size_t> breadcrumbs(const BreadcrumbsSpec& spec, Ui& ui);

}  // namespace quarn
