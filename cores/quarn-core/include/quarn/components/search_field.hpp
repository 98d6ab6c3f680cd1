// The kit's query input: a single-line editor in a kit-painted frame with a magnifier, a clear
// button once text is typed, an optional shortcut-hint chip, and Escape that clears the query
// (undoably) and, on an empty query, lets go of the focus, but never disturbs an input-method
// composition.
//
// Ids (field id F = the region's id with SearchFieldSpec::id): F + "input" the editor,
// F + "ime-composition" the composing flag, F + "edit" the editor region, F + "clear" the
// clear button, F + "lead" the click zone of the magnifier, F + "focus" the focus transition.
//
// Invariants:
//   (1) Escape is taken before the editor runs: while a composition is pending (or an input-
//       method event arrived in this pass) it only keeps the focus; otherwise it clears a
//       non-empty query and keeps the focus, or releases the focus of an empty one.
//   (2) A pointer press or a Tab in the pass counts as the focus leaving: no clearing, and the
//       composing flag is reset.
//   (3) Clearing is an edit of the editor, so undo brings the query back.
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/ui.hpp"

namespace quarn {

struct SearchFieldSpec {
    std::optional<float> width{};  // default 280
    Id id{};
    std::string* text = nullptr;  // the query, edited in place (required)
    std::string_view placeholder{};
    std::string_view clear_label{};           // the clear button's label and tooltip
    std::optional<std::string_view> label{};  // accessible label, else the placeholder
    std::optional<std::string_view> hint{};   // shortcut chip while empty and unfocused
    uint8_t size = 0;                         // 0 density, 1 small, 2 medium, 3 large
};

struct SearchFieldOutput {
    Response response;     // the editor's
    bool cleared = false;  // emptied by the clear button or Escape in this pass
};

SearchFieldOutput search_field(const SearchFieldSpec& spec, Ui& ui);

}  // namespace quarn
