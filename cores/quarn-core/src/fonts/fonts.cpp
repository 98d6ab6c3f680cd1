// The kit's font faces, families, text-style families and bake sizes.
#include "quarn/fonts/fonts.hpp"

#include <array>

#include "quarn/context.hpp"
#include "quarn/i18n/language.hpp"
#include "quarn/ui.hpp"

namespace quarn {

namespace {

// The sizes the kit's components and the window's screens draw each family at: body text,
// labels, hints and badges in the proportional family; code, hex and facts in monospace;
// button labels by button size; titles and headings through heading_font.
constexpr std::array<float, 12> kProportionalSizes = {9.0f,  9.5f,  10.0f, 10.5f, 11.0f, 11.5f,
                                                      12.0f, 12.5f, 13.0f, 14.0f, 15.0f, 16.0f};
constexpr std::array<float, 7> kMonospaceSizes = {10.0f, 10.5f, 11.0f, 11.5f, 12.0f, 12.5f, 13.0f};
constexpr std::array<float, 4> kButtonSizes = {12.0f, 12.5f, 13.0f, 13.5f};
constexpr std::array<float, 6> kEmphasisSizes = {13.5f, 14.0f, 15.5f, 16.5f, 18.0f, 22.0f};

}  // namespace

// This name joins three places: install_fonts registers faces under it, assign_text_style_families
// gives it to headings, and kit_font_sizes compares against it.
FontFamily emphasis_family() {
    return FontFamily::named("quarn-emphasis");
}

FontFamily button_family() {
    return FontFamily::named("quarn-button");
}

// The span views one of the constant arrays above, so it stays valid for the whole run. A family
// the kit does not know gets an empty span.
std::span<const float> kit_font_sizes(const FontFamily& family) {
    if (family == FontFamily::proportional()) return kProportionalSizes;
    if (family == FontFamily::monospace()) return kMonospaceSizes;
    if (family == button_family()) return kButtonSizes;
    if (family == emphasis_family()) return kEmphasisSizes;
    return {};
}

// Picks one of three embedded faces by weight: 400 takes Regular, 500 Medium and 600 SemiBold,
// with the limits at 450 and 550.
FontData make_font_data(float weight) {
    FontData data;
    // The negated test also catches NaN, which fails every comparison. Written as weight < 450, it
    // would let NaN fall through to SemiBold.
    if (!(weight >= 450.0f))
        data.bytes = embedded_fonts::inter_regular();
    else if (weight < 550.0f)
        data.bytes = embedded_fonts::inter_medium();
    else
        data.bytes = embedded_fonts::inter_semibold();
    // The weight asked for is passed on unrounded: 460 takes the Medium bytes but still sets wght
    // to 460.
    data.coordinates = {{"wght", weight}, {"opsz", 14.0f}};
    return data;
}

// Changes the family of entries that exist and leaves their other fields alone. A style without a
// Button or Heading entry does not gain one.
void assign_text_style_families(Style& style) {
    if (auto it = style.text_styles.find(TextStyle::Button); it != style.text_styles.end())
        it->second.family = button_family();
    if (auto it = style.text_styles.find(TextStyle::Heading); it != style.text_styles.end())
        it->second.family = emphasis_family();
}

void install_cjk_fallback(Context& ctx) {
    ctx.add_font("quarn-cjk", FontData{embedded_fonts::noto_sans_cjk(), 0, {}},
                 {{FontFamily::proportional(), FontPriority::Lowest},
                  {FontFamily::monospace(), FontPriority::Lowest},
                  {button_family(), FontPriority::Lowest},
                  {emphasis_family(), FontPriority::Lowest}});
}

void install_fonts(Context& ctx) {
    ctx.add_font("quarn-inter-regular", make_font_data(400.0f),
                 {{FontFamily::proportional(), FontPriority::Highest}});
    ctx.add_font("quarn-inter-emphasis", make_font_data(600.0f),
                 {{emphasis_family(), FontPriority::Highest}});
    ctx.add_font("quarn-inter-button", make_font_data(500.0f),
                 {{button_family(), FontPriority::Highest}});

    // The button and emphasis families have so far received just one Inter face each. The built-in
    // proportional faces are added behind it, under prefixed names that keep them apart from the
    // built-in entries.
    const FontDefinitions defaults = FontDefinitions::builtin();
    if (auto family = defaults.families.find(FontFamily::proportional());
        family != defaults.families.end()) {
        for (const std::string& name : family->second) {
            auto data = defaults.font_data.find(name);
            // A family may list a name that has no font data; such a name is skipped.
            if (data == defaults.font_data.end()) continue;
            ctx.add_font("quarn-ui-fallback-" + name, data->second,
                         {{button_family(), FontPriority::Lowest},
                          {emphasis_family(), FontPriority::Lowest}});
        }
    }

    // The edit is made on a copy, and set_style then puts the finished style in place.
    auto style = std::make_shared<Style>(*ctx.style());
    assign_text_style_families(*style);
    ctx.set_style(std::move(style));

    install_cjk_fallback(ctx);

    // Invariant 2: every family at its sizes, with the kit catalog's characters.
    FontDefinitions defs = ctx.font_definitions();
    for (const FontFamily& family : {FontFamily::proportional(), FontFamily::monospace(),
                                     button_family(), emphasis_family()}) {
        // assign replaces any sizes already listed for the family, so repeating this step does not
        // pile up duplicates.
        const auto sizes = kit_font_sizes(family);
        defs.bake_sizes[family].assign(sizes.begin(), sizes.end());
    }
    // The definitions were read after the last add_font call, and only their bake sizes have
    // changed since.
    ctx.set_fonts(std::move(defs));
    register_catalog_glyphs(ctx, kit_catalog(kEnglish));
}

// Does not look at catalog.active: the default rows and all language tables are registered,
// whichever language is in use. Rows without text are skipped.
void register_catalog_glyphs(Context& ctx, const Catalog& catalog) {
    for (const CatalogRow& row : catalog.default_rows)
        if (row.text) ctx.register_glyph_text(*row.text);
    for (const LanguageTable& table : catalog.tables)
        for (const CatalogRow& row : table.rows)
            if (row.text) ctx.register_glyph_text(*row.text);
}

// Only the family is taken from the style; the size is the caller's. The override font wins, then
// the Heading style, then Body, and the proportional family remains when none of them is set.
FontId heading_font(float size, const Style& style) {
    FontFamily family = FontFamily::proportional();
    if (style.override_font_id)
        family = style.override_font_id->family;
    else if (auto heading = style.text_style_font(TextStyle::Heading))
        family = heading->family;
    else if (auto body = style.text_style_font(TextStyle::Body))
        family = body->family;
    return FontId{size, std::move(family)};
}

FontId heading_font(float size, const Ui& ui) {
    return heading_font(size, ui.style());
}

}  // namespace quarn
