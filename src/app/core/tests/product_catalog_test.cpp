// The product catalog as data: every key the window's screens ask for exists, every Chinese
// row is filled with the placeholders of its English row, a few texts as shown, the language
// it follows, and the fonts baked with all of its characters.
#include <gtest/gtest.h>

#include <set>

#include "app/core/product_catalog.hpp"
#include "base/utf8.hpp"
#include "quarn/components/text_field.hpp"
#include "quarn/context.hpp"
#include "quarn/fonts/fonts.hpp"
#include "quarn/i18n/language.hpp"
#include "quarn/testing/harness.hpp"

namespace korvane {
namespace {

using quarn::Catalog;
using quarn::CatalogRow;
using quarn::LanguageTable;

// The product keys the window's screens look up.
constexpr std::string_view kWindowProductKeys[] = {
    "col.lat",
    "col.len",
    "col.raw_dev",
    "col.raw_event",
    "col.raw_summary",
    "col.raw_type",
    "col.result",
    "col.summary",
    "desc.children_card",
    "desc.col_field",
    "desc.col_value",
    "desc.copy_fields",
    "desc.diag_card",
    "desc.empty",
    "desc.f_bus_addr",
    "desc.f_device_class",
    "desc.f_device_name",
    "desc.f_interface_n",
    "desc.f_manufacturer",
    "desc.f_serial",
    "desc.f_speed",
    "desc.f_vid_pid",
    "desc.findings",
    "desc.firmware_fix",
    "desc.jump_packet",
    "desc.no_fields_desc",
    "desc.no_fields_title",
    "desc.raw_hex_title",
    "desc.spec_card",
    "desc.stat_bus_addr",
    "desc.stat_children",
    "desc.stat_fields",
    "desc.stat_interfaces",
    "desc.stat_packet",
    "desc.stat_speed",
    "desc.stat_vid_pid",
    "desc.stat_wire",
    "desc.tree_title",
    "drop.overlay",
    "filter.all_dirs",
    "filter.all_types",
    "filter.clear",
    "filter.hex_placeholder",
    "filter.invalid_hex_hint",
    "filter.invalid_hex_title",
    "filter.mode_text",
    "filter.search_placeholder",
    "filter.switch_to_text",
    "insp.kv_endpoint",
    "insp.kv_event",
    "insp.kv_length",
    "insp.length_not_known",
    "insp.kv_packet_id",
    "insp.kv_status",
    "insp.kv_turnaround",
    "insp.kv_urb_id",
    "inspector.bookmark",
    "inspector.bookmarked",
    "inspector.bytes_captured",
    "inspector.codegen",
    "inspector.copy_c",
    "inspector.copy_code",
    "inspector.copy_hex",
    "inspector.decoded",
    "inspector.empty",
    "inspector.evidence",
    "inspector.filter_ep",
    "inspector.hex",
    "inspector.metadata",
    "inspector.note_placeholder",
    "inspector.notes",
    "inspector.save_note",
    "inspector.setup",
    "inspector.zero_payload",
    "linux.close",
    "linux.copy_cmds",
    "linux.explain",
    "linux.fix_btn",
    "linux.manual",
    "linux.needed_badge",
    "linux.readable",
    "linux.ready_badge",
    "linux.refresh",
    "linux.title",
    "menu.capture",
    "menu.clear_session",
    "menu.copy_summary",
    "menu.examples",
    "menu.export",
    "menu.export_brief",
    "menu.export_csv",
    "menu.export_html",
    "menu.export_json",
    "menu.export_pcapng",
    "menu.export_pdf",
    "menu.export_txt",
    "menu.find_trace",
    "menu.jump_error",
    "menu.launcher",
    "menu.open_capture",
    "menu.pause_capture",
    "menu.refresh_env",
    "menu.resume_capture",
    "menu.save_session",
    "menu.shortcuts",
    "menu.start_capture",
    "menu.stop_capture",
    "menu.toggle_scope",
    "menu.toggle_sidebar",
    "menu.tools",
    "menu.trigger_config",
    "menu.view",
    "preset.all",
    "preset.bookmarked",
    "preset.cdc",
    "preset.control",
    "preset.errors",
    "preset.hid",
    "preset.msc",
    "preset.uvc",
    "scope.empty",
    "scope.span",
    "scope.title",
    "settings.appearance",
    "settings.capture",
    "settings.language",
    "settings.snap_256k",
    "settings.snap_4k",
    "settings.snap_64k",
    "settings.snaplen",
    "settings.theme",
    "settings.theme_dark",
    "settings.theme_light",
    "settings.theme_system",
    "settings.title",
    "sidebar.active_count",
    "sidebar.adapters",
    "sidebar.all_devices",
    "sidebar.bookmarks",
    "sidebar.devices",
    "sidebar.no_adapters",
    "sidebar.presets",
    "startup.clear_recents",
    "startup.examples_hint",
    "startup.inspect_btn",
    "startup.live_hint",
    "startup.live_title",
    "startup.offline_badge",
    "startup.open_hint",
    "startup.open_title",
    "startup.recents_empty",
    "startup.recents_title",
    "startup.tagline",
    "status.capturing_live",
    "tab.descriptors",
    "tab.trace",
    "table.empty_filtered",
    "table.empty_ready_desc",
    "table.empty_ready_title",
    "tool.clear",
    "tool.errors",
    "tool.paired",
    "tool.pause",
    "tool.raw",
    "tool.record",
    "tool.repair_usbpcap",
    "tool.resume",
    "tool.stop",
    "tool.trigger",
    "trigger.apply",
    "notice.trigger_fired",
    "notice.trigger_fired_title",
    "trigger.bad_endpoint",
    "trigger.bad_hex",
    "trigger.bad_limit",
    "trigger.armed",
    "trigger.ascii",
    "trigger.ascii_ph",
    "trigger.cancel",
    "trigger.enable",
    "trigger.endpoint",
    "trigger.endpoint_ph",
    "trigger.hex",
    "trigger.hex_ph",
    "trigger.limit",
    "trigger.limit_ph",
    "trigger.reset",
    "trigger.section_event",
    "trigger.section_filters",
    "trigger.standby",
    "trigger.status_err",
    "trigger.status_hint",
    "trigger.subtitle",
    "trigger.title",
};

// Collects the names into a set, so their order and repetition don't count: a translation may move
// a placeholder, as "drop.overlay" does with its file name, from the middle in English to the end
// in Chinese. The set holds string views, so what they point at has to outlive it.
std::set<std::string_view> placeholder_names(std::string_view text) {
    std::set<std::string_view> out;
    for (const quarn::TemplateSegment& s : quarn::parse_template(text))
        if (const auto* p = std::get_if<quarn::TemplatePlaceholder>(&s)) out.insert(p->name);
    return out;
}

// Scans default_rows alone, so a key found just in a language table doesn't count as present.
bool has_row(const Catalog& c, std::string_view key) {
    for (const CatalogRow& r : c.default_rows)
        if (r.key == key) return true;
    return false;
}

TEST(ProductCatalog, HasEveryKeyTheWindowAsksFor) {
    const Catalog product = product_catalog(quarn::kEnglish);
    // An expectation rather than an assertion, so one run names all the keys that lack a row
    // instead of stopping at the first.
    for (std::string_view key : kWindowProductKeys)
        EXPECT_TRUE(has_row(product, key)) << key;
    // File and Help are the kit's.
    EXPECT_FALSE(has_row(product, "menu.file"));
    EXPECT_FALSE(has_row(product, "menu.help"));
}

// The Chinese table holds the English keys in their order and translates every row with the
// same placeholder names; every text is valid UTF-8 without edge blanks.
TEST(ProductCatalog, TablesMatchTheEnglishRows) {
    const Catalog c = product_catalog(quarn::kEnglish);
    std::set<std::string_view> keys;
    for (const CatalogRow& r : c.default_rows) {
        // insert reports false when the key is already in the set, which is how a duplicate row is
        // found.
        EXPECT_TRUE(keys.insert(r.key).second) << "twice: " << r.key;
        // Fatal, because the loops below dereference the English text of the row without asking
        // again.
        ASSERT_TRUE(r.text && !r.text->empty()) << r.key;
    }
    for (const LanguageTable& t : c.tables) {
        // The sizes have to agree before the loop, which uses one index for both lists.
        ASSERT_EQ(t.rows.size(), c.default_rows.size());
        for (size_t i = 0; i < t.rows.size(); ++i) {
            const CatalogRow& en = c.default_rows[i];
            const CatalogRow& row = t.rows[i];
            // Rows are paired by position. Once a key is out of step, comparing the texts after it
            // would match unrelated rows, so this stops the test.
            ASSERT_EQ(row.key, en.key);
            // The Simplified Chinese table has to be complete. A table of another language may
            // leave a row without text, and such a row is skipped below before its text is
            // dereferenced.
            if (t.code == quarn::kSimplifiedChinese) {
                ASSERT_TRUE(row.text && !row.text->empty()) << en.key;
            }
            if (!row.text) continue;
            // Compares names and not positions. A name missing or misspelled in a translation
            // makes the sets differ, and the message gives the key and the language.
            EXPECT_EQ(placeholder_names(*row.text), placeholder_names(*en.text))
                << en.key << " in " << quarn::language_tag(t.code);
            EXPECT_TRUE(utf8::is_valid(*row.text)) << en.key;
            // front and back need a non-empty text, which the assertion above has settled for the
            // Chinese rows.
            EXPECT_NE(row.text->front(), ' ') << en.key;
            EXPECT_NE(row.text->back(), ' ') << en.key;
        }
    }
}

TEST(ProductCatalog, Shapes) {
    const Catalog product = product_catalog(quarn::kEnglish);
    // Fatal, since the next line indexes the first table. A further language table changes this
    // count and also the expectations in OnlyChineseIsTranslated.
    ASSERT_EQ(product.tables.size(), 1u);
    EXPECT_EQ(product.tables[0].code, quarn::kSimplifiedChinese);
}

TEST(ProductCatalog, FormattedTexts) {
    // Both catalogs are asked for the same keys, so a difference in the results comes from the
    // language alone.
    const Catalog en = product_catalog(quarn::kEnglish);
    const Catalog zh = product_catalog(quarn::kSimplifiedChinese);
    EXPECT_EQ(format_text(en, "drop.overlay", {{"file", "a.pcap"}}),
              "Drop a.pcap to inspect in Korvane");
    EXPECT_EQ(format_text(zh, "drop.overlay", {{"file", "a.pcap"}}),
              "松开以在 Korvane 中分析 a.pcap");
    // Arguments are given as text and put in as they are: "12" for ms yields "Span: 12 ms", with
    // the unit coming from the row.
    EXPECT_EQ(format_text(en, "scope.span", {{"ms", "12"}}), "Span: 12 ms");
    EXPECT_EQ(format_text(zh, "scope.span", {{"ms", "12"}}), "时间跨度: 12 ms");
    EXPECT_EQ(format_text(zh, "sidebar.active_count", {{"count", "3"}}), "已检测 3 台");
    EXPECT_EQ(lookup_text(en, "status.capturing_live"), "Capturing live USB traffic…");
    EXPECT_EQ(lookup_text(zh, "status.capturing_live"), "正在实时抓包…");
    EXPECT_EQ(lookup_text(zh, "settings.title"), "设置");
    // The Chinese text of this key is in Latin letters too, so a result without ideographs is
    // right here.
    EXPECT_EQ(lookup_text(zh, "filter.all_dirs"), "IN + OUT");
    // A key no screen should ask for shows as itself.
    EXPECT_EQ(lookup_text(zh, "menu.not_there"), "menu.not_there");
}

// Only Simplified Chinese has a table: the other languages show the English rows, while the
// kit's texts follow them.
TEST(ProductCatalog, OnlyChineseIsTranslated) {
    // Traditional Chinese doesn't borrow the Simplified table: it falls back to the English row,
    // as Japanese and kNoLanguage do.
    EXPECT_EQ(lookup_text(product_catalog(quarn::kTraditionalChinese), "menu.capture"), "Capture");
    EXPECT_EQ(lookup_text(product_catalog(quarn::kJapanese), "menu.open_capture"),
              "Open Capture (.kvane / .pcap / .pcapng)…");
    EXPECT_EQ(lookup_text(product_catalog(quarn::kSimplifiedChinese), "menu.capture"), "抓包");
    EXPECT_EQ(lookup_text(product_catalog(quarn::kNoLanguage), "menu.capture"), "Capture");
}

TEST(ProductCatalog, FollowsTheContextsLanguage) {
    // Looking up texts needs no glyphs, so a context without a font atlas is enough.
    quarn::Context ctx(quarn::testing::no_atlas());
    // The language reaches the context in two ways here, through the stored selection and then
    // through set_language. The catalog is built again after each, because an earlier catalog
    // value was made for the earlier language.
    quarn::store_language_selection(ctx, quarn::kTraditionalChinese);
    EXPECT_EQ(lookup_text(product_catalog(ctx), "menu.capture"), "Capture");
    quarn::set_language(ctx, quarn::kSimplifiedChinese);
    EXPECT_EQ(lookup_text(product_catalog(ctx), "menu.tools"), "工具");
}

// install_product_fonts bakes every character of the product catalog (its Chinese table too)
// into every family the kit draws text with, at every kit size.
TEST(ProductFonts, EveryCatalogCharacterHasAGlyphAtEveryKitSize) {
    quarn::testing::Harness harness;
    install_product_fonts(harness.ctx());
    // The fonts are installed first and an empty frame is run after that; the assertion below
    // confirms they are loaded before glyphs are asked for.
    harness.run([](quarn::Ui&) {});
    quarn::Context& ctx = harness.ctx();
    ASSERT_TRUE(ctx.fonts_loaded());
    const Catalog c = product_catalog(quarn::kEnglish);
    // Holds views rather than copies; c is kept alive beside it until the characters are
    // collected.
    std::vector<std::string_view> texts;
    // Dereferenced without a check because a default row has to have a text, which
    // TablesMatchTheEnglishRows asserts. Rows of a language table may have none and are filtered
    // below.
    for (const CatalogRow& r : c.default_rows)
        texts.push_back(*r.text);
    for (const LanguageTable& t : c.tables)
        for (const CatalogRow& r : t.rows)
            if (r.text) texts.push_back(*r.text);
    // A set of code points, so a character shared by many texts is looked up once for a font and
    // size.
    std::set<char32_t> chars;
    for (std::string_view text : texts) {
        // The loop has no step of its own: i moves on by the bytes of the decoded character. In
        // "抓包" both characters take three bytes, so i goes 0, 3, 6.
        for (size_t i = 0; i < text.size();) {
            const auto d = utf8::decode(text, i);
            // Stops at invalid UTF-8, before its code point and length are used.
            ASSERT_TRUE(d.valid) << text;
            if (d.code_point != ' ') chars.insert(d.code_point);
            i += d.length;
        }
    }
    // Keeps the glyph loops from passing on nothing: with few or no characters collected they
    // would find none missing.
    ASSERT_GT(chars.size(), 400u);  // Latin and a few hundred ideographs
    for (const quarn::FontFamily& family :
         {quarn::FontFamily::proportional(), quarn::button_family(), quarn::emphasis_family()}) {
        // The sizes are asked for per family, so a family is checked at the sizes listed for it.
        for (float size : quarn::kit_font_sizes(family)) {
            int missing = 0;
            for (char32_t ch : chars) {
                if (!ctx.font_has_glyph(quarn::FontId{size, family}, ch)) {
                    // Names at most the first five missing characters of a family and size, while
                    // the count goes on. With 300 missing there are five detailed failures and one
                    // that shows the total.
                    if (++missing <= 5)
                        ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(ch)
                                      << " missing at " << size;
                }
            }
            EXPECT_EQ(missing, 0);
        }
    }
}

}  // namespace
}  // namespace korvane
