/*
 * Draws the bar across the top of the window and turns clicks into actions queued on the pass or
 * into changes of the dialog drafts. The workspace is only read, so what a click asks for shows
 * once the queued action has been carried out. Control runs in drawing order: sidebar switch,
 * capture buttons picked by capture status and adapter state, clear, trigger, tabs, then the file
 * buttons in a nested row filled from the right edge. A click on the trigger button copies the
 * applied trigger into the drafts before it names the dialog to show, so the dialog edits copies.
 */
#include <algorithm>
#include <array>
#include <string>

#include "domain/workspace.hpp"
#include "quarn/components/button.hpp"
#include "quarn/components/divider.hpp"
#include "quarn/components/tabs.hpp"
#include "quarn/containers.hpp"
#include "quarn/theme/theme.hpp"
#include "ui/shell/shell.hpp"

namespace korvane::shell {

namespace {

bool clicked(const quarn::Response& r) {
    return r.primary_clicked();
}

// No adapter is available, and one of them is of `platform`.
bool setup_needed(const SessionWorkspace& ws, CapturePlatform platform) {
    // The two scans are separate: this one asks about `platform`, the next about adapters of every
    // platform. With an unavailable Linux adapter beside an available Windows one, asking for
    // Linux gives false.
    const bool of_platform = std::any_of(ws.adapters.begin(), ws.adapters.end(),
                                         [&](const auto& a) { return a.platform == platform; });
    const bool available = std::any_of(ws.adapters.begin(), ws.adapters.end(), [](const auto& a) {
        return a.status == AdapterStatus::Available;
    });
    // An empty adapter list gives false too, and the toolbar then falls through to the plain
    // record button.
    return of_platform && !available;
}

}  // namespace

// Overwrites all the trigger drafts from the applied trigger, so edits abandoned in an earlier
// dialog do not come back. A filter that is not set becomes an empty string, which the dialog's
// check accepts.
void load_trigger_drafts(const CaptureTrigger& trigger, ShellState& draft) {
    draft.trigger_enabled = trigger.enabled;
    draft.trigger_status_error = trigger.status_error;
    draft.trigger_endpoint = trigger.endpoint.value_or("");
    draft.trigger_text = trigger.text.value_or("");
    draft.trigger_hex = trigger.hex.value_or("");
    // The test is for presence, not for the number, so a limit of 0 is drafted as "0" and only a
    // missing one as an empty field.
    draft.trigger_limit = trigger.packet_limit ? std::to_string(*trigger.packet_limit) : "";
    // While this text is not empty the dialog body checks the drafts on every draw. Clearing it
    // lets the dialog open without a message, and nothing is checked until Apply.
    draft.trigger_refusal.clear();
}

void draw_toolbar(quarn::Ui& ui, const ViewPass& pass) {
    const SessionWorkspace& ws = pass.workspace;
    ShellState& draft = pass.draft;
    UiActions& actions = pass.actions;
    const quarn::Catalog& cat = pass.catalog;
    const quarn::Theme& theme = pass.theme;
    const CaptureStatus status = ws.document.state.status;
    const bool active = is_capture_active(status);
    // Matters only inside the active branch below, where it picks the label and icon of one
    // button.
    const bool paused = status == CaptureStatus::Paused;

    quarn::Frame fill = quarn::Frame::none();
    fill.fill = theme.surface;
    fill.inner_margin = quarn::Margin{10.0f, 10.0f, 0.0f, 0.0f};
    // The panel's own separator is turned off and its response kept, because the border is painted
    // by hand once the panel's rectangle is known.
    auto shown =
        quarn::Panel::top("korvane-toolbar")
            .exact_size(42.0f)
            .show_separator_line(false)
            .frame(fill)
            .show_inside(ui, [&](quarn::Ui& bar) {
                bar.with_layout(quarn::Layout::left_to_right(quarn::Align::Center), [&](quarn::Ui&
                                                                                            row) {
                    // Only the horizontal gap is set; the vertical one is carried over from the
                    // row.
                    row.set_item_spacing({6.0f, row.item_spacing().y});
                    // This helper and `small` draw at the moment they are called, so the order of
                    // the calls below is the order of the buttons on screen.
                    auto ghost_icon = [&](std::string_view key, quarn::IconKind kind,
                                          bool selected) {
                        return quarn::icon_button(
                            {quarn::lookup_text(cat, key), kind, quarn::Tone::None,
                             quarn::ButtonVariant::Ghost, quarn::IconButtonSize::Density, selected},
                            row);
                    };
                    auto small = [&](std::string_view key, quarn::IconKind kind,
                                     quarn::ButtonVariant variant, bool selected = false) {
                        quarn::ButtonSpec spec;
                        spec.label = quarn::lookup_text(cat, key);
                        spec.leading_icon = kind;
                        spec.variant = variant;
                        spec.size = quarn::ButtonSize::Small;
                        spec.selected = selected;
                        return quarn::button(spec, row);
                    };
                    // The highlight comes from the stored setting, so it changes after
                    // ToggleSidebar has been handled and not in the draw that saw the click.
                    if (clicked(ghost_icon("menu.toggle_sidebar", quarn::IconKind::PanelLeft,
                                           ws.settings.left_sidebar_open))) {
                        actions.emplace_back(action::ToggleSidebar{});
                    }
                    quarn::vertical_separator(row);
                    // One chain fills this slot, and its order matters. An active capture comes
                    // first, so Stop stays in reach even when no adapter reports itself available.
                    // Linux is asked before Windows, so with unavailable adapters of both the
                    // Linux setup button is drawn.
                    if (active) {
                        if (clicked(small("tool.stop", quarn::IconKind::Stop,
                                          quarn::ButtonVariant::SoftDanger))) {
                            actions.emplace_back(action::StopCapture{});
                        }
                        // Just one of the two buttons is drawn, since the call that reads the
                        // click also draws. Both lead to the same toggle action.
                        const bool toggled =
                            paused ? clicked(small("tool.resume", quarn::IconKind::Play,
                                                   quarn::ButtonVariant::Ghost))
                                   : clicked(small("tool.pause", quarn::IconKind::Pause,
                                                   quarn::ButtonVariant::Ghost));
                        if (toggled) actions.emplace_back(action::TogglePause{});
                    } else if (setup_needed(ws, CapturePlatform::Linux)) {
                        // The usbmon buses need access first: the dialog, with
                        // the capture to follow once a scan finds access.
                        if (clicked(small("tool.setup_capture", quarn::IconKind::ShieldCheck,
                                          quarn::ButtonVariant::Primary))) {
                            draft.dialog = ShellDialog::LinuxCaptureAccess;
                            draft.pending_live_start = true;
                            actions.emplace_back(action::RefreshAdapters{});
                        }
                    } else if (setup_needed(ws, CapturePlatform::Windows)) {
                        if (clicked(small("tool.repair_usbpcap", quarn::IconKind::ShieldAlert,
                                          quarn::ButtonVariant::Primary))) {
                            // Unlike the Linux branch, this one opens no dialog and leaves
                            // `pending_live_start` alone.
                            actions.emplace_back(action::RepairUsbpcapSetup{});
                        }
                    } else if (clicked(small("tool.record", quarn::IconKind::Record,
                                             quarn::ButtonVariant::Primary))) {
                        actions.emplace_back(action::StartCapture{});
                    }
                    // Stands outside the chain above, so it can be clicked during a capture as
                    // well.
                    if (clicked(ghost_icon("tool.clear", quarn::IconKind::Trash, false))) {
                        actions.emplace_back(action::ClearSession{});
                    }
                    // Lit by the applied trigger, not by the draft: ticking the box in the dialog
                    // does not light it before Apply has been handled.
                    if (clicked(small("tool.trigger", quarn::IconKind::Zap,
                                      quarn::ButtonVariant::Ghost, ws.trigger.enabled))) {
                        // Must come with the opening of the dialog, which itself never loads the
                        // drafts.
                        load_trigger_drafts(ws.trigger, draft);
                        draft.dialog = ShellDialog::CaptureTrigger;
                    }
                    quarn::vertical_separator(row);
                    const std::array<quarn::TabItem, 2> tabs{
                        quarn::TabItem{std::nullopt, quarn::lookup_text(cat, "tab.trace"),
                                       quarn::IconKind::Activity, true},
                        quarn::TabItem{std::nullopt, quarn::lookup_text(cat, "tab.descriptors"),
                                       quarn::IconKind::ListTree, true}};
                    // The strip's items in the order of the tabs.
                    std::size_t selected = ws.workspace_tab == WorkspaceTab::Descriptors ? 1 : 0;
                    // The strip gets the address of `selected`, so after the call it holds the new
                    // choice: a click on the second tab leaves 1, which becomes Descriptors below.
                    // It is rebuilt from the workspace on each draw and remembers nothing itself.
                    const quarn::Response tab = quarn::tabs(
                        {tabs, quarn::Id::make("korvane-tabs"), &selected, 0, true, false}, row);
                    if (tab.changed) {
                        actions.emplace_back(action::SelectWorkspaceTab{
                            selected == 1 ? WorkspaceTab::Descriptors : WorkspaceTab::Trace});
                    }
                    // Takes the width left over by the row and fills it from the right edge
                    // inwards.
                    row.with_layout(
                        quarn::Layout::right_to_left(quarn::Align::Center), [&](quarn::Ui& right) {
                            right.set_item_spacing({6.0f, right.item_spacing().y});
                            auto end_icon = [&](std::string_view key, quarn::IconKind kind) {
                                return quarn::icon_button(
                                    {quarn::lookup_text(cat, key), kind, quarn::Tone::None,
                                     quarn::ButtonVariant::Ghost, quarn::IconButtonSize::Density,
                                     false},
                                    right);
                            };
                            // The first button drawn here lands furthest right, so save is at the
                            // edge and open to its left. Keeping the clicks in two flags lets the
                            // actions be queued in another order than the drawing.
                            const bool save =
                                clicked(end_icon("menu.save_session", quarn::IconKind::Save));
                            const bool open =
                                clicked(end_icon("menu.open_capture", quarn::IconKind::FolderOpen));
                            // In drawing order of the row, left to right: open, then save.
                            if (open) actions.emplace_back(action::ShowOpenDialog{});
                            if (save) actions.emplace_back(action::ShowSaveDialog{});
                        });
                });
            });
    const quarn::Rect r = shown.response.rect;
    // The line is centred half a unit above the bottom edge, so its full width of 1 stays inside
    // the panel: with a bottom at 42 it covers 41 to 42. It is painted after the panel, or the
    // fill would hide it.
    ui.painter().hline(r.min.x, r.max.x, r.max.y - 0.5f, quarn::Stroke(1.0f, theme.border));
}

}  // namespace korvane::shell
