// Tooltips through the runtime's hover text.
#include "quarn/components/tooltip.hpp"

namespace quarn {

Response hover_text(const Response& response, std::string_view text) {
    response.on_hover_text(text);
    return response;
}

}  // namespace quarn
