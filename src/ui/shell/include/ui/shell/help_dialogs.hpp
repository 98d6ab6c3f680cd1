// The dialogs of the Tools and Help menus and the Linux capture access dialog: settings
// (theme, language, snap length, each applied at once through its action), keyboard
// shortcuts, about, notices, and the usbmon access state with its repair request.
//
// Invariants: (1) contents only append actions or set the host's outcome slots; the host turns
// the slots into actions or closes the dialog after the modal is drawn; (2) the settings body
// shows what the committed settings hold, a value outside the choices as the default choice;
// (3) the access dialog never starts a process: its repair button pushes EnableUsbmon. UI
// thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "domain/live.hpp"
#include "domain/settings.hpp"
#include "quarn/components/tone.hpp"
#include "quarn/i18n/catalog.hpp"
#include "quarn/theme/theme.hpp"
#include "ui/shell/shell.hpp"

namespace korvane::shell {

// ---- settings

struct LanguageChoice {
    std::string_view code;
    std::string_view label;  // the same in every language
};
inline constexpr std::array<LanguageChoice, 2> kSettingsLanguages{
    {{"en", "English"}, {"zh-CN", "简体中文"}}};
struct SnaplenChoice {
    std::uint64_t bytes;
    std::string_view label_key;
};
inline constexpr std::array<SnaplenChoice, 3> kSnaplenChoices{
    {{4096, "settings.snap_4k"}, {65535, "settings.snap_64k"}, {262144, "settings.snap_256k"}}};

// The selected index of each control for the stored settings.
std::size_t theme_choice(ThemeMode theme);
std::size_t language_choice(std::string_view language);
std::size_t snaplen_choice(std::uint64_t snaplen);

void draw_settings_body(quarn::Ui& ui, const ViewPass& pass);
// The kit's modal "korvane-settings" (470 wide) around draw_settings_body; closing it sets
// the draft's dialog to none.
void show_settings_dialog(quarn::Ui& ui, const ViewPass& pass);

// ---- keyboard shortcuts, about, notices

struct ShortcutHelpRow {
    std::string_view keys;
    std::string_view description;
};
extern const std::array<ShortcutHelpRow, 10> kShortcutHelpEn;
extern const std::array<ShortcutHelpRow, 10> kShortcutHelpZh;
// The Chinese rows for every language whose tag begins with "zh".
std::span<const ShortcutHelpRow> shortcut_help_rows(quarn::LanguageCode language);

inline constexpr std::string_view kProductVersionLine = "Korvane 0.1.12";
// The maker's line; the web address is a placeholder in the reserved .example domain.
inline constexpr std::string_view kCopyrightLine =
    "© 2026 Ostrel Software. All rights reserved. https://ostrel.example";
// The licence notices of the fonts the window carries and the libraries this build links.
extern const std::string_view kNoticesText;
inline constexpr float kNoticesMaxHeight = 320.0f;

void draw_shortcuts_body(quarn::Ui& ui, const ViewPass& pass,
                         std::span<const ShortcutHelpRow> rows);
void draw_about_body(quarn::Ui& ui, const ViewPass& pass);
// The frame's notices text.
void draw_notices_body(quarn::Ui& ui, const ViewPass& pass);

// ---- Linux capture access

struct LinuxAccessOutcome {
    std::optional<std::string> copy_text;  // the commands, when Copy Commands was clicked
    bool refresh = false;
    bool enable_usbmon = false;
    bool close = false;
};
// The status card's badge and detail text.
struct LinuxAccessState {
    std::string badge;
    quarn::Tone tone = quarn::Tone::Warning;
    std::string detail;
};
LinuxAccessState linux_access_state(const UsbmonAccess& access, const quarn::Catalog& catalog);
// The manual commands joined by line feeds, none after the last.
std::string join_access_commands(std::span<const std::string> commands);

// The workspace's usbmon access and its last repair.
void draw_linux_access_body(quarn::Ui& ui, const ViewPass& pass, LinuxAccessOutcome& outcome);
void draw_linux_access_footer(quarn::Ui& ui, const ViewPass& pass, LinuxAccessOutcome& outcome);
// The modal "korvane-linux-access" (540 wide); after it, in order: CopyText, EnableUsbmon,
// RefreshAdapters, and closing (dialog none, no pending live start).
void draw_linux_access_dialog(quarn::Ui& ui, const ViewPass& pass);
// The host of the keyboard shortcuts (4), about (5) and notices (6) dialogs.
void draw_help_dialog(quarn::Ui& ui, const ViewPass& pass);

}  // namespace korvane::shell
