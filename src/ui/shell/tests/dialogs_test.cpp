// The settings, keyboard shortcuts, about, notices and Linux capture access dialogs through
// the real dialog host: what each control pushes, what the stored values show, the texts per
// language, and closing.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "app/core/product_catalog.hpp"
#include "menu_fixture.hpp"
#include "quarn/i18n/language.hpp"
#include "ui/shell/help_dialogs.hpp"

namespace korvane {
namespace {

using namespace korvane::shell;

using shell_test::ShellHarness;

// Draws the shell's dialogs headless and reads back what their controls produce. A test writes a
// ShellDialog into draft.dialog and runs frames so that the dialog's widgets are described, then
// finds them by accessible name and clicks them or taps Escape. What a control asks for arrives in
// s.actions, which grows until a test clears it, while closing shows in s.draft. The harness does
// not apply actions to the workspace, so a test that needs a changed setting stores it itself. The
// helpers that turn stored values into choices, rows and texts are called directly.
TEST(SettingsDialog, StoredValuesShowAsTheirChoices) {
    EXPECT_EQ(theme_choice(ThemeMode::Dark), 0u);
    EXPECT_EQ(theme_choice(ThemeMode::Light), 1u);
    // A number cast from outside the two values above lands on choice 2 instead of failing.
    EXPECT_EQ(theme_choice(static_cast<ThemeMode>(7)), 2u);
    // "zh" shares its start with "zh-CN" and still gives choice 0, so a common prefix is not
    // enough to select Chinese.
    for (std::string_view code : {"en", "ja", "zh-Hant", "", "zh"})
        EXPECT_EQ(language_choice(code), 0u) << code;
    EXPECT_EQ(language_choice("zh-CN"), 1u);
    EXPECT_EQ(snaplen_choice(4096), 0u);
    EXPECT_EQ(snaplen_choice(262144), 2u);
    // Sizes that are not offered go to choice 1, not to the nearest one: 64 is closest to 4096 and
    // 1048576 to 262144, yet both give 1.
    for (std::uint64_t v : {65535ull, 100000ull, 64ull, 1048576ull})
        EXPECT_EQ(snaplen_choice(v), 1u) << v;
}

// Opens the Settings dialog anew for each test, on a workspace the test may change before it draws
// again.
class SettingsTest : public ::testing::Test {
  protected:
    SettingsTest() {
        s.draft.dialog = ShellDialog::Settings;
        // find_live and rect_of read the last pass, so the dialog has to be drawn before a test
        // can reach its controls.
        s.frames(2);
    }
    ShellHarness s;
};

TEST_F(SettingsTest, ThemeSegmentsPushTheirTheme) {
    const std::pair<std::string_view, ThemeMode> segments[] = {
        {"Light", ThemeMode::Light}, {"System", ThemeMode::System}, {"Dark", ThemeMode::Dark}};
    for (const auto& [label, theme] : segments) {
        // Actions pile up across frames; without this the size check would also count the segments
        // clicked before.
        s.actions.clear();
        s.click(label);
        // A click spans three frames and each adds its actions, so a single entry also shows that
        // hovering and pressing push nothing extra.
        ASSERT_EQ(s.actions.size(), 1u) << label;
        EXPECT_EQ(s.actions[0], UiAction{action::SetTheme{theme}}) << label;
        s.app.session_workspace.settings.theme = theme;  // as the controller applies it
        s.frame();
    }
    EXPECT_EQ(s.draft.dialog, ShellDialog::Settings);
}

TEST_F(SettingsTest, StoredValuesOutsideTheChoicesShowTheDefaultsAndSendNothing) {
    // 100000 lies between two offered sizes and "ja" is not an offered language, so both selects
    // have to fall back to a default.
    s.app.session_workspace.settings.snaplen = 100000;
    s.app.session_workspace.settings.language = "ja";
    s.frames(2);
    // find_live accepts a name from the last pass alone; find would also accept one remembered
    // from the frames the fixture drew before the values changed.
    EXPECT_TRUE(s.find_live("64 KB (Default)"));
    EXPECT_TRUE(s.find_live("English"));
    s.app.session_workspace.settings.language = "zh-Hant";
    s.frames(2);
    EXPECT_TRUE(s.find_live("English"));
    // Showing a fallback must not write it back, or merely opening the dialog would replace the
    // stored size and language.
    EXPECT_TRUE(s.actions.empty());
}

TEST(SettingsSelects, EachOptionPushesItsValue) {
    // The stored snapshot length, the text on the closed select to click, the option to pick and
    // the one action that must follow.
    struct Case {
        std::uint64_t stored;
        std::string_view field;
        std::string_view option;
        UiAction expected;
    };
    // The last case stores 4096 first, so that picking 64 KB changes the value shown.
    const Case cases[] = {
        {65535, "English", "简体中文", action::SetLanguage{"zh-CN"}},
        {65535, "64 KB (Default)", "4 KB (Fast)", action::SetSnapLength{4096}},
        {65535, "64 KB (Default)", "256 KB (Large)", action::SetSnapLength{262144}},
        {4096, "4 KB (Fast)", "64 KB (Default)", action::SetSnapLength{65535}},
    };
    for (const Case& c : cases) {
        // A new harness for each case keeps an open popup, old actions or a changed draft from
        // reaching the next one.
        ShellHarness s;
        s.app.session_workspace.settings.snaplen = c.stored;
        s.draft.dialog = ShellDialog::Settings;
        s.frames(2);
        s.click_at(s.rect_of(s.find_live(c.field)).center());
        // The popup's options need a pass of their own before they have names and rectangles to
        // look up.
        s.frames(2);
        ASSERT_TRUE(s.any_menu_open()) << c.field;
        // The option in the open popup: the lowest widget of that name.
        std::optional<quarn::Rect> target;
        for (const quarn::AccessNode& n : s.h.ctx().accessibility().nodes())
            if (n.info.label && *n.info.label == c.option) {
                const quarn::Rect r = s.rect_of(n.id);
                // y grows downwards, so the larger min.y is the lower widget; this passes over a
                // field above the popup that shows the same text.
                if (!target || r.min.y > target->min.y) target = r;
            }
        ASSERT_TRUE(target) << c.option;
        s.click_at(target->center());
        // Nothing was cleared since the harness was built, so one action also shows that opening
        // the select pushes none.
        ASSERT_EQ(s.actions.size(), 1u) << c.option;
        EXPECT_EQ(s.actions[0], c.expected) << c.option;
        EXPECT_EQ(s.draft.dialog, ShellDialog::Settings);
    }
}

TEST_F(SettingsTest, EscapeClosesWithoutAction) {
    s.tap(quarn::Key::Escape);
    EXPECT_EQ(s.draft.dialog, ShellDialog::None);
    EXPECT_TRUE(s.actions.empty());
}

// ---- keyboard shortcuts, about, notices

TEST(HelpDialogs, ShortcutRowsFollowTheLanguageAndKeyTextsStay) {
    // Comparing data() checks that the very same table is returned, not one with equal contents:
    // both Chinese variants share one table and Japanese gets the English one.
    EXPECT_EQ(shortcut_help_rows(quarn::kEnglish).data(), kShortcutHelpEn.data());
    EXPECT_EQ(shortcut_help_rows(quarn::kSimplifiedChinese).data(), kShortcutHelpZh.data());
    EXPECT_EQ(shortcut_help_rows(quarn::kTraditionalChinese).data(), kShortcutHelpZh.data());
    EXPECT_EQ(shortcut_help_rows(quarn::kJapanese).data(), kShortcutHelpEn.data());
    // Rows are paired by index, so both tables must keep the same order, and the Chinese one must
    // be at least as long as the English one.
    for (std::size_t i = 0; i < kShortcutHelpEn.size(); ++i)
        EXPECT_EQ(kShortcutHelpEn[i].keys, kShortcutHelpZh[i].keys);

    ShellHarness s;
    quarn::set_language(s.h.ctx(), quarn::kTraditionalChinese);
    s.draft.dialog = ShellDialog::KeyboardShortcuts;
    s.frames(2);
    EXPECT_TRUE(s.find_live("Keyboard Shortcuts"));  // no product table for zh-Hant
    // The rows come from their own table and not from the catalog, so they can be Chinese under an
    // English title.
    for (const ShortcutHelpRow& row : kShortcutHelpZh) {
        EXPECT_TRUE(s.find_live(row.keys)) << row.keys;
        EXPECT_TRUE(s.find_live(row.description)) << row.description;
    }
    s.tap(quarn::Key::Escape);
    EXPECT_EQ(s.draft.dialog, ShellDialog::None);
}

TEST(HelpDialogs, AboutShowsTheVersionInEveryLanguage) {
    for (quarn::LanguageCode code :
         {quarn::kEnglish, quarn::kSimplifiedChinese, quarn::kJapanese}) {
        ShellHarness s;
        quarn::set_language(s.h.ctx(), code);
        s.draft.dialog = ShellDialog::About;
        s.frames(2);
        // The version is spelled out here, so a new version number has to be entered in this text
        // too.
        EXPECT_TRUE(s.find_live("Korvane 0.1.12")) << int(code);
        EXPECT_TRUE(s.find_live(kCopyrightLine));
    }
    ShellHarness s;
    quarn::set_language(s.h.ctx(), quarn::kSimplifiedChinese);
    s.draft.dialog = ShellDialog::About;
    s.frames(2);
    EXPECT_TRUE(s.find_live("关于 Korvane"));
    EXPECT_TRUE(s.find_live("原生 USB 抓包与协议分析仪 · 实时抓包 · 类协议解码 · 描述符树"));
    // The maker's line names its web address, a placeholder in the reserved .example domain.
    const std::size_t address = kCopyrightLine.find("https://");
    // Has to stop the test: with npos as the start, the search for a space below would find
    // nothing and pass without checking an address.
    ASSERT_NE(address, std::string_view::npos);
    EXPECT_TRUE(kCopyrightLine.starts_with("© 2026 Ostrel Software."));
    EXPECT_TRUE(kCopyrightLine.ends_with(".example"));
    // With no space after its start, the address runs to the end of the line, so the ".example"
    // ending belongs to it.
    EXPECT_EQ(kCopyrightLine.find(' ', address), std::string_view::npos);
}

TEST(HelpDialogs, NoticesNameTheFontsAndEveryLinkedLibrary) {
    const std::string_view t = kNoticesText;
    EXPECT_TRUE(t.starts_with("KORVANE — THIRD-PARTY LICENSES AND NOTICES\n===="));
    // The fragments carry line breaks and indents where the layout matters: "\n2. " matches only
    // at the start of a line, and "stb (" leaves open what follows the bracket.
    for (std::string_view part :
         {"1. Inter & Noto Sans CJK SC UI Fonts\n", "DejaVu",
          "   - License: SIL Open Font License 1.1 (SPDX: OFL-1.1)\n", "\n2. ",
          "3. Optional Windows Capture Driver\n", "USBPcap: GPL-2.0 / BSD-2-Clause",
          "Dear ImGui 1.86: MIT", "GLFW 3.3: zlib", "SQLite 3: public domain", "zlib 1.2: zlib",
          "stb (", "libstdc++"})
        EXPECT_NE(t.find(part), std::string_view::npos) << part;
        // Each system's build names what it links or loads there, and nothing of the other's.
#ifdef _WIN32
    EXPECT_NE(t.find("MinGW-w64 runtime"), std::string_view::npos);
    EXPECT_EQ(t.find("libX11"), std::string_view::npos);
    EXPECT_EQ(t.find("libpcap"), std::string_view::npos);
#else
    for (std::string_view part :
         {"libX11", "libglvnd", "libpcap 1.10: BSD-3-Clause", "libdbus-1: AFL-2.1", "libc, libm"})
        EXPECT_NE(t.find(part), std::string_view::npos) << part;
    EXPECT_EQ(t.find("MinGW"), std::string_view::npos);
#endif
    // The walk below relies on this last newline: every find then gives a real position, and at
    // finishes exactly at t.size().
    EXPECT_TRUE(t.ends_with("\n"));
    // Every line fits the dialog's width at 11 points of monospace: none is cut.
    std::size_t longest = 0;
    for (std::size_t at = 0; at < t.size();) {
        const std::size_t end = t.find('\n', at);
        const std::string_view line = t.substr(at, end - at);
        // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are
        // skipped, so the three-byte dash in the title counts once.
        longest =
            std::max<std::size_t>(longest, std::count_if(line.begin(), line.end(), [](char c) {
                                      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                                  }));
        at = end + 1;
    }
    EXPECT_LE(longest, 66u);

    // The text scrolls in its own area of at most 320 points.
    ShellHarness s;
    // The harness hands this string to the shell with each frame, so it has to be set before the
    // dialog is drawn.
    s.notices = std::string(kNoticesText);
    s.draft.dialog = ShellDialog::Notices;
    s.frames(2);
    const quarn::Rect label = s.rect_of(s.find_live(kNoticesText));
    // rect_of gives a default rectangle for a widget it cannot find instead of failing, so the
    // size is checked here.
    EXPECT_GT(label.height(), 0.0f);
    EXPECT_TRUE(s.find_live("Third-party notices"));
    s.tap(quarn::Key::Escape);
    EXPECT_EQ(s.draft.dialog, ShellDialog::None);
}

// ---- Linux capture access

TEST(LinuxAccess, StateTextsAndJoinedCommands) {
    const quarn::Catalog cat = product_catalog(quarn::kEnglish);
    // Left as constructed, the access counts as not ready, which gives the warning badge and the
    // explanation.
    UsbmonAccess access;
    LinuxAccessState st = linux_access_state(access, cat);
    EXPECT_EQ(st.badge, "ACCESS REQUIRED");
    EXPECT_EQ(st.tone, quarn::Tone::Warning);
    EXPECT_TRUE(st.detail.starts_with("Live Linux USB capture needs the usbmon kernel module"));
    access.ready = true;
    access.readable_adapters = {"usbmon1", "usbmon2"};
    st = linux_access_state(access, cat);
    EXPECT_EQ(st.badge, "READY");
    EXPECT_EQ(st.tone, quarn::Tone::Success);
    EXPECT_EQ(st.detail, "Capture ready · readable adapters: usbmon1, usbmon2");
    // The ready flag decides the text, not the list: with no adapters left the sentence stays and
    // simply ends after its colon.
    access.readable_adapters.clear();
    EXPECT_EQ(linux_access_state(access, cat).detail, "Capture ready · readable adapters: ");
    const std::vector<std::string> two{"a", "b"}, one{"sudo modprobe usbmon"};
    // The newline stands between commands and not after the last, so a single command comes back
    // unchanged.
    EXPECT_EQ(join_access_commands(two), "a\nb");
    EXPECT_EQ(join_access_commands(one), "sudo modprobe usbmon");
}

// Opens the access dialog with two short commands and a live start pending, so that a test can see
// what closing does to that flag.
class LinuxAccessTest : public ::testing::Test {
  protected:
    LinuxAccessTest() {
        s.app.session_workspace.environment.access_commands = {"a", "b"};
        s.draft.dialog = ShellDialog::LinuxCaptureAccess;
        s.draft.pending_live_start = true;
        s.frames(2);
    }
    ShellHarness s;
};

TEST_F(LinuxAccessTest, NotReadyWithoutCommandsShowsNoManualSection) {
    // The fixture has already drawn the manual section, so this checks that it goes away once the
    // commands are gone.
    s.app.session_workspace.environment.access_commands.clear();
    s.frames(2);
    EXPECT_TRUE(s.find_live("ACCESS REQUIRED"));
    EXPECT_FALSE(s.find_live("Manual terminal fallback:"));
    EXPECT_FALSE(s.find_live("Copy Commands"));
}

TEST_F(LinuxAccessTest, CopyRefreshEnableAndClose) {
    EXPECT_TRUE(s.find_live("Manual terminal fallback:"));
    s.click_at(s.rect_of(s.find_live("Copy Commands")).center());
    // The inner parentheses keep the macro from splitting its arguments at the comma inside the
    // braces. Comparing the whole list also shows that opening the dialog pushed nothing.
    EXPECT_EQ(s.actions, std::vector<UiAction>{(action::CopyText{"usbmon commands", "a\nb"})});
    s.actions.clear();
    // Refresh sits at the footer's left end, under the status card's left edge.
    const quarn::Rect card = s.rect_of(s.find_live("ACCESS REQUIRED"));
    const quarn::Rect enable = s.rect_of(s.find_live("Enable Access (pkexec)"));
    // The height comes from the Enable button in the same footer, and the 20 points lead from the
    // card's edge into the Refresh button.
    s.click_at({card.min.x + 20.0f, enable.center().y});
    EXPECT_EQ(s.actions, std::vector<UiAction>{action::RefreshAdapters{}});
    EXPECT_EQ(s.draft.dialog, ShellDialog::LinuxCaptureAccess);
    s.actions.clear();
    s.click_at(s.rect_of(s.find_live("Enable Access (pkexec)")).center());
    // Enabling must leave the dialog open as well, since the Close buttons are looked up in it
    // next.
    EXPECT_EQ(s.actions, std::vector<UiAction>{action::EnableUsbmon{}});
    s.actions.clear();
    // The footer's Close: the second widget of that name (the title bar's control is first).
    std::vector<quarn::Id> closes;
    for (const quarn::AccessNode& n : s.h.ctx().accessibility().nodes())
        if (n.info.label && *n.info.label == "Close") closes.push_back(n.id);
    // Guards closes.back(), and makes sure the footer's button is there besides the title bar's
    // control.
    ASSERT_GE(closes.size(), 2u);
    s.click_at(s.rect_of(closes.back()).center());
    EXPECT_TRUE(s.actions.empty());
    EXPECT_EQ(s.draft.dialog, ShellDialog::None);
    // Closing also drops the live start the fixture left pending, so it cannot outlast the dialog.
    EXPECT_FALSE(s.draft.pending_live_start);
}

// A command too long for the commands block ends with "…" inside it; Copy Commands still
// copies every command whole.
TEST_F(LinuxAccessTest, ALongCommandEndsInAnEllipsisInsideTheBlock) {
    const std::string rule =
        "echo 'SUBSYSTEM==\"usbmon\", TAG+=\"uaccess\"' | sudo tee "
        "/etc/udev/rules.d/70-usbmon.rules && sudo udevadm control --reload-rules";
    s.app.session_workspace.environment.access_commands = {"sudo modprobe usbmon", rule};
    s.frames(2);
    // Holds a copy of the node, which stays valid when later frames describe the widgets again.
    std::optional<quarn::AccessNode> block;
    for (const quarn::AccessNode& n : s.h.ctx().accessibility().nodes())
        if (n.info.label && n.info.label->starts_with("sudo modprobe usbmon\n")) block = n;
    ASSERT_TRUE(block);
    // The accessible label carries the shortened text, so the cut can be read from it without
    // looking at pixels.
    EXPECT_TRUE(block->info.label->ends_with("\u2026")) << *block->info.label;
    const quarn::Rect copy = s.rect_of(s.find_live("Copy Commands"));
    EXPECT_LE(block->rect.max.x, copy.max.x + 12.0f);  // within the modal's body
    s.click_at(copy.center());
    // The copied text is joined from the stored commands and not taken from the label, so the
    // ellipsis does not reach it.
    EXPECT_EQ(s.actions, std::vector<UiAction>{(action::CopyText{
                             "usbmon commands", "sudo modprobe usbmon\n" + rule})});
}

TEST(LinuxAccessOutcome, CopyAndCloseInOnePassDoBoth) {
    // The host's order after the modal: copy, enable, refresh, then close.
    ShellHarness s;
    s.app.session_workspace.environment.access_commands = {"a"};
    s.draft.dialog = ShellDialog::LinuxCaptureAccess;
    s.frames(2);
    // Taken while the dialog is drawn, since the button's place is needed for the separate pointer
    // steps below.
    const quarn::Vec2 copy = s.rect_of(s.find_live("Copy Commands")).center();
    s.h.move_to(copy);
    s.frame();
    s.h.press();
    s.frame();
    // Release and Escape are both queued before the single frame below, so the click completes in
    // the same frame that closes the dialog.
    s.h.release();
    s.h.tap_key(quarn::Key::Escape);
    s.frame();
    EXPECT_EQ(s.actions, std::vector<UiAction>{(action::CopyText{"usbmon commands", "a"})});
    EXPECT_EQ(s.draft.dialog, ShellDialog::None);
}

}  // namespace
}  // namespace korvane
