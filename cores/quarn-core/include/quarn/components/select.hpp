// The kit's drop-down chooser: a closed field showing the chosen option (or a prompt) with a
// chevron, and a popup below it with an optional search box that filters the options (by
// label and detail, trimmed and lower-cased in the Unicode sense), a scrolling option list of
// at most 256 points, and the arrow keys that step the choice while it is open.
//
// Ids (select id S = the region's id with SelectSpec::id): S + "popup" the popup, S + "hover"
// the field's hover transition, S + "search" the search box's id value, (S, "options-scroll")
// the option list's scroll area.
//
// States of the popup (the context's popup memory under S + "popup"):
//
//     closed --click or Enter/Space on the field (empties the query, focuses the search)--> open
//     open --click on the field, click outside, Escape, click on an enabled row,
//            the region becoming disabled--> closed
//     open --ArrowUp/ArrowDown (changes the choice)--> open
//
// Invariants:
//   (1) The choice is the caller's; an index at or beyond the option count counts as none and
//       is never corrected.
//   (2) The popup is at least 140 and at most the screen width − 24 wide, opens below the
//       field and is kept on the screen.
//   (3) Everything inside the popup resolves the theme of the field (a scoped theme).
// UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/i18n/catalog.hpp"
#include "quarn/icons/icons.hpp"
#include "quarn/theme/theme.hpp"
#include "quarn/ui.hpp"

namespace quarn {

struct SelectOption {
    std::optional<std::string_view> detail{};  // second line in the popup; also searched
    std::string_view label{};
    IconKind icon = static_cast<IconKind>(icon_kind_count);  // none
    bool enabled = true;
};

struct SelectSearch {
    std::string* query = nullptr;  // edited in place by the search box
    std::string_view placeholder{};
};

struct SelectSpec {
    std::optional<float> width{};        // default 180
    std::optional<float> popup_width{};  // default the larger of the field width and 220
    Id id{};
    std::optional<std::string_view> placeholder{};  // default the kit text "select.prompt"
    std::optional<SelectSearch> search{};
    std::optional<std::string_view> empty_text{};   // default the kit text "select.empty"
    std::optional<std::string_view> clear_label{};  // default the kit text "search.clear"
    uint8_t size = 0;                               // 0 density, 1 small, 2 medium, 3 large
    IconKind icon = static_cast<IconKind>(icon_kind_count);  // shown when the choice has none
};

// Draws the field (and the popup while open); the response is marked changed in a pass in
// which the choice changed.
Response select(const SelectSpec& spec, Ui& ui, std::optional<size_t>& choice,
                std::span<const SelectOption> options);

// ---- the popup ---------------------------------------------------------------------------------

// What the select hands its popup content.
struct SelectPopupData {
    bool changed = false;  // written back by the content
    Id select_id{};
    const std::optional<SelectSearch>* search = nullptr;
    std::optional<std::string_view> empty_text{};   // resolved by show_select_popup
    std::optional<std::string_view> clear_label{};  // resolved by show_select_popup
    Catalog catalog{};
    std::span<const SelectOption> options;
    std::optional<size_t>* choice = nullptr;
    bool just_opened = false;
    Theme theme{};
    float popup_width = 220.0f;
};

// The popup's content in the popup's region: resolves the empty text and the clear label,
// runs the search box, the filter, the arrow keys and the option list under the select's theme.
void show_select_popup(SelectPopupData& data, Ui& popup);

// ---- filtering and keys ------------------------------------------------------------------------

// One option that passed the filter, with its index in the caller's list.
struct SelectMatch {
    size_t index = 0;
    const SelectOption* option = nullptr;
};

// The query as the filter compares it: Unicode white space trimmed, then lower-cased.
std::string select_search_needle(std::string_view query);
// An empty needle matches everything; otherwise the lower-cased label, or else the
// lower-cased detail, must contain it.
bool matches_search_query(const SelectOption& option, std::string_view needle);
// The options that match, in their order.
std::vector<SelectMatch> filter_select_options(std::span<const SelectOption> options,
                                               std::string_view needle);
// The indices of the enabled matches, in order.
std::vector<size_t> enabled_option_indices(std::span<const SelectMatch> matches);
// ArrowDown or ArrowUp (without modifiers) steps the choice through the enabled matches,
// wrapping; the key is consumed. Returns whether the choice changed. Nothing happens, and no
// key is consumed, without an enabled match.
bool step_select_with_arrows(Context& ctx, std::span<const SelectMatch> matches,
                             std::optional<size_t>& choice);

}  // namespace quarn
