// The card: a framed panel with an outline, an optional drop shadow (raised cards), an
// optional header row (icon badge, title, subtitle, right-aligned actions) and the caller's
// body. An interactive card fades a hover tint in over 0.1 s, takes keyboard focus, shows the
// pointing hand and returns a clickable response; a selected card keeps its selected colours
// and shows the selection ring.
//
// Invariant: the hover amount follows the previous pass's hovered flag (stored under the card
// id with "hovered"); a change of the flag asks for the next pass, which starts the fade.
// Cards without an id or title in one region share the id made from "card".
//
// Inner padding (horizontal, vertical), compact / comfortable: Small 10,8 / 12,10; Medium
// 14,12 / 16,14; Large 18,16 / 22,18, inside a 1-point outline.
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "quarn/components/icon.hpp"
#include "quarn/theme/theme.hpp"
#include "quarn/ui.hpp"

namespace quarn {

enum class CardSize : uint8_t { Small = 0, Medium = 1, Large = 2 };

struct CardSpec {
    std::optional<float> max_width;   // outer width limit; absent: the available width
    std::optional<float> min_height;  // outer minimum height
    std::optional<Color32> outline;   // an extra inner outline
    std::optional<Id> id;
    std::optional<std::string_view> title;
    std::optional<std::string_view> subtitle;
    bool raised = false;
    bool always_outlined = true;
    bool interactive = false;
    bool selected = false;
    CardSize size = CardSize::Medium;
    IconKind icon = kNoIcon;  // the header's badge (shown only with a header)
    uint8_t corner_radius = 10;
};

using CardContents = std::function<void(Ui&)>;

// (horizontal, vertical) inner padding of a size in a density.
Vec2 card_padding(CardSize size, bool comfortable);

// The header row's inputs.
struct CardHeader {
    std::optional<std::string_view> title;
    std::optional<std::string_view> subtitle;
    IconKind icon = kNoIcon;
    const CardContents* actions = nullptr;  // right-aligned; may be null
};

// A left-to-right row across the available width, one interaction height high, followed by
// 10 points of space: the icon badge, the title (heading family, 13.5) over the subtitle (12,
// text_muted), and the actions in a right-to-left part at the row's end.
void card_header_row(Ui& ui, const Theme& theme, const CardHeader& header);

// Draws the card around `body` (and the header when the card has a title or subtitle or
// `header_actions` is given) and returns the frame's response, or for an interactive card a
// response that senses clicks and keyboard focus.
Response card(Ui& ui, const CardSpec& spec, const CardContents& body,
              const CardContents& header_actions = {});

}  // namespace quarn
