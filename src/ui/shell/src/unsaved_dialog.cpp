// The question whether to save the session's unsaved changes before a step that would drop
// them.
#include <optional>
#include <string>

#include "quarn/components/button.hpp"
#include "quarn/components/modal.hpp"
#include "quarn/i18n/language.hpp"
#include "quarn/theme/theme.hpp"
#include "ui/shell/dialogs.hpp"

namespace korvane::shell {

// Draws the dialog and, once there is an answer, queues exactly one action with it and closes. A
// draw without an answer changes nothing, so the question stays up.
void draw_unsaved_changes_dialog(quarn::Ui& ui, const ViewPass& pass) {
    quarn::Context& ctx = ui.ctx();
    const quarn::Catalog& cat = pass.catalog;
    const std::string& title = pass.workspace.title;
    quarn::ModalSpec spec;
    spec.id = quarn::Id::make("korvane-unsaved");
    spec.title = quarn::lookup_text(cat, "unsaved.title");
    // A title that is empty or made of spaces and tabs leaves the subtitle unset, so no blank line
    // stands in for a name.
    if (title.find_first_not_of(" \t") != std::string::npos) spec.subtitle = title;
    // Shares the word of the Cancel button, because closing the dialog is answered as Cancel
    // below.
    spec.close_label = quarn::lookup_text(cat, "unsaved.cancel");
    spec.width = 460.0f;
    spec.icon = quarn::IconKind::Warning;
    spec.icon_tone = quarn::Tone::Warning;
    // Empty means no answer yet, which has to stay distinct from Cancel, as Cancel is itself an
    // answer that gets sent.
    std::optional<action::UnsavedChoice> choice;
    const auto result = quarn::modal(
        ctx, spec,
        [&](quarn::Ui& body) {
            body.label(quarn::lookup_text(cat, "unsaved.message"), std::nullopt,
                       pass.theme.text_muted, true);
        },
        [&](quarn::Ui& footer) {
            // Discard stands alone at the left end, while the nested row puts the other two at the
            // right.
            footer.with_layout(
                quarn::Layout::left_to_right(quarn::Align::Center), [&](quarn::Ui& row) {
                    quarn::ButtonSpec discard;
                    discard.label = quarn::lookup_text(cat, "unsaved.discard");
                    discard.variant = quarn::ButtonVariant::SoftDanger;
                    discard.size = quarn::ButtonSize::Small;
                    if (quarn::button(discard, row).primary_clicked())
                        choice = action::UnsavedChoice::Discard;
                    // Save is drawn first and so lands at the right edge, with Cancel to its left.
                    row.with_layout(quarn::Layout::right_to_left(quarn::Align::Center),
                                    [&](quarn::Ui& right) {
                                        right.set_item_spacing({6.0f, right.item_spacing().y});
                                        quarn::ButtonSpec save;
                                        save.label = quarn::lookup_text(cat, "unsaved.save");
                                        save.variant = quarn::ButtonVariant::Primary;
                                        save.size = quarn::ButtonSize::Small;
                                        save.leading_icon = quarn::IconKind::Save;
                                        if (quarn::button(save, right).primary_clicked())
                                            choice = action::UnsavedChoice::Save;
                                        quarn::ButtonSpec cancel;
                                        cancel.label = quarn::lookup_text(cat, "unsaved.cancel");
                                        cancel.variant = quarn::ButtonVariant::Ghost;
                                        cancel.size = quarn::ButtonSize::Small;
                                        if (quarn::button(cancel, right).primary_clicked())
                                            choice = action::UnsavedChoice::Cancel;
                                    });
                });
        });
    // A clicked button wins over the modal's closed flag, so Save or Discard is never turned into
    // Cancel when both arrive in one draw.
    if (!choice && result.closed) choice = action::UnsavedChoice::Cancel;
    if (!choice) return;
    // Cancel is sent as well, so the handler learns that the waiting step was called off.
    pass.actions.emplace_back(action::ResolveUnsavedChanges{*choice});
    pass.draft.dialog = ShellDialog::None;
}

}  // namespace korvane::shell
