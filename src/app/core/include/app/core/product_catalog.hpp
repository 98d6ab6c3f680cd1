// The application's own texts: English rows and one Simplified Chinese table (code 1). With any
// other language active they show in English while the kit's texts follow the language. The
// kit keeps only its own catalog (quarn::kit_catalog).
// The catalogs are static data, any thread; install_product_fonts on the UI thread, once,
// before the first pass.
#pragma once

#include "quarn/i18n/catalog.hpp"

namespace quarn {
class Context;
}

namespace korvane {

// The product catalog with the given or the context's active language.
quarn::Catalog product_catalog(quarn::LanguageCode active);
quarn::Catalog product_catalog(const quarn::Context& ctx);

// The kit's fonts (quarn::install_fonts), baked with the characters of the product catalog
// as well as the kit's.
void install_product_fonts(quarn::Context& ctx);

}  // namespace korvane
