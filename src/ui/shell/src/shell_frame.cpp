/*
 * Lays out the whole window once per pass and returns what the user asked for as a list of
 * actions, which the caller carries out. The theme is settled first, then one ViewPass ties the
 * frame's data, the draft and the action list together for the views. Bars and panels are placed
 * before the central panel, because each takes its share of the Ui and the centre gets the rest;
 * the dialog host and the drop overlay follow. The draft carries panel sizes, the open dialog and
 * the notice timer from one pass to the next.
 */
#include <algorithm>
#include <optional>
#include <string>

#include "app/core/product_theme.hpp"
#include "domain/workspace.hpp"
#include "quarn/components/status_bar.hpp"
#include "quarn/components/window_chrome.hpp"
#include "quarn/containers.hpp"
#include "quarn/theme/theme.hpp"
#include "ui/descriptors/descriptors_workspace.hpp"
#include "ui/inspector/inspector.hpp"
#include "ui/inspector/scope.hpp"
#include "ui/shell/menus.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/status.hpp"
#include "ui/trace/trace_view.hpp"

namespace korvane::shell {

namespace {

quarn::Frame panel_frame(quarn::Color32 fill, quarn::Margin margin = {}) {
    quarn::Frame f = quarn::Frame::none();
    f.fill = fill;
    f.inner_margin = margin;
    return f;
}

// The left sidebar, the bottom inspector and the trace centre (the activity scope above the
// trace table while the oscilloscope is shown).
void draw_trace_layout(quarn::Ui& ui, const ViewPass& pass) {
    const quarn::Theme& theme = pass.theme;
    ShellState& draft = pass.draft;
    const AppSettings& settings = pass.workspace.settings;
    if (settings.left_sidebar_open) {
        // The remembered width may lie outside the limits, so it is clamped before it serves as
        // the default. While the sidebar is closed the stored width is left alone and is there
        // again when it reopens.
        const float initial =
            std::clamp(draft.panel_sizes[kSidebarWidth], kSidebarMinWidth, kSidebarMaxWidth);
        auto shown = quarn::Panel::left("korvane-left-sidebar")
                         .resizable(true)
                         .size_range(kSidebarMinWidth, kSidebarMaxWidth)
                         .default_size(initial)
                         .show_separator_line(false)
                         .frame(panel_frame(theme.surface, quarn::Margin::same(10.0f)))
                         .show_inside(ui, [&](quarn::Ui& side) {
                             // This rectangle lies inside the 10-point margin, so the line is
                             // moved out by the same 10 points to reach the panel's edge: with
                             // r.max.x at 250 it is drawn at 259.5. A new margin needs these
                             // numbers changed too.
                             const quarn::Rect r = side.max_rect();
                             const float x = r.max.x + 10.0f - 0.5f;
                             side.painter().vline(x, r.min.y - 10.0f, r.max.y + 10.0f,
                                                  quarn::Stroke(1.0f, theme.border));
                             trace::draw_sidebar_scroll(side, pass);
                         });
        // The width really shown is stored, so a drag of the edge is remembered.
        draft.panel_sizes[kSidebarWidth] = shown.response.rect.width();
    }
    // The inspector may take 48 % of the height, but its limit never falls below 180: 1000 points
    // gives 480, while 300 would give 144 and so gets 180.
    const float maximum = std::max(0.48f * ui.available_height(), 180.0f);
    // A stored height of 100 is raised to 175, and one of 600 under a maximum of 480 becomes 480.
    // std::clamp needs its lower bound not to exceed the upper, so kInspectorMinHeight must stay
    // at or below the 180 that maximum guarantees.
    const float initial =
        std::clamp(std::min(maximum, std::max(175.0f, draft.panel_sizes[kInspectorHeight])),
                   kInspectorMinHeight, maximum);
    auto inspector = quarn::Panel::bottom("korvane-inspector-panel")
                         .resizable(true)
                         .size_range(kInspectorMinHeight, maximum)
                         .default_size(initial)
                         .show_separator_line(false)
                         .frame(panel_frame(theme.surface))
                         .show_inside(ui, [&](quarn::Ui& bottom) {
                             const quarn::Rect r = bottom.max_rect();
                             bottom.painter().hline(r.min.x, r.max.x, r.min.y + 0.5f,
                                                    quarn::Stroke(1.0f, theme.border));
                             inspector::draw_inspector_panel(bottom, pass);
                         });
    draft.panel_sizes[kInspectorHeight] = inspector.response.rect.height();
    // Comes last because it fills what the sidebar and inspector have left. The scope is drawn
    // before the table and so takes the top.
    quarn::central_panel(ui, panel_frame(theme.background), [&](quarn::Ui& centre) {
        if (settings.show_oscilloscope) inspector::draw_scope_panel(centre, pass);
        trace::draw_trace_table(centre, pass);
    });
}

}  // namespace

UiActions draw_shell_frame(quarn::Ui& ui, const ShellFrameContext& frame, ShellState& draft) {
    UiActions actions;
    quarn::Context& ctx = ui.ctx();
    const SessionWorkspace& ws = frame.workspace;

    // 1. Theme, then the views' context of the pass in it.
    const bool dark = use_dark_palette(ws.settings.theme, ctx.system_theme());
    const quarn::Theme theme = product_theme(dark);
    quarn::apply_theme(theme, ui);
    // The pass refers to the local action list and to the draft, so whatever the views push
    // through it ends up in the returned list. It must not outlive this call.
    const ViewPass pass = make_view_pass(ui, frame, draft, actions);

    // 2. Title bar.
    if (draw_title_bar(ui, pass)) actions.emplace_back(action::CloseWindow{});

    // 3-5. Status bar and the notice's dismissal.
    const quarn::Response bar = draw_status_bar(ui, pass);
    // The whole status bar becomes a click target, but only while there is a notice to dismiss.
    if (ws.last_notice) {
        const quarn::Response click =
            ui.interact(bar.rect, quarn::Id::make("korvane-status-dismiss"), quarn::Sense::click());
        if (click.primary_clicked()) actions.emplace_back(action::DismissNotice{});
    }
    std::optional<quarn::StatusMessage> tracked;
    // Only Info and Success notices are handed to the timeout. Other levels leave tracked empty,
    // so they do not run out by this timer and wait for a click.
    if (ws.last_notice && (ws.last_notice->level == NoticeLevel::Info ||
                           ws.last_notice->level == NoticeLevel::Success)) {
        tracked = quarn::StatusMessage{ws.last_notice->title, ws.last_notice->message};
    }
    // The draft keeps the kit's timeout state as (title, message, expiry).
    quarn::StatusTimeout timer;
    // The kit's timer is a local, rebuilt here from the draft and written back after the call;
    // without that round trip the expiry would be lost between passes.
    if (draft.status_timer.message) {
        timer.current = quarn::StatusTimeout::Held{draft.status_timer.message->first,
                                                   draft.status_timer.message->second,
                                                   draft.status_timer.expires_at};
    }
    const bool expired = quarn::status_timeout(timer, ctx, tracked);
    // Cleared first, so that a timer which no longer holds a message leaves no old one in the
    // draft.
    draft.status_timer = {};
    if (timer.current) {
        draft.status_timer.message = std::pair{timer.current->title, timer.current->text};
        draft.status_timer.expires_at = timer.current->expires_at;
    }
    // A click on the bar in the same pass queues DismissNotice as well, so the list can hold it
    // twice.
    if (expired) actions.emplace_back(action::DismissNotice{});

    // The progress of long work, above the status bar.
    draw_work_progress(ui, pass);

    // 6. Toolbar.
    draw_toolbar(ui, pass);

    // 7. Global shortcuts, only without a dialog and without the startup screen.
    if (!draft.startup_visible && draft.dialog == ShellDialog::None)
        handle_global_shortcuts(shortcut_input(ctx, ws), actions, draft.focus_filter);

    // 8. Central area.
    quarn::Rect central;
    quarn::central_panel(ui, panel_frame(theme.background), [&](quarn::Ui& area) {
        // Kept for the drop overlay, which is painted after this callback and covers just this
        // area.
        central = area.max_rect();
        // The descriptors view takes the place of the whole trace layout, sidebar and inspector
        // included.
        if (ws.workspace_tab == WorkspaceTab::Descriptors) {
            descriptors::draw_descriptors_workspace(area, pass);
            return;
        }
        draw_trace_layout(area, pass);
    });

    // 9. The open dialog or the startup screen.
    draw_dialog_host(ui, pass);

    // 10. Drop overlay.
    if (draft.dialog == ShellDialog::None && frame.hovered_file) {
        // The test above has made sure that hovered_file holds a name, so it can be read here. An
        // open dialog suppresses the overlay.
        const std::string text =
            quarn::format_text(pass.catalog, "drop.overlay", {{"file", *frame.hovered_file}});
        // A foreground layer puts the overlay above the panels drawn earlier in the pass.
        quarn::Painter painter = ctx.layer_painter(
            quarn::LayerId{quarn::Order::Foreground, quarn::Id::make("korvane-drop-overlay")});
        quarn::paint_drop_overlay(ctx, painter, central, quarn::CornerRadius::same(10), theme.dark,
                                  theme.accent, text);
    }

    // 11. Window edges.
    quarn::handle_window_resize_edges(ctx);
    return actions;
}

}  // namespace korvane::shell
