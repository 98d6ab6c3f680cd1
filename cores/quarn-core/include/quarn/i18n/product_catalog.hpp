// The application's own texts: English rows and one Simplified Chinese table (code 1). With any
// other language active they show in English while the kit's texts follow the language.
// Static data; any thread.
#pragma once

#include "quarn/i18n/catalog.hpp"

namespace quarn {

class Context;

// The product catalog with the given or the context's active language.
Catalog product_catalog(LanguageCode active);
Catalog product_catalog(const Context& ctx);

}  // namespace quarn
