// The kit's catalog as data: every kit key the window's screens ask for exists, every
// Chinese row is filled with the placeholders of its English row, and a few texts as shown.
#include <gtest/gtest.h>

#include <set>

#include "base/utf8.hpp"
#include "quarn/i18n/catalog.hpp"
#include "quarn/i18n/language.hpp"

namespace quarn {
namespace {

// The kit keys the window's screens look up.
constexpr std::string_view kWindowKitKeys[] = {
    "about.notices", "about.title",     "menu.file",       "menu.help",      "settings.open",
    "window.close",  "window.maximize", "window.minimize", "window.restore",
};

std::set<std::string_view> placeholder_names(std::string_view text) {
    std::set<std::string_view> out;
    for (const TemplateSegment& s : parse_template(text))
        if (const auto* p = std::get_if<TemplatePlaceholder>(&s)) out.insert(p->name);
    return out;
}

bool has_row(const Catalog& c, std::string_view key) {
    for (const CatalogRow& r : c.default_rows)
        if (r.key == key) return true;
    return false;
}

TEST(KitCatalog, HasEveryKeyTheWindowAsksFor) {
    const Catalog kit = kit_catalog(kEnglish);
    for (std::string_view key : kWindowKitKeys)
        EXPECT_TRUE(has_row(kit, key)) << key;
}

// Every table holds the English keys in their order; the Chinese tables translate every row
// with the same placeholder names; every text is valid UTF-8 without edge blanks.
TEST(KitCatalog, TablesMatchTheEnglishRows) {
    for (const Catalog& c : {kit_catalog(kEnglish)}) {
        std::set<std::string_view> keys;
        for (const CatalogRow& r : c.default_rows) {
            EXPECT_TRUE(keys.insert(r.key).second) << "twice: " << r.key;
            ASSERT_TRUE(r.text && !r.text->empty()) << r.key;
        }
        for (const LanguageTable& t : c.tables) {
            ASSERT_EQ(t.rows.size(), c.default_rows.size());
            for (size_t i = 0; i < t.rows.size(); ++i) {
                const CatalogRow& en = c.default_rows[i];
                const CatalogRow& row = t.rows[i];
                ASSERT_EQ(row.key, en.key);
                if (t.code == kSimplifiedChinese) {
                    ASSERT_TRUE(row.text && !row.text->empty()) << en.key;
                }
                if (!row.text) continue;
                EXPECT_EQ(placeholder_names(*row.text), placeholder_names(*en.text))
                    << en.key << " in " << language_tag(t.code);
                EXPECT_TRUE(korvane::utf8::is_valid(*row.text)) << en.key;
                EXPECT_NE(row.text->front(), ' ') << en.key;
                EXPECT_NE(row.text->back(), ' ') << en.key;
            }
        }
    }
}

TEST(KitCatalog, Shapes) {
    const Catalog kit = kit_catalog(kEnglish);
    EXPECT_EQ(kit.default_rows.size(), 121u);
    ASSERT_EQ(kit.tables.size(), 9u);
    for (size_t i = 0; i < kit.tables.size(); ++i)
        EXPECT_EQ(kit.tables[i].code, i + 1);
}

TEST(KitCatalog, FormattedTexts) {
    EXPECT_EQ(format_text(kit_catalog(kSimplifiedChinese), "about.title", {{"product", "Korvane"}}),
              "关于 Korvane");
}

}  // namespace
}  // namespace quarn
