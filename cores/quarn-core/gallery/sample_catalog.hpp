// The gallery's own sample texts: neutral labels that say what each component shows, so the
// pages show the kit's components with labels in English, Simplified Chinese and Japanese. The
// kit's own texts are in its catalog (kit_catalog). Static data; any thread.
#pragma once

#include "quarn/i18n/catalog.hpp"

namespace quarn {
class Context;
}

namespace quarn::gallery {

// The sample catalog with the given or the context's active language.
Catalog sample_catalog(LanguageCode active);
Catalog sample_catalog(const Context& ctx);

}  // namespace quarn::gallery
