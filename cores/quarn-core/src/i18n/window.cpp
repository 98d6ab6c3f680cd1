// The language slots of a UI context, the start-up choice and the setter.
#include "quarn/context.hpp"
#include "quarn/i18n/language.hpp"
#include "quarn/i18n/system_languages.hpp"

namespace quarn {

namespace {

// Keeps the chosen language in two places: its tag in persisted memory under this key, and its
// code in a temporary slot that the readers use. init_language must fill the slot at start-up;
// until then active_language answers English.
constexpr std::string_view kSelectionKey = "quarn.language.selection";

Id active_slot_id() {
    return Id::make("quarn.language.active");
}

}  // namespace

std::optional<std::string> read_language_selection(const Context& ctx) {
    return ctx.memory().get_persisted(kSelectionKey);
}

// A code without a tag changes neither place, so the two stay in step.
void store_language_selection(Context& ctx, LanguageCode code) {
    const std::string_view tag = language_tag(code);
    if (tag.empty()) return;
    ctx.memory().set_persisted(kSelectionKey, std::string(tag));
    ctx.memory().insert_temp<LanguageCode>(active_slot_id(), code);
}

LanguageCode read_language_slot(const Context& ctx) {
    return ctx.memory().get_temp<LanguageCode>(active_slot_id()).value_or(kNoLanguage);
}

LanguageCode active_language(const Context& ctx) {
    const LanguageCode code = read_language_slot(ctx);
    return code == kNoLanguage ? kEnglish : code;
}

void set_language(Context& ctx, LanguageCode code) {
    store_language_selection(ctx, code);
    ctx.request_repaint();
}

// The stored tag comes first, then the first system language that parses, then English. Only the
// slot is written, so a language taken from the system is not persisted and is looked up again at
// the next start.
void init_language(Context& ctx) {
    LanguageCode code = kNoLanguage;
    if (const auto stored = read_language_selection(ctx)) code = parse_language_tag(*stored);
    if (code == kNoLanguage) {
        for (const std::string& tag : system_ui_languages()) {
            code = parse_language_tag(tag);
            if (code != kNoLanguage) break;
        }
    }
    if (code == kNoLanguage) code = kEnglish;
    ctx.memory().insert_temp<LanguageCode>(active_slot_id(), code);
}

Catalog kit_catalog(const Context& ctx) {
    return kit_catalog(active_language(ctx));
}

}  // namespace quarn
