// The kit's fonts: Inter at three weights (body 400, buttons 500, headings 600) over the
// toolkit's DejaVu faces, with Noto Sans CJK SC as the last fallback of every family.
//
// Family order after install_fonts:
//   proportional    quarn-inter-regular, DejaVuSans, quarn-cjk
//   monospace       DejaVuSansMono, quarn-cjk
//   quarn-emphasis  quarn-inter-emphasis, quarn-ui-fallback-DejaVuSans, quarn-cjk
//   quarn-button    quarn-inter-button, quarn-ui-fallback-DejaVuSans, quarn-cjk
//
// Invariants:
//   (1) Font bytes are static and borrowed, never copied.
//   (2) Each family is baked at the sizes the kit draws it at (kit_font_sizes), for every
//       character of the kit catalog and of the catalogs given to register_catalog_glyphs;
//       other characters come with the atlas rebuild that a layout missing them schedules.
// UI thread; install_fonts runs once, before the first pass.
#pragma once

#include <span>

#include "quarn/i18n/catalog.hpp"
#include "quarn/style.hpp"
#include "quarn/text.hpp"

namespace quarn {

class Context;
class Ui;

// ---- families -------------------------------------------------------------------------------

FontFamily emphasis_family();  // "quarn-emphasis": headings
FontFamily button_family();    // "quarn-button": button labels

// The sizes (points) the kit draws `family` at; empty for a family the kit does not use.
std::span<const float> kit_font_sizes(const FontFamily& family);

// ---- installation ---------------------------------------------------------------------------

// Registers the Inter faces, the fallback copies of the toolkit's proportional fonts and the
// CJK face, gives the Button and Heading text styles their kit families, and sets the bake
// sizes and the kit catalog's characters of every family.
void install_fonts(Context& ctx);
// Bakes every text of `catalog` (all its tables) into every family as well: a program's own
// catalog, after install_fonts.
void register_catalog_glyphs(Context& ctx, const Catalog& catalog);
// Inter at `weight` (coordinates wght = weight, opsz = 14); the static instance nearest to the
// weight (400, 500 or 600) stands for the variable face.
FontData make_font_data(float weight);
// Button -> quarn-button and Heading -> quarn-emphasis, sizes kept; absent entries stay absent.
void assign_text_style_families(Style& style);
// Registers "quarn-cjk" as the last fallback of all four families.
void install_cjk_fallback(Context& ctx);

// ---- use --------------------------------------------------------------------------------------

// A font of `size` in the family of the override font, else of the Heading text style, else
// of the Body text style, else the proportional family. For titles drawn with the painter.
FontId heading_font(float size, const Ui& ui);
FontId heading_font(float size, const Style& style);

}  // namespace quarn
