// The key/value row: one labelled value on a single line, the label at the left in
// `text_muted` and the value at the right in `text` (12.5 points, monospace when asked), at
// least 30 points high in comfortable density and 26 in compact, with an optional 1-point
// divider under it. The inspector shows decoded fields with it.
// UI thread only.
#pragma once

#include <string_view>

#include "quarn/ui.hpp"

namespace quarn {

void kv_row(Ui& ui, std::string_view label, std::string_view value, bool monospace, bool divider);

}  // namespace quarn
