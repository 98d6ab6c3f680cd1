// The window's UI language: tag parsing, the two language slots of a UI context, the start-up
// choice and the setter, and the kit's own catalog for the active language.
//
// Slots (ids made from the key text alone):
//   "quarn.language.selection"  persisted UI memory   the tag the user last chose (survives
//                                                     restarts with the saved settings text)
//   "quarn.language.active"     per-run memory        the active LanguageCode (one byte)
//
// Invariants:
//   (1) The persisted slot is written only by store_language_selection (set_language); start-up
//       reads it and never writes it.
//   (2) kNoLanguage is never stored as the active code; an empty active slot reads as English.
// UI thread only (the slots live in the context's memory).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/i18n/catalog.hpp"

namespace quarn {

class Context;

// ---- tags -----------------------------------------------------------------------------------

// Maps a language tag or POSIX locale name ("zh_TW.Big5", "en-GB", "C") to a code, kNoLanguage
// when not recognised. Never fails.
LanguageCode parse_language_tag(std::string_view text);
// The subtags of a tag split at every '-' (empty subtags kept).
std::vector<std::string_view> split_language_tag(std::string_view text);

// ---- slots ----------------------------------------------------------------------------------

// The tag in "quarn.language.selection", absent when nothing was stored.
std::optional<std::string> read_language_selection(const Context& ctx);
// Writes the code's tag into the persisted slot and the code into the active slot; a code
// above 9 is ignored.
void store_language_selection(Context& ctx, LanguageCode code);
// The byte in "quarn.language.active", kNoLanguage when empty.
LanguageCode read_language_slot(const Context& ctx);

// ---- the active language --------------------------------------------------------------------

// read_language_slot with kNoLanguage read as English.
LanguageCode active_language(const Context& ctx);
// The user's choice: stores it (both slots) and asks for a repaint.
void set_language(Context& ctx, LanguageCode code);
// Start-up: the persisted tag when it parses, else the first recognised system UI language,
// else English; stored in the active slot only (invariant 1).
void init_language(Context& ctx);

// ---- the kit's catalog ----------------------------------------------------------------------

// English rows and the nine tables of codes 1 to 9, with the given or the context's active code.
Catalog kit_catalog(LanguageCode active);
Catalog kit_catalog(const Context& ctx);

// The labels of "window.close", "window.minimize", "window.maximize", "window.restore" in the
// kit table of `code` (English for codes 0 and 10 and for rows without a text).
std::array<std::string_view, 4> window_control_labels(LanguageCode code);

}  // namespace quarn
