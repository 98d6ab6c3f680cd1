// The "no icon" value of the kit's optional-icon fields.
#pragma once

#include "quarn/icons/icons.hpp"

namespace quarn {

// Every optional-icon field of a widget description uses 230 for "no icon"; paint_icon draws
// nothing.
inline constexpr IconKind kNoIcon = static_cast<IconKind>(icon_kind_count);

inline constexpr bool has_icon(IconKind kind) {
    return static_cast<int>(kind) < icon_kind_count;
}

}  // namespace quarn
