// Text editing on ImGui's InputText, owned by the kit's focus: the editor becomes active when
// the kit focuses it and loses ImGui's activity when the kit's focus moves away.
//
// Hazards of ImGui's editor handled here:
//   (1) Escape: ImGui reverts the text to its value at activation. ImGui never sees Escape;
//       an unconsumed Escape makes the focused editor give up focus and keep the user's text.
//   (2) A caller that changes the text (clearing a search field) is applied to ImGui's edit
//       state as an edit (select all, delete, insert), so the edit can be undone; ImGui
//       would otherwise overwrite the caller's text while active, and on coming back to the
//       same editor would keep an undo history of a text that is no longer there.
//   (3) Tab: ImGui's own tabbing is off; Tab moves the kit's focus.
//   (4) ImGui makes an editor active one frame after the kit focuses it and ignores the
//       characters of its activation frame: text typed right after the focus moved (a
//       shortcut that focuses a field, then typing at once) is held and typed once ImGui
//       takes it.
#pragma once

#include <string>

#include "quarn/ui.hpp"

namespace quarn {

struct TextEditOptions {
    Id id;  // the editor id (the caller derives it)
    bool multiline = false;
    FontId font = FontId::proportional(13.0f);
    std::string_view hint;
    Color32 hint_color = Color32::from_rgb(140, 140, 140);
    std::optional<Color32> text_color;
    float desired_width = 200.0f;
    uint32_t desired_rows = 1;
    Margin margin;  // inside the editor's rectangle
    bool password = false;
    bool interactive = true;
};

// Draws the editor at the region's cursor and returns its response: `changed` when the text
// was edited in this pass, focus as the kit's focus, hover and clicks over its rectangle.
// In password mode the accessibility description carries no text, and copy and cut are off.
Response text_edit(Ui& ui, std::string& text, const TextEditOptions& options);

}  // namespace quarn
