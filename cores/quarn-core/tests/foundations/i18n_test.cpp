// Catalog lookup and templates, language tags, the language slots and the start-up choice
// (run in a child process with its own environment).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "quarn/context.hpp"
#include "quarn/i18n/catalog.hpp"
#include "quarn/i18n/language.hpp"
#include "quarn/i18n/system_languages.hpp"
#include "quarn/testing/harness.hpp"
#include "testsupport/programs.hpp"

namespace quarn {
namespace {

using testing::no_atlas;

// ---- templates ------------------------------------------------------------------------------

TEST(Templates, FillPlaceholdersAndKeepMalformedBracesAsWritten) {
    struct Case {
        std::string_view text;
        std::vector<TemplateArg> args;
        std::string_view want;
    };
    // Doubled braces become one, read from the left: "}}}" is a pair and a single, giving "}}". A
    // name starts with an ASCII letter or underscore and goes on with letters, digits or
    // underscores; other braces stay as written, as do placeholders without an argument. In
    // "{a{count}" the first brace is plain text and the second starts a placeholder, giving "{a3".
    // Inserted values are not scanned again, and of two arguments with the same name the first
    // wins.
    const std::vector<Case> cases = {
        {"{count} results", {{"count", "3"}}, "3 results"},
        {"{count} results", {}, "{count} results"},
        {"{{count}}", {{"count", "3"}}, "{count}"},
        {"a {{ b }} c", {}, "a { b } c"},
        {"a } b", {}, "a } b"},
        {"}}}", {}, "}}"},
        {"{}", {}, "{}"},
        {"{1st} {a-b} { x} {名}",
         {{"1st", "1"}, {"a-b", "2"}, {" x", "3"}},
         "{1st} {a-b} { x} {名}"},
        {"up to {count", {{"count", "3"}}, "up to {count"},
        {"end {", {}, "end {"},
        {"{a{count}", {{"count", "3"}}, "{a3"},
        {"{file}", {{"file", "{count}"}, {"count", "3"}}, "{count}"},
        {"{x}{x}", {{"x", "first"}, {"x", "second"}}, "firstfirst"},
        {"{_a1} and {Zed}", {{"_a1", "u"}, {"Zed", "z"}}, "u and z"},
        {"", {{"x", "1"}}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_template(c.text, c.args), c.want) << c.text;
}

TEST(Templates, ParseGivesTheSegmentsInOrder) {
    // One text that yields all four segment kinds. An escaped brace is a segment of its own, so
    // "{{now}}" splits into a char, a literal and a char.
    const auto segs = parse_template("Drop {file} {{now}} {");
    ASSERT_EQ(segs.size(), 8u);
    EXPECT_EQ(std::get<TemplateLiteral>(segs[0]).text, "Drop ");
    EXPECT_EQ(std::get<TemplatePlaceholder>(segs[1]).name, "file");
    // The raw form keeps the braces, so a placeholder with no argument can be put back as it was
    // written.
    EXPECT_EQ(std::get<TemplatePlaceholder>(segs[1]).raw, "{file}");
    EXPECT_EQ(std::get<TemplateLiteral>(segs[2]).text, " ");
    EXPECT_EQ(std::get<TemplateChar>(segs[3]).c, '{');
    EXPECT_EQ(std::get<TemplateLiteral>(segs[4]).text, "now");
    EXPECT_EQ(std::get<TemplateChar>(segs[5]).c, '}');
    EXPECT_EQ(std::get<TemplateLiteral>(segs[6]).text, " ");
    // An opening brace without a partner is raw text, unlike the TemplateChar that an escaped pair
    // gives.
    EXPECT_EQ(std::get<TemplateRaw>(segs[7]).text, "{");
    EXPECT_EQ(std::get<TemplateRaw>(parse_template("{").front()).text, "{");
}

// ---- lookup ---------------------------------------------------------------------------------

TEST(Lookup, FallsBackToEnglishThenToTheKey) {
    // A row with an empty text counts as untranslated. The English table holds a wrong text on
    // purpose, to show that it is not read while English is active, and German has two tables to
    // show that the first one settles the lookup.
    static constexpr CatalogRow english[] = {{"a.one", "One"}, {"a.two", "Two"}, {"a.bare", {}}};
    static constexpr CatalogRow german[] = {{"a.one", "Eins"}, {"a.two", {}}};
    static constexpr CatalogRow german_later[] = {{"a.two", "Zwei"}};
    static constexpr CatalogRow english_table[] = {{"a.one", "not English"}};
    static constexpr LanguageTable tables[] = {
        {english_table, kEnglish}, {german, kGerman}, {german_later, kGerman}};
    Catalog c{english, tables, kGerman};
    EXPECT_EQ(lookup_text(c, "a.one"), "Eins");
    EXPECT_EQ(lookup_text(c, "a.two"), "Two");  // untranslated; later tables never consulted
    // The key exists but has no text even in the default rows, so the key itself is returned, just
    // as for an unknown key.
    EXPECT_EQ(lookup_text(c, "a.bare"), "a.bare");
    EXPECT_EQ(lookup_text(c, "a.on"), "a.on");  // same prefix, other length
    EXPECT_EQ(lookup_text(c, "missing.key"), "missing.key");
    c.active = kEnglish;  // tables are not scanned
    EXPECT_EQ(lookup_text(c, "a.one"), "One");
    c.active = kFrench;  // no table of that code
    EXPECT_EQ(lookup_text(c, "a.one"), "One");
    EXPECT_EQ(format_text(c, "a.two", {}), "Two");
}

TEST(Lookup, KitFollowsEveryLanguage) {
    EXPECT_EQ(
        format_text(kit_catalog(kTraditionalChinese), "about.title", {{"product", "Korvane"}}),
        "關於 Korvane");
    // Traditional Chinese has no text for this key and falls back to English, not to the
    // Simplified Chinese table, which does have one.
    EXPECT_EQ(lookup_text(kit_catalog(kTraditionalChinese), "menu.file"), "File");
    EXPECT_EQ(lookup_text(kit_catalog(kJapanese), "menu.file"), "ファイル");
    EXPECT_EQ(lookup_text(kit_catalog(kJapanese), "menu.help"), "ヘルプ");
    EXPECT_EQ(lookup_text(kit_catalog(kSimplifiedChinese), "menu.file"), "文件");
    const Catalog de = kit_catalog(kGerman);
    EXPECT_EQ(lookup_text(de, "settings.open"), "Einstellungen…");
    EXPECT_EQ(lookup_text(de, "about.notices"), "Hinweise zu Drittanbietern");
    EXPECT_EQ(format_text(de, "about.title", {{"product", "Korvane"}}), "Über Korvane");
    EXPECT_EQ(lookup_text(de, "search.clear"), "Clear search");
    // No language at all behaves like a language without a table: the default text is used.
    EXPECT_EQ(lookup_text(kit_catalog(kNoLanguage), "search.clear"), "Clear search");
}

TEST(Lookup, WindowControlLabels) {
    using Labels = std::array<std::string_view, 4>;
    // The labels are compared by position: close, minimize, maximize, restore.
    const Labels english = {"Close", "Minimize", "Maximize", "Restore"};
    EXPECT_EQ(window_control_labels(kGerman),
              (Labels{"Schließen", "Minimieren", "Maximieren", "Wiederherstellen"}));
    EXPECT_EQ(window_control_labels(kSimplifiedChinese),
              (Labels{"关闭", "最小化", "最大化", "还原"}));
    // These have no labels of their own and get the English ones. That includes Japanese, although
    // the kit translates its menus, and a code of 200 that is no language; neither may read
    // outside a table.
    for (LanguageCode code : {kEnglish, kJapanese, kRussian, kNoLanguage, LanguageCode{200}})
        EXPECT_EQ(window_control_labels(code), english) << int(code);
}

// ---- tags -----------------------------------------------------------------------------------

TEST(LanguageTags, ParseLocaleNamesAndTags) {
    struct Case {
        std::string_view tag;
        LanguageCode want;
    };
    // Surrounding blanks, Unicode ones included, are trimmed, and an encoding after "." or a
    // modifier after "@" is dropped. Empty subtags, subtags over eight characters and characters
    // that are not alphanumeric reject the whole tag. For Chinese the script decides first: Hant
    // or Hans beats the region, and Latn or Cyrl gives no language. Without a script, TW, HK and
    // MO mean Traditional and the rest Simplified. Up to three extension subtags such as "yue" are
    // skipped to find the region; a fourth ends the search, so TW is not seen.
    const Case cases[] = {
        {"C", kEnglish},
        {"c", kEnglish},
        {"C.UTF-8", kEnglish},
        {"POSIX", kEnglish},
        {"posix", kEnglish},
        {"en_US.UTF-8", kEnglish},
        {"  en-GB \t", kEnglish},
        {"\u3000fr\u00A0", kFrench},
        {"EN", kEnglish},
        {"pt_BR", kPortuguese},
        {"sr@latin", kNoLanguage},
        {"de_DE@euro", kGerman},
        {"eng", kNoLanguage},
        {"zh_TW.Big5", kTraditionalChinese},
        {"zh-Hant", kTraditionalChinese},
        {"zh-Hans-HK", kSimplifiedChinese},
        {"zh-yue-HK", kTraditionalChinese},
        {"zh-Cyrl", kNoLanguage},
        {"zh-Hans-TW", kSimplifiedChinese},
        {"zh-TW", kTraditionalChinese},
        {"zh-HK", kTraditionalChinese},
        {"zh_MO", kTraditionalChinese},
        {"zh-Hant-CN", kTraditionalChinese},
        {"zh-SG", kSimplifiedChinese},
        {"zh-Latn", kNoLanguage},
        {"zh", kSimplifiedChinese},
        {"zh-419", kSimplifiedChinese},
        {"zh-1234", kSimplifiedChinese},
        {"zh-aaa-bbb-ccc-ddd-TW", kSimplifiedChinese},  // at most three extension subtags
        {"en-abcdefghi", kNoLanguage},
        {"de-a!b", kNoLanguage},
        {"", kNoLanguage},
        {"   ", kNoLanguage},
        {"-en", kNoLanguage},
        {"en-", kNoLanguage},
        {"en--US", kNoLanguage},
        {"ja_JP.eucJP", kJapanese},
        {"ko", kKorean},
        {"ru_RU", kRussian},
        {"es-419", kSpanish},
        {"fr_CA", kFrench},
        {"xx", kNoLanguage},
        {"\xFF", kNoLanguage},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_language_tag(c.tag), c.want) << "'" << c.tag << "'";
}

TEST(LanguageTags, EveryCanonicalTagParsesBackToItsCode) {
    // The codes run without gaps from 0 up to kNoLanguage, which ends the range and has no tag. A
    // new language needs a tag that the parser maps back to the same code.
    for (LanguageCode code = 0; code < kNoLanguage; ++code) {
        ASSERT_FALSE(language_tag(code).empty());
        EXPECT_EQ(parse_language_tag(language_tag(code)), code) << language_tag(code);
    }
    EXPECT_EQ(language_tag(kNoLanguage), "");
}

TEST(LanguageTags, SplitKeepsEmptySubtags) {
    using Parts = std::vector<std::string_view>;
    EXPECT_EQ(split_language_tag("zh-Hant-TW"), (Parts{"zh", "Hant", "TW"}));
    // Empty parts stay in the list, so two hyphens at the end give three parts and the caller can
    // tell a malformed tag. An empty tag gives one empty part, not an empty list.
    EXPECT_EQ(split_language_tag("en--"), (Parts{"en", "", ""}));
    EXPECT_EQ(split_language_tag(""), (Parts{""}));
}

// ---- slots ----------------------------------------------------------------------------------

TEST(LanguageSlots, StoreWritesTheTagAndTheCode) {
    Context ctx(no_atlas());
    // Before any choice the slot says no language, while active_language already answers English.
    // Code that must know whether a choice was made has to read the slot.
    EXPECT_EQ(read_language_slot(ctx), kNoLanguage);
    EXPECT_EQ(active_language(ctx), kEnglish);
    EXPECT_FALSE(read_language_selection(ctx));

    // One call sets two things that must agree: the persisted tag and the active code from which
    // kit_catalog takes its language.
    store_language_selection(ctx, kTraditionalChinese);
    EXPECT_EQ(read_language_selection(ctx), "zh-Hant");
    EXPECT_EQ(read_language_slot(ctx), kTraditionalChinese);
    EXPECT_EQ(format_text(kit_catalog(ctx), "about.title", {{"product", "Korvane"}}),
              "關於 Korvane");

    store_language_selection(ctx, 11);  // not a language: nothing changes
    EXPECT_EQ(read_language_selection(ctx), "zh-Hant");

    // Storing a selection asks for no repaint, and neither does the rejected code. set_language
    // stores as well and then asks for one at once, so the new texts appear without input.
    EXPECT_FALSE(ctx.repaint_due_in(0.0));
    set_language(ctx, kSimplifiedChinese);
    EXPECT_TRUE(ctx.repaint_due_in(0.0));
    EXPECT_EQ(read_language_selection(ctx), "zh-CN");
    EXPECT_EQ(lookup_text(kit_catalog(ctx), "menu.file"), "文件");
}

TEST(LanguageSlots, ChoiceReturnsThroughTheSavedSettingsText) {
    for (LanguageCode code : {kGerman, kSimplifiedChinese}) {
        // The saved text outlives the first context and is all that reaches the second one, as it
        // would between two runs of a program.
        std::string saved;
        {
            Context first(no_atlas());
            init_language(first);
            set_language(first, code);
            saved = first.save_settings_text();
        }
        Context next(no_atlas());
        next.load_settings_text(saved);
        EXPECT_EQ(read_language_slot(next), kNoLanguage);  // nothing active before start-up
        // Loading the settings merely brings back the tag. This call turns it into the active
        // language, so it has to come after load_settings_text.
        init_language(next);
        EXPECT_EQ(active_language(next), code);
        EXPECT_EQ(read_language_selection(next), language_tag(code));
        if (code == kSimplifiedChinese) {
            EXPECT_EQ(lookup_text(kit_catalog(next), "menu.help"), "帮助");
        }
    }
}

// ---- start-up choice, in a child process with a chosen environment ----------------------------

// The child: runs init_language on a fresh context (with the persisted selection given in
// QUARN_PROBE_SELECTION) and prints what it chose.
TEST(LanguageProbe, DISABLED_InitLanguage) {
    Context ctx(no_atlas());
    // An unset variable leaves the context without a persisted selection, which differs from one
    // that holds an unusable tag.
    if (const char* sel = std::getenv("QUARN_PROBE_SELECTION"))
        ctx.memory().set_persisted("quarn.language.selection", sel);
    init_language(ctx);
    std::string list;
    for (const std::string& s : system_ui_languages())
        list += s + ",";
    const auto selection = read_language_selection(ctx);
    // probe() below picks this line apart by its " selection=" and " list=" markers, so the two
    // must change together. A dash stands for no persisted selection.
    std::printf("active=%d selection=%s list=%s\n", read_language_slot(ctx),
                selection ? selection->c_str() : "-", list.c_str());
}

struct ProbeResult {
    // Stays at -1 if the child could not be run or its line could not be read. No expected code is
    // negative, so a comparison with it fails.
    int active = -1;
    std::string selection;
    std::string list;
};

// Runs this same test binary again with the given environment, because the start-up choice depends
// on environment variables that should not be changed within the running test process.
ProbeResult probe(const std::vector<std::string>& env) {
    char self[PATH_MAX] = {};
    // readlink does not end the path with a zero and returns its length instead, so the string
    // below is built from that count.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return {};
    // The child test is disabled so that ordinary runs skip it. It therefore takes both the filter
    // and the flag for disabled tests to run it here.
    const auto r = korvane::testing::run_program(
        std::string(self, static_cast<size_t>(n)),
        {"--gtest_filter=LanguageProbe.DISABLED_InitLanguage", "--gtest_also_run_disabled_tests"},
        env);
    ProbeResult out;
    // The test framework prints lines of its own around the probe's, so the line is searched for
    // and not assumed to come first.
    const size_t at = r.output.find("active=");
    if (at == std::string::npos) return out;
    const std::string line = r.output.substr(at, r.output.find('\n', at) - at);
    const size_t sel = line.find(" selection="), list = line.find(" list=");
    if (sel == std::string::npos || list == std::string::npos) return out;
    // The offsets are the marker lengths: 7 for "active=", 11 for " selection=" and 6 for "
    // list=".
    out.active = std::atoi(line.c_str() + 7);
    out.selection = line.substr(sel + 11, list - sel - 11);
    out.list = line.substr(list + 6);
    return out;
}

TEST(InitLanguage, ChoosesFromTheSelectionThenTheEnvironment) {
    struct Case {
        std::vector<std::string> env;
        int want;
    };
    // A usable persisted selection wins over everything; an unusable one such as "garbage" is
    // passed over. Next comes the first known entry in LANGUAGE, then the locale, then English.
    // LANGUAGE is ignored when the locale is C or POSIX, so "fr" with LANG=C gives English. For
    // the locale, LC_ALL and LC_MESSAGES come before LANG, and an empty LC_ALL counts as unset.
    const std::vector<Case> cases = {
        {{"LANGUAGE=fr_CA:en_US"}, kFrench},
        {{"LANGUAGE=xx:fr_FR", "LANG=de_DE.UTF-8"}, kFrench},
        {{"LANGUAGE=xx::yy", "LANG=de_DE.UTF-8"}, kGerman},
        {{"LANG=C", "LANGUAGE=fr"}, kEnglish},
        {{"LC_ALL=POSIX", "LANG=de_DE.UTF-8", "LANGUAGE=fr"}, kEnglish},
        {{"LC_MESSAGES=ko_KR.UTF-8", "LANG=C"}, kKorean},
        {{"LC_ALL=", "LANG=ja_JP.UTF-8"}, kJapanese},
        {{"LANGUAGE=xx:yy"}, kEnglish},
        {{}, kEnglish},
        {{"QUARN_PROBE_SELECTION=zh-Hant", "LANGUAGE=fr"}, kTraditionalChinese},
        {{"QUARN_PROBE_SELECTION=garbage", "LANG=de_DE.UTF-8"}, kGerman},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const auto& e : c.env)
            label += e + " ";
        const ProbeResult r = probe(c.env);
        EXPECT_EQ(r.active, c.want) << label;
        // Start-up never writes the persisted selection.
        const auto sel = std::find_if(c.env.begin(), c.env.end(), [](const std::string& e) {
            return e.starts_with("QUARN_PROBE_SELECTION=");
        });
        // 22 is the length of "QUARN_PROBE_SELECTION=". Even the unusable "garbage" has to come
        // back unchanged, and without a selection the child prints a dash.
        EXPECT_EQ(r.selection, sel == c.env.end() ? "-" : sel->substr(22)) << label;
    }
}

TEST(InitLanguage, SystemLanguagesListLanguageEntriesThenTheLocale) {
    // Empty entries between and after the colons are dropped. A single locale is added at the end:
    // LC_MESSAGES hides LANG, so ja_JP is absent.
    EXPECT_EQ(probe({"LANGUAGE=fr_CA::en_US:", "LC_MESSAGES=de_DE.UTF-8", "LANG=ja_JP"}).list,
              "fr_CA,en_US,de_DE.UTF-8,");
    // Under a C locale the LANGUAGE entries are left out, but the locale's own name is still
    // listed.
    EXPECT_EQ(probe({"LANGUAGE=fr", "LANG=C.UTF-8"}).list, "C.UTF-8,");
    EXPECT_EQ(probe({}).list, "");
}

}  // namespace
}  // namespace quarn
