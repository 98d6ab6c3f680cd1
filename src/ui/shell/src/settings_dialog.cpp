// The settings dialog: two cards (appearance: theme and language; capture: snap length) whose
// controls push SetTheme, SetLanguage and SetSnapLength when the user picks another choice.
#include <algorithm>
#include <string>
#include <vector>

#include "domain/workspace.hpp"
#include "quarn/components/divider.hpp"
#include "quarn/components/icon.hpp"
#include "quarn/components/modal.hpp"
#include "quarn/components/segmented_control.hpp"
#include "quarn/components/select.hpp"
#include "quarn/components/settings_row.hpp"
#include "quarn/fonts/fonts.hpp"
#include "ui/shell/help_dialogs.hpp"

namespace korvane::shell {

namespace {

void section_heading(quarn::Ui& ui, std::string_view text, quarn::Color32 colour) {
    ui.label(text, quarn::FontId{11.0f, quarn::emphasis_family()}, colour, false);
}

// Draws a rounded card and calls rows(card, theme) inside it, so the caller supplies only the
// contents. In the dark theme the fill is mixed from surface and background; in the light theme it
// is the surface colour itself.
template <class F>
void settings_card(quarn::Ui& ui, const ViewPass& pass, F&& rows) {
    const quarn::Theme& theme = pass.theme;
    const quarn::Color32 fill =
        theme.dark ? quarn::mix(0.72f, theme.surface, theme.background) : theme.surface;
    const quarn::Color32 stroke = theme.border.linear_multiply(theme.dark ? 0.8f : 0.92f);
    quarn::Frame::none()
        .with_fill(fill)
        .with_stroke(quarn::Stroke(1.0f, stroke))
        .with_corner_radius(quarn::CornerRadius::same(10))
        .with_inner_margin(quarn::Margin{14.0f, 14.0f, 11.0f, 11.0f})
        .show(ui, [&](quarn::Ui& card) {
            // Makes the card take the full width on offer, so the cards line up whatever their
            // rows need.
            card.set_min_width(card.available_width());
            card.set_item_spacing({card.item_spacing().x, 8.0f});
            rows(card, theme);
        });
}

}  // namespace

// The index is used in two ways: it must match the order of the segments in draw_settings_body,
// and the way back casts it to ThemeMode, so it must also equal the enumerator's value. Anything
// but Dark or Light counts as the third choice.
std::size_t theme_choice(ThemeMode theme) {
    if (theme == ThemeMode::Dark) return 0;
    if (theme == ThemeMode::Light) return 1;
    return 2;
}

// An index into kSettingsLanguages, whose second entry has to be the zh-CN one. The match is
// exact: "zh" or "zh-TW" gives 0.
std::size_t language_choice(std::string_view language) {
    return language == "zh-CN" ? 1 : 0;
}

// An index into kSnaplenChoices. A length that is neither 4096 nor 262144, such as 1500, shows as
// the middle choice; the stored value stays as it is until the user picks another.
std::size_t snaplen_choice(std::uint64_t snaplen) {
    if (snaplen == 4096) return 0;
    if (snaplen == 262144) return 2;
    return 1;
}

// The controls work on local copies of the choice, worked out afresh from the workspace's settings
// on each pass. A change only queues an action, so the control keeps the new choice only if that
// action updates the settings.
void draw_settings_body(quarn::Ui& ui, const ViewPass& pass) {
    const quarn::Catalog& catalog = pass.catalog;
    const quarn::Color32 text_muted = pass.theme.text_muted;
    const AppSettings& settings = pass.workspace.settings;
    UiActions& actions = pass.actions;
    auto text = [&](std::string_view key) { return quarn::lookup_text(catalog, key); };
    section_heading(ui, text("settings.appearance"), text_muted);
    ui.add_space(4.0f);
    settings_card(ui, pass, [&](quarn::Ui& card, const quarn::Theme& theme) {
        quarn::settings_row(
            card, theme, quarn::kNoIcon, text("settings.theme"), "", [&](quarn::Ui& row) {
                const std::array<quarn::SegmentItem, 3> items{{{text("settings.theme_dark")},
                                                               {text("settings.theme_light")},
                                                               {text("settings.theme_system")}}};
                std::size_t choice = theme_choice(settings.theme);
                quarn::SegmentedSpec spec;
                spec.id = quarn::Id::make("korvane-theme-seg");
                spec.keep_focus = true;
                // The control writes the picked index back into choice. Going from Dark to Light
                // makes it 1, which is cast to ThemeMode; the min keeps the cast within the three
                // modes.
                if (quarn::segmented_control(spec, row, choice, items).changed)
                    actions.emplace_back(
                        action::SetTheme{static_cast<ThemeMode>(std::min<std::size_t>(choice, 2))});
            });
        quarn::divider(card);
        quarn::settings_row(
            card, theme, quarn::kNoIcon, text("settings.language"), "", [&](quarn::Ui& row) {
                // Sized from the table, so a new language gets its option by itself, but
                // language_choice must also learn its code or it would show as the first entry.
                std::array<quarn::SelectOption, kSettingsLanguages.size()> options;
                for (std::size_t i = 0; i < options.size(); ++i)
                    options[i].label = kSettingsLanguages[i].label;
                std::optional<std::size_t> choice = language_choice(settings.language);
                quarn::SelectSpec spec;
                spec.width = 160.0f;
                spec.id = quarn::Id::make("korvane-lang-sel");
                // The optional is tested before it is read, and the index before it is used on the
                // table. What is sent on is the language code, not the index.
                if (quarn::select(spec, row, choice, options).changed && choice &&
                    *choice < kSettingsLanguages.size())
                    actions.emplace_back(
                        action::SetLanguage{std::string(kSettingsLanguages[*choice].code)});
            });
    });
    ui.add_space(12.0f);
    section_heading(ui, text("settings.capture"), text_muted);
    ui.add_space(4.0f);
    settings_card(ui, pass, [&](quarn::Ui& card, const quarn::Theme& theme) {
        quarn::settings_row(
            card, theme, quarn::kNoIcon, text("settings.snaplen"), "", [&](quarn::Ui& row) {
                // These labels are catalog keys and are translated, while the language labels
                // above are shown as the table has them.
                std::array<quarn::SelectOption, kSnaplenChoices.size()> options;
                for (std::size_t i = 0; i < options.size(); ++i)
                    options[i].label = text(kSnaplenChoices[i].label_key);
                std::optional<std::size_t> choice = snaplen_choice(settings.snaplen);
                quarn::SelectSpec spec;
                spec.width = 160.0f;
                spec.id = quarn::Id::make("korvane-snaplen");
                // The action carries the byte count of the chosen entry, so the order of the table
                // matters only to snaplen_choice.
                if (quarn::select(spec, row, choice, options).changed && choice &&
                    *choice < kSnaplenChoices.size())
                    actions.emplace_back(action::SetSnapLength{kSnaplenChoices[*choice].bytes});
            });
    });
}

void show_settings_dialog(quarn::Ui& ui, const ViewPass& pass) {
    quarn::Context& ctx = ui.ctx();
    const quarn::Catalog& catalog = pass.catalog;
    quarn::ModalSpec spec;
    spec.id = quarn::Id::make("korvane-settings");
    spec.title = quarn::lookup_text(catalog, "settings.title");
    spec.close_label = "Close";
    spec.width = 470.0f;
    const auto result =
        quarn::modal(ctx, spec, [&](quarn::Ui& body) { draw_settings_body(body, pass); });
    // Closing only clears the dialog. Each change was already queued when it was made, so there is
    // nothing to confirm or take back here.
    if (result.closed) pass.draft.dialog = ShellDialog::None;
}

}  // namespace korvane::shell
