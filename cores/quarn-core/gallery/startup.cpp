// Start-up and texts of the gallery: the kit's fonts and language as the application object
// installs them (with the sample texts' characters), and a few rows of the kit's catalog and
// of the sample catalog.
#include "startup.hpp"

#include "quarn/fonts/fonts.hpp"
#include "quarn/i18n/catalog.hpp"
#include "quarn/i18n/language.hpp"
#include "sample_catalog.hpp"

namespace quarn::gallery {

namespace {

// The args member only refers to an array that lives as long as the braces it came from, so a Row
// is for use within one call and must not be stored.
struct Row {
    const char* key;
    std::initializer_list<TemplateArg> args;
};

// Keeps the order of the rows and copies key and text into owned strings, so the result outlives
// both the catalog and the rows.
std::vector<ShownText> shown(const Catalog& catalog, std::initializer_list<Row> rows) {
    std::vector<ShownText> out;
    for (const Row& r : rows)
        out.push_back({r.key, format_text(catalog, r.key, r.args)});
    return out;
}

}  // namespace

// English is named explicitly because the other overload would ask the context for its active
// language, which init_language sets up only in the last step.
void start_kit(Context& ctx) {
    install_fonts(ctx);
    register_catalog_glyphs(ctx, sample_catalog(kEnglish));
    init_language(ctx);
}

// A tag that does not parse is ignored and the current language stays; choosing the language
// already active does nothing.
void choose_language(Context& ctx, std::string_view tag) {
    LanguageCode code = parse_language_tag(tag);
    if (code != kNoLanguage && code != active_language(ctx)) set_language(ctx, code);
}

std::string active_language_tag(const Context& ctx) {
    return std::string(language_tag(active_language(ctx)));
}

// The product argument fills in the about title. The screenshot test looks up "menu.file" as
// "kit.menu.file", so that key must stay in the list.
std::vector<ShownText> kit_texts(const Context& ctx) {
    return shown(kit_catalog(ctx), {{"menu.file", {}},
                                    {"menu.help", {}},
                                    {"settings.open", {}},
                                    {"about.title", {{"product", "Korvane"}}},
                                    {"about.notices", {}},
                                    {"window.close", {}},
                                    {"window.maximize", {}},
                                    {"select.prompt", {}},
                                    {"search.clear", {}}});
}

// "action.record" is likewise read by the screenshot test, as "product.action.record". The file
// and ms arguments are fixed samples, which keeps the texts the same from run to run.
std::vector<ShownText> product_texts(const Context& ctx) {
    return shown(sample_catalog(ctx), {{"action.record", {}},
                                       {"action.stop", {}},
                                       {"tab.overview", {}},
                                       {"tab.details", {}},
                                       {"setting.theme_hint", {}},
                                       {"action.open_file", {}},
                                       {"status.working", {}},
                                       {"drop.file", {{"file", "a.pcap"}}},
                                       {"text.duration", {{"ms", "12"}}}});
}

// The context is not used: titles are fixed English words and the sizes depend on the family
// alone.
std::vector<ShownFamily> kit_families(const Context&) {
    auto family = [](std::string title, FontFamily f) {
        // The sizes are copied into a vector that the returned record owns.
        auto sizes = kit_font_sizes(f);
        return ShownFamily{std::move(title), f, std::vector<float>(sizes.begin(), sizes.end())};
    };
    return {family("Proportional", FontFamily::proportional()),
            family("Monospace", FontFamily::monospace()), family("Button", button_family()),
            family("Heading", emphasis_family())};
}

}  // namespace quarn::gallery
