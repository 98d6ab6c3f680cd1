// The status timeout.
#include "quarn/components/status_bar.hpp"

namespace quarn {

// Reports true once a message has been held for its full time: a new title or text restarts the
// clock, no message clears it, and until expiry a repaint is requested for the time left.
bool status_timeout(StatusTimeout& state, Context& ctx, std::optional<StatusMessage> message) {
    if (!message) {
        state.current.reset();
        return false;
    }
    const double now = ctx.input().time;
    if (!state.current || state.current->title != message->title ||
        state.current->text != message->text)
        state.current = StatusTimeout::Held{std::string(message->title), std::string(message->text),
                                            now + kStatusTimeoutSeconds};
    const double remaining = state.current->expires_at - now;
    // The held entry is kept, so an unchanged message goes on returning true.
    if (remaining <= 0.0) return true;
    ctx.request_repaint_after(remaining);
    return false;
}

}  // namespace quarn
