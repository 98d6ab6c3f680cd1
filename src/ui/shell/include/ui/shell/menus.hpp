// The title bar's six menus (File with the example captures, Capture, View, Export, Tools,
// Help) and the window's global keyboard shortcuts. Menu rows only push UiActions or write
// the frame's draft (the open dialog, the startup screen, the filter focus request, the trigger
// drafts), then close their menu; the bar's pointer and keyboard switching, the rows' width
// alignment and the keys inside an open menu are the kit's (quarn/menu/menu.hpp).
//
// Invariants: (1) every row is always enabled and acts once per click; (2) the hints only name
// the global shortcuts, the rows do not react to those keys; (3) handle_global_shortcuts is a
// pure function of its input record. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "domain/examples.hpp"
#include "domain/session.hpp"
#include "domain/workspace.hpp"
#include "quarn/i18n/catalog.hpp"
#include "quarn/menu/menu.hpp"
#include "ui/shell/shell.hpp"

namespace korvane::shell {

// The bar's id salt inside the title bar's menu region.
inline constexpr std::string_view kMenuBarSalt = "korvane-menu-bar";

// The six headings of the title bar, in order, each with its menu; `style` styles the bar.
void draw_menu_bar(quarn::Ui& ui, const ViewPass& pass,
                   const std::function<void(quarn::Style&)>& style);
void draw_capture_menu_button(quarn::Ui& ui, const ViewPass& pass);
void draw_tools_menu_button(quarn::Ui& ui, const ViewPass& pass);
void draw_help_menu_button(quarn::Ui& ui, const ViewPass& pass);

// Menu contents, run by the kit's popup of their heading on every pass it is shown.
void draw_file_menu(quarn::Ui& ui, const ViewPass& pass, const quarn::MenuContext& menu);
// The example list beside File > Example Captures; titles are the same in every language.
void draw_examples_menu(quarn::Ui& ui, const ViewPass& pass);
void draw_capture_menu(quarn::Ui& ui, const ViewPass& pass, const quarn::MenuContext& menu);
void draw_view_menu(quarn::Ui& ui, const ViewPass& pass, const quarn::MenuContext& menu);
void draw_export_menu(quarn::Ui& ui, const ViewPass& pass, const quarn::MenuContext& menu);
void draw_tools_menu(quarn::Ui& ui, const ViewPass& pass, const quarn::MenuContext& menu);
void draw_help_menu(quarn::Ui& ui, const ViewPass& pass, const quarn::MenuContext& menu);

// The example rows: title and selector, in menu order (no row for the golden reference).
struct ExampleRow {
    std::string_view title;
    LabCapture selector;
};
inline constexpr ExampleRow kExampleRows[] = {
    {"STM32H7 — Bulk STALL & BOS Failure", LabCapture::Stm32EnumStall},
    {"HID Keyboard & Mouse — Jitter", LabCapture::HidKeyboardJitter},
    {"CDC-ACM Modem — AT Handshake", LabCapture::CdcAtModem},
    {"Mass Storage BOT — SCSI Error", LabCapture::MscScsiSense},
};

// ---- global shortcuts

// What one pass's shortcuts read: the pass's key events (a press, auto-repeats included,
// counts), the pass's modifier state, whether a text field holds keyboard focus, and the
// application state the keys depend on.
struct ShortcutInput {
    std::span<const quarn::Event> events;
    quarn::Modifiers modifiers;
    bool text_field_focused = false;  // it keeps the keys it edits
    // The trace is the workspace shown; on the descriptors workspace its tree takes the row keys.
    bool trace_shown = true;
    CaptureStatus capture_status = CaptureStatus::Idle;
    std::optional<std::string> selected_packet_id;
    std::span<const SessionAnnotation> annotations;
};

// Appends the actions of the keys pressed in this pass, in the table's order, and sets
// `focus_filter` for command+F. The caller calls it only without a dialog and without the
// startup screen.
void handle_global_shortcuts(const ShortcutInput& input, UiActions& actions, bool& focus_filter);
// The record of the current pass (events, modifiers, focus) and the application.
ShortcutInput shortcut_input(const quarn::Context& ctx, const SessionWorkspace& workspace);

}  // namespace korvane::shell
