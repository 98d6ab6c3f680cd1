// The Linux capture access dialog: whether usbmon capture access is in place, the manual
// commands with a copy button, and the footer's Refresh, Close and repair buttons. The repair
// button only asks the controller for the repair (EnableUsbmon): the window itself starts no
// process.
#include <string>

#include "domain/workspace.hpp"
#include "quarn/components/badge.hpp"
#include "quarn/components/button.hpp"
#include "quarn/components/modal.hpp"
#include "quarn/components/text_line.hpp"
#include "ui/shell/help_dialogs.hpp"

namespace korvane::shell {

namespace {

// Builds the spec afresh on every call and returns whether this pass saw a primary click, so a
// caller can set its outcome flag straight from the result. A button without an icon passes
// quarn::kNoIcon.
bool small_button(quarn::Ui& ui, std::string_view label, quarn::ButtonVariant variant,
                  quarn::IconKind leading) {
    quarn::ButtonSpec spec;
    spec.label = label;
    spec.variant = variant;
    spec.size = quarn::ButtonSize::Small;
    spec.leading_icon = leading;
    return quarn::button(spec, ui).primary_clicked();
}

}  // namespace

// The ready flag alone picks the branch. The adapter list is read only when access is ready, and
// the explanation replaces it otherwise. Ready with no readable adapters still gives the success
// badge, with an empty list in the detail text.
LinuxAccessState linux_access_state(const UsbmonAccess& access, const quarn::Catalog& catalog) {
    LinuxAccessState state;
    if (access.ready) {
        std::string adapters;
        for (const std::string& a : access.readable_adapters) {
            // Testing the joined text rather than an index puts the separator between names only:
            // "usbmon1" and "usbmon2" become "usbmon1, usbmon2".
            if (!adapters.empty()) adapters += ", ";
            adapters += a;
        }
        state.badge = quarn::lookup_text(catalog, "linux.ready_badge");
        state.tone = quarn::Tone::Success;
        state.detail = quarn::format_text(catalog, "linux.readable", {{"adapters", adapters}});
    } else {
        state.badge = quarn::lookup_text(catalog, "linux.needed_badge");
        state.tone = quarn::Tone::Warning;
        state.detail = quarn::lookup_text(catalog, "linux.explain");
    }
    return state;
}

// An empty list gives an empty text, which draw_linux_access_body takes as the sign to leave out
// the whole command section.
std::string join_access_commands(std::span<const std::string> commands) {
    std::string joined;
    for (const std::string& c : commands) {
        if (!joined.empty()) joined += '\n';
        joined += c;
    }
    return joined;
}

// Draws the state card first, then the manual commands if there are any. The workspace is only
// read; the one thing written is outcome.copy_text.
void draw_linux_access_body(quarn::Ui& ui, const ViewPass& pass, LinuxAccessOutcome& outcome) {
    const UsbmonAccess& access = pass.workspace.environment;
    const std::optional<UsbmonRepairReport>& repair = pass.workspace.usbmon_repair;
    const quarn::Catalog& catalog = pass.catalog;
    const quarn::Theme& theme = pass.theme;
    ui.set_min_width(ui.available_width());
    ui.set_item_spacing({ui.item_spacing().x, 10.0f});
    const LinuxAccessState state = linux_access_state(access, catalog);
    // Follows the same flag as the badge's tone, so the strip and the badge cannot disagree.
    const quarn::Color32 accent = access.ready ? theme.success : theme.warning;
    auto card = quarn::Frame::none()
                    .with_fill(theme.surface)
                    .with_stroke(quarn::Stroke(1.0f, theme.border))
                    .with_corner_radius(quarn::CornerRadius::same(8))
                    .with_inner_margin(quarn::Margin{14.0f, 12.0f, 10.0f, 10.0f})
                    .show(ui, [&](quarn::Ui& c) {
                        c.set_min_width(c.available_width());
                        c.set_item_spacing({c.item_spacing().x, 6.0f});
                        quarn::badge({state.badge, state.tone}, c);
                        c.label(state.detail, std::nullopt, theme.text, true);
                        // The report of the last repair has its own ready flag, and its colour
                        // follows that one. It can therefore differ from the card's accent, which
                        // follows the current access state.
                        if (repair) {
                            c.label(repair->message, quarn::FontId::proportional(11.5f),
                                    repair->ready ? theme.success : theme.warning, true);
                        }
                    });
    // The strip needs the card's final rectangle, so it is painted after the card and lies over
    // its left margin. With the card from y 100 to 180 it runs from 102 to 178, 3.5 wide, inside
    // the 14 margin and clear of the text.
    const quarn::Rect r = card.response.rect;
    ui.painter().rect_filled(
        quarn::Rect{{r.min.x, r.min.y + 2.0f}, {r.min.x + 3.5f, r.max.y - 2.0f}},
        quarn::CornerRadius::same(2), accent);

    const std::string commands = join_access_commands(access.access_commands);
    if (commands.empty()) return;
    ui.with_layout(quarn::Layout::left_to_right(quarn::Align::Center), [&](quarn::Ui& row) {
        row.label(quarn::lookup_text(catalog, "linux.manual"), quarn::FontId::proportional(11.5f),
                  theme.text_muted, false);
        // The nested right-to-left layout pushes the copy button to the far end of the heading's
        // row. It hands over the full joined commands, not the shortened text drawn below.
        row.with_layout(quarn::Layout::right_to_left(quarn::Align::Center), [&](quarn::Ui& right) {
            if (small_button(right, quarn::lookup_text(catalog, "linux.copy_cmds"),
                             quarn::ButtonVariant::Ghost, quarn::IconKind::Copy))
                outcome.copy_text = commands;
        });
    });
    quarn::Frame::none()
        .with_fill(theme.surface)
        .with_stroke(quarn::Stroke(1.0f, theme.border))
        .with_corner_radius(quarn::CornerRadius::same(7))
        .with_inner_margin(quarn::Margin::same(10.0f))
        .show(ui, [&](quarn::Ui& c) {
            c.set_min_width(std::max(c.available_width(), 260.0f));
            // A command too long for the block ends with "…"; Copy Commands and the block's
            // tooltip give every command whole.
            const quarn::FontId font = quarn::FontId::monospace(11.0f);
            std::string shown;
            bool cut = false;
            // Each command is fitted to the width on its own, so a long one loses its end without
            // affecting the others, and every command keeps one line. The flag cut stays set once
            // one line was shortened, and only then does the block get its tooltip.
            for (std::size_t i = 0; i < access.access_commands.size(); ++i) {
                const quarn::FittedText line = quarn::fit_text_with_ellipsis(
                    c.ctx(), access.access_commands[i], font, c.available_width());
                if (i > 0) shown += '\n';
                shown += line.galley->text;
                cut |= line.shortened;
            }
            const quarn::Response block = c.label(shown, font, theme.text, false);
            if (cut) block.on_hover_text(commands);
        });
}

// Refresh sits at the left. In the right-to-left group the first button added is the outermost, so
// the repair button takes the right edge and Close stands to its left. The repair button is drawn
// whatever the access state is.
void draw_linux_access_footer(quarn::Ui& ui, const ViewPass& pass, LinuxAccessOutcome& outcome) {
    const quarn::Catalog& catalog = pass.catalog;
    ui.with_layout(quarn::Layout::left_to_right(quarn::Align::Center), [&](quarn::Ui& row) {
        if (small_button(row, quarn::lookup_text(catalog, "linux.refresh"),
                         quarn::ButtonVariant::Ghost, quarn::IconKind::Refresh))
            outcome.refresh = true;
        row.with_layout(quarn::Layout::right_to_left(quarn::Align::Center), [&](quarn::Ui& right) {
            right.set_item_spacing({6.0f, right.item_spacing().y});
            if (small_button(right, quarn::lookup_text(catalog, "linux.fix_btn"),
                             quarn::ButtonVariant::Primary, quarn::IconKind::ShieldCheck))
                outcome.enable_usbmon = true;
            if (small_button(right, quarn::lookup_text(catalog, "linux.close"),
                             quarn::ButtonVariant::Ghost, quarn::kNoIcon))
                outcome.close = true;
        });
    });
}

void draw_linux_access_dialog(quarn::Ui& ui, const ViewPass& pass) {
    quarn::Context& ctx = ui.ctx();
    const quarn::Catalog& catalog = pass.catalog;
    UiActions& actions = pass.actions;
    quarn::ModalSpec spec;
    spec.id = quarn::Id::make("korvane-linux-access");
    spec.title = quarn::lookup_text(catalog, "linux.title");
    spec.close_label = "Close";
    spec.width = 540.0f;
    // A fresh record each pass makes a click count once. Both callbacks fill it by reference
    // during the modal call, so it must be read only after that call.
    LinuxAccessOutcome outcome;
    const auto result = quarn::modal(
        ctx, spec, [&](quarn::Ui& body) { draw_linux_access_body(body, pass, outcome); },
        [&](quarn::Ui& footer) { draw_linux_access_footer(footer, pass, outcome); });
    if (outcome.copy_text)
        actions.emplace_back(action::CopyText{"usbmon commands", std::move(*outcome.copy_text)});
    if (outcome.enable_usbmon) actions.emplace_back(action::EnableUsbmon{});
    if (outcome.refresh) actions.emplace_back(action::RefreshAdapters{});
    // The modal's own close and the footer's Close end here alike. The pending live start is
    // dropped together with the dialog, so none stays marked as waiting once the dialog is gone.
    // Copy, repair and refresh do not close it.
    if (result.closed || outcome.close) {
        pass.draft.pending_live_start = false;
        pass.draft.dialog = ShellDialog::None;
    }
}

}  // namespace korvane::shell
