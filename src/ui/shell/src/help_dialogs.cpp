// The keyboard shortcuts, about and notices dialogs: fixed texts in the kit's modal, closed
// only by the modal's close button, Escape or the scrim.
#include <string>

#include "domain/workspace.hpp"
#include "quarn/components/modal.hpp"
#include "quarn/containers.hpp"
#include "quarn/fonts/fonts.hpp"
#include "quarn/i18n/language.hpp"
#include "ui/shell/help_dialogs.hpp"

namespace korvane::shell {

// Display text only: changing a row here does not change what a key does. The array size is fixed
// at ten, so an eleventh row fails to compile, while a missing one leaves an empty row that would
// be drawn blank.
const std::array<ShortcutHelpRow, 10> kShortcutHelpEn{{
    {"F5", "Start / Stop live USB capture"},
    {"F8", "Jump to next USB error / STALL"},
    {"Ctrl / Cmd + O", "Open .kvane / .pcap / .pcapng capture"},
    {"Ctrl / Cmd + S", "Save structured .kvane session"},
    {"Ctrl / Cmd + F", "Focus trace filter bar"},
    {"Ctrl / Cmd + E", "Toggle Errors & Stalls filter"},
    {"Ctrl / Cmd + Shift + C", "Copy debug summary to clipboard"},
    {"Ctrl / Cmd + B", "Bookmark selected USB transfer"},
    {"Ctrl / Cmd + 1..2", "Switch Trace / Descriptors"},
    {"Up / Down", "Navigate paired transactions or raw URBs"},
}};

// Keeps the same keys in the same order as the English table. Nothing checks this, so a shortcut
// changed in one table must be changed by hand in the other.
const std::array<ShortcutHelpRow, 10> kShortcutHelpZh{{
    {"F5", "开始 / 停止实时 USB 抓包"},
    {"F8", "跳至下一处 USB 错误 / STALL"},
    {"Ctrl / Cmd + O", "打开 .kvane / .pcap / .pcapng 抓包"},
    {"Ctrl / Cmd + S", "保存结构化 .kvane 会话"},
    {"Ctrl / Cmd + F", "聚焦抓包筛选搜索框"},
    {"Ctrl / Cmd + E", "切换仅显示错误与 STALL"},
    {"Ctrl / Cmd + Shift + C", "复制排查摘要到剪贴板"},
    {"Ctrl / Cmd + B", "收藏当前选中的 USB 传输"},
    {"Ctrl / Cmd + 1..2", "切换 抓包追踪 / 描述符树"},
    {"Up / Down", "上下浏览配对事务或原始 URB"},
}};

// The libraries beside the kit's own that each system's build links or loads: the Windows
// program is one statically linked executable, the Linux one links the system's libraries.
#ifdef _WIN32
#define KORVANE_CAPTURE_LIBRARY ""
// The pieces are joined to the neighbouring literals of kNoticesText by the compiler, so every
// line needs its own \n inside the quotes. The backslash at the end of a line must be its last
// character, or the macro ends early.
#define KORVANE_SYSTEM_LIBRARIES                                    \
    "   - GNU C++ standard library and GCC runtime (libstdc++,\n"   \
    "     libgcc), linked in: GPL-3.0 with the GCC Runtime\n"       \
    "     Library Exception\n"                                      \
    "   - MinGW-w64 runtime (start-up code, winpthreads), linked\n" \
    "     in: ZPL-2.1, public domain and permissive licenses\n"
#else
// Lands in section 2 between the zlib and stb entries. Both platform branches must define this
// name and KORVANE_SYSTEM_LIBRARIES, since the text below uses them unconditionally.
#define KORVANE_CAPTURE_LIBRARY "   - libpcap 1.10: BSD-3-Clause\n"
#define KORVANE_SYSTEM_LIBRARIES                                       \
    "   - libX11 (Xlib): MIT/X11 License\n"                            \
    "   - libglvnd (OpenGL dispatch): MIT-style License\n"             \
    "   - GNU C++ standard library and GCC runtime (libstdc++,\n"      \
    "     libgcc_s): GPL-3.0 with the GCC Runtime Library Exception\n" \
    "   - GNU C library (libc, libm): LGPL-2.1-or-later\n"             \
    "   - Loaded through libpcap and libX11:\n"                        \
    "     libdbus-1: AFL-2.1 or GPL-2.0-or-later;\n"                   \
    "     libsystemd: LGPL-2.1-or-later; libcap: BSD-3-Clause\n"       \
    "     or GPL-2.0; libgcrypt: LGPL-2.1-or-later; libgpg-error:\n"   \
    "     LGPL-2.1-or-later; liblzma: 0BSD / public domain;\n"         \
    "     libzstd: BSD-3-Clause or GPL-2.0; liblz4: BSD-2-Clause;\n"   \
    "     libxcb, libXau, libXdmcp: MIT/X11 License;\n"                \
    "     libbsd, libmd: BSD-3-Clause and related BSD licenses\n"
#endif

const std::string_view kNoticesText =
    "KORVANE — THIRD-PARTY LICENSES AND NOTICES\n"
    "==========================================\n"
    "\n"
    "Korvane is a USB protocol analyzer with a bus activity scope,\n"
    "capture comparison and firmware debugging aids, made by Ostrel\n"
    "Software. It carries or links the works below.\n"
    "\n"
    "1. Inter & Noto Sans CJK SC UI Fonts\n"
    "   - Inter, Noto Sans CJK SC, DejaVu Sans and DejaVu Sans Mono,\n"
    "     carried by the UI kit\n"
    "   - License: SIL Open Font License 1.1 (SPDX: OFL-1.1)\n"
    "   - DejaVu: Bitstream Vera Fonts License; the DejaVu changes\n"
    "     are in the public domain\n"
    "\n"
    "2. Open-Source Libraries\n"
    "   - Dear ImGui 1.86: MIT\n"
    "   - GLFW 3.3: zlib/libpng License (Zlib)\n"
    "   - SQLite 3: public domain\n"
    "   - zlib 1.2: zlib License (Zlib)\n" KORVANE_CAPTURE_LIBRARY
    "   - stb (stb_image and friends): MIT or public domain\n"
    "     (Unlicense), at the user's choice\n" KORVANE_SYSTEM_LIBRARIES
    "\n"
    "3. Optional Windows Capture Driver\n"
    "   - USBPcap: GPL-2.0 / BSD-2-Clause\n"
    "   - Installed separately on Windows as an optional external\n"
    "     installer; not linked into Korvane\n";
#undef KORVANE_CAPTURE_LIBRARY
#undef KORVANE_SYSTEM_LIBRARIES

// Only the start of the tag is compared, so "zh-CN" picks the Chinese rows and "en" the English
// ones, as does any other tag. Both arms are spans of ten rows, which gives the conditional a
// single type, and they refer to static tables that outlive any caller.
std::span<const ShortcutHelpRow> shortcut_help_rows(quarn::LanguageCode language) {
    return quarn::language_tag(language).starts_with("zh") ? std::span(kShortcutHelpZh)
                                                           : std::span(kShortcutHelpEn);
}

// Draws one line per row in the order given, and nothing for an empty span. The caller has already
// chosen the language.
void draw_shortcuts_body(quarn::Ui& ui, const ViewPass& pass,
                         std::span<const ShortcutHelpRow> rows) {
    const quarn::Color32 text = pass.theme.text;
    const quarn::Color32 accent_strong = pass.theme.accent_strong;
    ui.set_item_spacing({ui.item_spacing().x, 5.0f});
    // Uses the style's monospace font so the key names follow the interface style, and size 13
    // only when the style defines none.
    const quarn::FontId mono = ui.style()
                                   .text_style_font(quarn::TextStyle::Monospace)
                                   .value_or(quarn::FontId::monospace(13.0f));
    for (const ShortcutHelpRow& r : rows) {
        ui.horizontal([&](quarn::Ui& row) {
            row.label(r.keys, mono, accent_strong, false);
            // The right-to-left part takes the rest of the line, so descriptions end at the right
            // edge however long the key names are.
            row.with_layout(
                quarn::Layout::right_to_left(quarn::Align::Center),
                [&](quarn::Ui& right) { right.label(r.description, std::nullopt, text, false); });
        });
    }
}

void draw_about_body(quarn::Ui& ui, const ViewPass& pass) {
    const quarn::Catalog& catalog = pass.catalog;
    const quarn::Color32 text_muted = pass.theme.text_muted;
    ui.label(kProductVersionLine, quarn::FontId{15.0f, quarn::emphasis_family()}, std::nullopt,
             false);
    ui.add_space(4.0f);
    ui.label(quarn::lookup_text(catalog, "startup.tagline"), std::nullopt, text_muted, true);
    ui.add_space(6.0f);
    ui.label(kCopyrightLine, quarn::FontId::proportional(11.5f), text_muted, true);
}

// Shows the text carried by the frame rather than reading kNoticesText directly. The height limit
// makes long notices scroll instead of stretching the modal, and the monospace font keeps the
// indented entries aligned.
void draw_notices_body(quarn::Ui& ui, const ViewPass& pass) {
    quarn::ScrollArea::vertical().max_height(kNoticesMaxHeight).show(ui, [&](quarn::Ui& inner) {
        inner.label(pass.frame.notices_text, quarn::FontId::monospace(11.0f), pass.theme.text,
                    true);
    });
}

// Each case fills the spec and runs the modal with its own body, leaving only the closed flag for
// the shared end. No actions are pushed: closing changes nothing but the draft's selector.
void draw_help_dialog(quarn::Ui& ui, const ViewPass& pass) {
    quarn::Context& ctx = ui.ctx();
    const quarn::Catalog& product = pass.catalog;
    // Titles come from two catalogs: the shortcuts title from the product's, the about and notices
    // titles from the kit's.
    const quarn::Catalog& kit = pass.kit;
    ShellState& draft = pass.draft;
    quarn::ModalSpec spec;
    spec.close_label = "Close";
    // Declared before the switch because a string initialised inside an unbraced case could not be
    // jumped over by the later labels. The shortcuts case has braces for the same reason, as it
    // declares rows.
    std::string about_title;
    bool closed = false;
    switch (draft.dialog) {
        case ShellDialog::KeyboardShortcuts: {
            // Looked up on each pass, so a change of language shows the next time the dialog is
            // drawn.
            const auto rows = shortcut_help_rows(quarn::active_language(ctx));
            spec.id = quarn::Id::make("korvane-shortcuts");
            spec.title = quarn::lookup_text(product, "menu.shortcuts");
            spec.width = 440.0f;
            closed = quarn::modal(ctx, spec, [&](quarn::Ui& body) {
                         draw_shortcuts_body(body, pass, rows);
                     }).closed;
            break;
        }
        case ShellDialog::About:
            about_title = quarn::format_text(kit, "about.title", {{"product", "Korvane"}});
            spec.id = quarn::Id::make("korvane-about");
            spec.title = about_title;
            spec.width = 430.0f;
            closed = quarn::modal(ctx, spec, [&](quarn::Ui& body) {
                         draw_about_body(body, pass);
                     }).closed;
            break;
        case ShellDialog::Notices:
            spec.id = quarn::Id::make("korvane-notices");
            spec.title = quarn::lookup_text(kit, "about.notices");
            spec.width = 520.0f;
            closed = quarn::modal(ctx, spec, [&](quarn::Ui& body) {
                         draw_notices_body(body, pass);
                     }).closed;
            break;
        // Returns before the closing step, so a selector that belongs to another dialog is left as
        // it is.
        default:
            return;
    }
    // Reset only after the modal has been drawn, so the dialog is still complete in the pass that
    // closes it.
    if (closed) draft.dialog = ShellDialog::None;
}

}  // namespace korvane::shell
