// Tooltips: a text shown beside the pointer while it rests on a widget, after the style's
// tooltip delay (0.45 s in the kit's theme). A widget that is never hovered shows nothing and
// nothing else changes.
// UI thread only.
#pragma once

#include <string_view>

#include "quarn/ui.hpp"

namespace quarn {

// Hands `text` to the runtime's hover tooltip of `response` and returns the response.
Response hover_text(const Response& response, std::string_view text);

}  // namespace quarn
