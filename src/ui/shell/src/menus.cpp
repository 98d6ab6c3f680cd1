// The contents of the six menus: each row is a kit menu_item that pushes its action (or writes
// the draft) and closes the menu on a click.
#include <algorithm>
#include <string>

#include "domain/workspace.hpp"
#include "quarn/i18n/language.hpp"
#include "quarn/menu_support.hpp"
#include "quarn/theme/theme.hpp"
#include "ui/shell/menus.hpp"

namespace korvane::shell {

namespace {

// Sets both the ctrl and the command flag, so the hint describes the toolkit's command chord;
// shift is added only where a caller asks, as Copy summary does. These hints belong to the rows
// alone: draw_shell_frame calls handle_global_shortcuts without reading them, so a key changed
// here has to be changed there too.
quarn::KeyboardShortcut command(quarn::Key key, bool shift = false) {
    quarn::Modifiers m;
    m.ctrl = true;
    m.command = true;
    m.shift = shift;
    return {m, key};
}

// A key without modifiers, for the F5 and F8 rows.
quarn::KeyboardShortcut plain(quarn::Key key) {
    return {quarn::Modifiers::none(), key};
}

// One row; true on the click that closed the menu.
bool row(quarn::Ui& ui, std::string label, quarn::IconKind kind,
         std::optional<quarn::KeyboardShortcut> hint = std::nullopt, bool checked = false) {
    quarn::MenuItemSpec spec;
    spec.label = std::move(label);
    spec.shortcut = hint;
    spec.icon = kind;
    spec.checked = checked;
    // The row is laid out on each call and only the click is tested, so a false return still means
    // the row was drawn. The spec is moved into menu_item and must not be read after this line.
    if (!quarn::menu_item(std::move(spec), ui).primary_clicked()) return false;
    quarn::close_menu(ui);
    return true;
}

// row() takes its label as an owned string that it moves into the spec, so the looked-up text is
// copied into one here.
std::string text(const quarn::Catalog& catalog, std::string_view key) {
    return std::string(quarn::lookup_text(catalog, key));
}

// The toolkit's separator line with 6 points of room, across the menu's width.
void separator(quarn::Ui& ui, const ViewPass& pass) {
    // The width is read at the moment of the call, so the separator belongs after the rows it
    // follows. The line runs through the middle of the strip, with 3 of the 6 points above it and
    // 3 below.
    auto [rect, response] =
        ui.allocate_exact_size({ui.min_rect().width(), 6.0f}, quarn::Sense::hover());
    ui.painter().hline(rect.min.x, rect.max.x, rect.center().y,
                       quarn::Stroke(1.0f, pass.theme.border));
}

}  // namespace

// The open and save rows only queue an action for whoever receives the frame's list, while the
// launcher row writes the draft directly and needs no action.
void draw_file_menu(quarn::Ui& ui, const ViewPass& pass, const quarn::MenuContext&) {
    const quarn::Catalog& catalog = pass.catalog;
    UiActions& actions = pass.actions;
    if (row(ui, text(catalog, "menu.open_capture"), quarn::IconKind::FolderOpen,
            command(quarn::Key::O)))
        actions.emplace_back(action::ShowOpenDialog{});
    // While startup_visible is set, draw_shell_frame also leaves the global shortcuts alone.
    if (row(ui, text(catalog, "menu.launcher"), quarn::IconKind::Clock))
        pass.draft.startup_visible = true;
    // The toolkit's own submenu row: not a row of this menu, so the keys pass over it.
    quarn::SubmenuRowLook look;
    // This row does not go through row() and has no MenuItemSpec, so its font, label position and
    // fill inset are set by hand. A change to how the other rows look does not reach it.
    look.font = quarn::FontId::proportional(13.0f);
    look.label_x = 30.0f;
    look.fill_inset = quarn::Margin::symmetric(4.0f, 1.0f);
    // The submenu is filled with the same pass, so a picked example lands in the same action list
    // as the rows of the parent menu.
    quarn::submenu_button(
        ui, quarn::lookup_text(catalog, "menu.examples"),
        [&](quarn::Ui& list) { draw_examples_menu(list, pass); }, look);
    separator(ui, pass);
    if (row(ui, text(catalog, "menu.save_session"), quarn::IconKind::Save, command(quarn::Key::S)))
        actions.emplace_back(action::ShowSaveDialog{});
}

// Titles come straight from kExampleRows and not from a catalog, so they stay the same in each
// language. The loop goes on after a click, which keeps the remaining rows drawn in that pass.
void draw_examples_menu(quarn::Ui& ui, const ViewPass& pass) {
    for (const ExampleRow& example : kExampleRows)
        if (row(ui, std::string(example.title), quarn::IconKind::Activity))
            pass.actions.emplace_back(action::OpenExample{example.selector});
}

// The capture status decides the first rows: an active capture gets Pause or Resume plus Stop, and
// any other status gets Start alone. The rows below them do not depend on the status.
void draw_capture_menu(quarn::Ui& ui, const ViewPass& pass, const quarn::MenuContext&) {
    const quarn::Catalog& catalog = pass.catalog;
    UiActions& actions = pass.actions;
    ShellState& draft = pass.draft;
    const SessionWorkspace& workspace = pass.workspace;
    const CaptureStatus status = workspace.document.state.status;
    if (is_capture_active(status)) {
        // The conditional evaluates just one of the two row() calls, so only one row appears. Both
        // lead to the same TogglePause, which carries no direction; only the label and icon tell
        // the user which way it goes.
        const bool toggled =
            status == CaptureStatus::Paused
                ? row(ui, text(catalog, "menu.resume_capture"), quarn::IconKind::Play)
                : row(ui, text(catalog, "menu.pause_capture"), quarn::IconKind::Pause);
        if (toggled) actions.emplace_back(action::TogglePause{});
        // Stop and Start can share the F5 hint because they sit in opposite branches and are never
        // shown together.
        if (row(ui, text(catalog, "menu.stop_capture"), quarn::IconKind::Stop,
                plain(quarn::Key::F5)))
            actions.emplace_back(action::StopCapture{});
    } else if (row(ui, text(catalog, "menu.start_capture"), quarn::IconKind::Record,
                   plain(quarn::Key::F5))) {
        actions.emplace_back(action::StartCapture{});
    }
    if (row(ui, text(catalog, "menu.clear_session"), quarn::IconKind::Trash))
        actions.emplace_back(action::ClearSession{});
    separator(ui, pass);
    if (row(ui, text(catalog, "menu.trigger_config"), quarn::IconKind::Zap)) {
        // The drafts are filled from the workspace's trigger before the dialog is selected, so the
        // dialog has them from its first drawing.
        load_trigger_drafts(workspace.trigger, draft);
        draft.dialog = ShellDialog::CaptureTrigger;
    }
    if (row(ui, text(catalog, "menu.refresh_env"), quarn::IconKind::Refresh))
        actions.emplace_back(action::RefreshAdapters{});
    // Where the usbmon buses are the adapters, their access dialog, fresh from a scan.
    const auto& adapters = workspace.adapters;
    // An empty adapter list gives false, so the access row is absent until at least one Linux
    // adapter is listed.
    const bool usbmon = std::any_of(adapters.begin(), adapters.end(), [](const auto& a) {
        return a.platform == CapturePlatform::Linux;
    });
    // The row() call must stay to the right of the test: && then skips it on other platforms, and
    // the row is neither drawn nor clickable.
    if (usbmon && row(ui, text(catalog, "menu.linux_access"), quarn::IconKind::ShieldCheck)) {
        draft.dialog = ShellDialog::LinuxCaptureAccess;
        // The dialog is selected at once, but the scan is only queued here and its result comes
        // later.
        actions.emplace_back(action::RefreshAdapters{});
    }
}

// The check marks come from the workspace's tab, not from the click, so a mark moves only once
// SelectWorkspaceTab has been carried out. Picking the tab that is already checked queues the
// action all the same.
void draw_view_menu(quarn::Ui& ui, const ViewPass& pass, const quarn::MenuContext&) {
    const quarn::Catalog& catalog = pass.catalog;
    UiActions& actions = pass.actions;
    const WorkspaceTab workspace_tab = pass.workspace.workspace_tab;
    if (row(ui, text(catalog, "tab.trace"), quarn::IconKind::Activity, std::nullopt,
            workspace_tab == WorkspaceTab::Trace))
        actions.emplace_back(action::SelectWorkspaceTab{WorkspaceTab::Trace});
    if (row(ui, text(catalog, "tab.descriptors"), quarn::IconKind::ListTree, std::nullopt,
            workspace_tab == WorkspaceTab::Descriptors))
        actions.emplace_back(action::SelectWorkspaceTab{WorkspaceTab::Descriptors});
    separator(ui, pass);
    if (row(ui, text(catalog, "menu.toggle_sidebar"), quarn::IconKind::PanelLeft))
        actions.emplace_back(action::ToggleSidebar{});
    if (row(ui, text(catalog, "menu.toggle_scope"), quarn::IconKind::AudioWaveform))
        actions.emplace_back(action::ToggleScope{});
}

void draw_export_menu(quarn::Ui& ui, const ViewPass& pass, const quarn::MenuContext&) {
    const quarn::Catalog& catalog = pass.catalog;
    UiActions& actions = pass.actions;
    // One table line holds all that a format row needs: the catalog key, the icon and the kind
    // handed to ShowExportDialog. Clicking the second data row, for example, queues
    // ShowExportDialog with ExportKind::Csv. The keys are views of string literals, so the tables
    // own no text.
    struct ExportRow {
        std::string_view key;
        quarn::IconKind icon;
        ExportKind kind;
    };
    // The same row, hint and action as in the File menu; keep the two in step.
    if (row(ui, text(catalog, "menu.save_session"), quarn::IconKind::Save, command(quarn::Key::S)))
        actions.emplace_back(action::ShowSaveDialog{});
    separator(ui, pass);
    constexpr ExportRow data[] = {
        {"menu.export_pcapng", quarn::IconKind::File, ExportKind::Pcapng},
        {"menu.export_csv", quarn::IconKind::FileText, ExportKind::Csv},
        {"menu.export_json", quarn::IconKind::Braces, ExportKind::Json},
        {"menu.export_txt", quarn::IconKind::File, ExportKind::PlainText}};
    for (const ExportRow& r : data)
        if (row(ui, text(catalog, r.key), r.icon))
            actions.emplace_back(action::ShowExportDialog{r.kind});
    separator(ui, pass);
    constexpr ExportRow reports[] = {
        {"menu.export_pdf", quarn::IconKind::Printer, ExportKind::Pdf},
        {"menu.export_html", quarn::IconKind::FileCode, ExportKind::Html},
        {"menu.export_brief", quarn::IconKind::FileText, ExportKind::Markdown}};
    for (const ExportRow& r : reports)
        if (row(ui, text(catalog, r.key), r.icon))
            actions.emplace_back(action::ShowExportDialog{r.kind});
    separator(ui, pass);
    if (row(ui, text(catalog, "menu.copy_summary"), quarn::IconKind::Copy,
            command(quarn::Key::C, true)))
        actions.emplace_back(action::CopySummary{});
}

// Most labels come from the product's catalog, but the settings row looks its key up in the kit's.
// A key moved between the two catalogs needs its lookup changed as well.
void draw_tools_menu(quarn::Ui& ui, const ViewPass& pass, const quarn::MenuContext&) {
    const quarn::Catalog& product = pass.catalog;
    UiActions& actions = pass.actions;
    if (row(ui, text(product, "menu.copy_summary"), quarn::IconKind::Copy,
            command(quarn::Key::C, true)))
        actions.emplace_back(action::CopySummary{});
    if (row(ui, text(product, "menu.jump_error"), quarn::IconKind::AlertCircle,
            plain(quarn::Key::F8)))
        actions.emplace_back(action::NextError{});
    if (row(ui, text(product, "menu.find_trace"), quarn::IconKind::Search,
            command(quarn::Key::F))) {
        // The focus request needs the tab change with it: draw_shell_frame leaves out the whole
        // trace layout while the Descriptors tab is selected. The flag is the same one that
        // handle_global_shortcuts receives.
        pass.draft.focus_filter = true;
        actions.emplace_back(action::SelectWorkspaceTab{WorkspaceTab::Trace});
    }
    separator(ui, pass);
    if (row(ui, text(pass.kit, "settings.open"), quarn::IconKind::Settings))
        pass.draft.dialog = ShellDialog::Settings;
}

// These rows push no actions. They all write the draft's single dialog value, so choosing one
// replaces whatever dialog was set before.
void draw_help_menu(quarn::Ui& ui, const ViewPass& pass, const quarn::MenuContext&) {
    ShellDialog& dialog = pass.draft.dialog;
    if (row(ui, text(pass.catalog, "menu.shortcuts"), quarn::IconKind::Keyboard))
        dialog = ShellDialog::KeyboardShortcuts;
    separator(ui, pass);
    if (row(ui, quarn::format_text(pass.kit, "about.title", {{"product", "Korvane"}}),
            quarn::IconKind::Info))
        dialog = ShellDialog::About;
    if (row(ui, text(pass.kit, "about.notices"), quarn::IconKind::FileCheck))
        dialog = ShellDialog::Notices;
}

// ---- the bar

namespace {

// A heading of the bar whose menu `draw` fills.
template <class Draw>
void heading(quarn::Ui& bar, const ViewPass& pass, std::string_view label, Draw draw) {
    // The lambda holds references to draw and pass, so it is valid only while heading() runs and
    // must not be kept for a later frame.
    quarn::menu_button(bar, label, [&](quarn::Ui& menu, const quarn::MenuContext& context) {
        draw(menu, pass, context);
    });
}

}  // namespace

// Public so that this one menu can be placed outside the full bar; draw_menu_bar calls it too,
// which keeps both uses the same.
void draw_capture_menu_button(quarn::Ui& ui, const ViewPass& pass) {
    heading(ui, pass, quarn::lookup_text(pass.catalog, "menu.capture"), draw_capture_menu);
}

void draw_tools_menu_button(quarn::Ui& ui, const ViewPass& pass) {
    heading(ui, pass, quarn::lookup_text(pass.catalog, "menu.tools"), draw_tools_menu);
}

void draw_help_menu_button(quarn::Ui& ui, const ViewPass& pass) {
    heading(ui, pass, quarn::lookup_text(pass.kit, "menu.help"), draw_help_menu);
}

void draw_menu_bar(quarn::Ui& ui, const ViewPass& pass,
                   const std::function<void(quarn::Style&)>& style) {
    // The headings must be added to the inner bar Ui, not to the outer ui, and their calls follow
    // the order of the menus. File and Help take their titles from the kit's catalog, the other
    // four from the product's.
    quarn::run_menu_bar(ui, kMenuBarSalt, style, [&](quarn::Ui& bar) {
        heading(bar, pass, quarn::lookup_text(pass.kit, "menu.file"), draw_file_menu);
        draw_capture_menu_button(bar, pass);
        heading(bar, pass, quarn::lookup_text(pass.catalog, "menu.view"), draw_view_menu);
        heading(bar, pass, quarn::lookup_text(pass.catalog, "menu.export"), draw_export_menu);
        draw_tools_menu_button(bar, pass);
        draw_help_menu_button(bar, pass);
    });
}

}  // namespace korvane::shell
