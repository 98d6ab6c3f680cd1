// The empty state: a centred block with a large tinted icon tile, a title and a description,
// shown where a view has nothing to list (the trace table before a capture, the descriptors
// workspace without a device). In a horizontal parent it keeps its own content width;
// elsewhere it spans the available width and centres its content.
//
//                     normal   compact
//     inner tile        44       36      radius 13 / 10, surface toward the accent
//     outer tile        58       44      radius 17 / 13, the accent at alpha 18 (dark) / 12
//     icon              20       17      accent_strong
//     title            16.5      14      heading family, text
//     margin x / y    18 / 30  18 / 16
// UI thread only.
#pragma once

#include <string_view>

#include "quarn/components/icon.hpp"
#include "quarn/ui.hpp"

namespace quarn {

struct EmptyStateSpec {
    std::string_view title;
    std::string_view description;  // may be empty: no second line
    IconKind icon = kNoIcon;
    bool compact = false;
};

void empty_state(Ui& ui, const EmptyStateSpec& spec);

}  // namespace quarn
