// The kit's start-up as the application object does it (fonts, then the language), the
// language choice of the gallery, and the kit and product texts and font families that the
// foundations page shows in the active language.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quarn/context.hpp"

namespace quarn::gallery {

// Installs the kit's fonts, with the sample texts' characters, and restores the kit's language.
void start_kit(Context& ctx);
// Makes `tag` ("en", "zh-CN", "ja") the active language (the user's choice, as the settings
// dialog makes it).
void choose_language(Context& ctx, std::string_view tag);
// The canonical tag of the active language.
std::string active_language_tag(const Context& ctx);

struct ShownText {
    std::string key;
    std::string text;
};
// Texts of the kit's catalog and of the gallery's sample catalog (the texts a program's own
// catalog gives a window) in the active language.
std::vector<ShownText> kit_texts(const Context& ctx);
std::vector<ShownText> product_texts(const Context& ctx);

struct ShownFamily {
    std::string title;
    FontFamily family;
    std::vector<float> sizes;  // the sizes the kit draws the family at
};
std::vector<ShownFamily> kit_families(const Context& ctx);

}  // namespace quarn::gallery
