// The kit's framed text inputs: the single-line text field (with validation, icons, affix
// texts, monospace and the secret mode with its reveal toggle) and the multi-line text area.
// Both wrap the runtime's editor (quarn/text_edit.hpp) in a frame the kit paints into a painter
// slot reserved before the editor ran, so the frame lies beneath the text.
//
// Ids (field id F = the region's id with TextFieldSpec::id; area id A likewise):
//   F + "field" editor region      F + "text" editor and its accessibility node
//   F + "focus" focus transition   F + "reveal-secret" reveal flag, F + "eye" its toggle
//   A + "area" editor region       A + "text" editor           A + "focus" focus transition
//
// Invariants:
//   (1) The caller owns the text; the widgets edit it in place and keep no copy.
//   (2) A secret field hands its text neither to the accessibility recorder nor to the
//       clipboard (the editor's password mode); revealing it only changes the drawing.
//   (3) A field outside the clip paints nothing and advances no transition, but its editor
//       runs and its space is taken.
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/icons/icons.hpp"
#include "quarn/ui.hpp"

namespace quarn {

// ---- validation --------------------------------------------------------------------------------

enum class ValidationTag : uint8_t { None = 0, Valid = 1, Warning = 2, Error = 3 };

// The validation state of a field or area: a tag and, for Warning and Error, a message.
struct FieldValidation {
    ValidationTag tag = ValidationTag::None;
    std::string_view message{};  // borrowed; Warning and Error only

    static FieldValidation none() { return {}; }
    static FieldValidation valid() { return {ValidationTag::Valid, {}}; }
    static FieldValidation warning(std::string_view message) {
        return {ValidationTag::Warning, message};
    }
    static FieldValidation error(std::string_view message) {
        return {ValidationTag::Error, message};
    }
    // Warning and Error tint the border in every state.
    bool emphasised() const { return tag == ValidationTag::Warning || tag == ValidationTag::Error; }
};

// ---- specs -------------------------------------------------------------------------------------

// A text field for one pass; every text is borrowed for the call.
struct TextFieldSpec {
    FieldValidation validation{};
    std::optional<float> width{};      // default 260
    std::optional<float> height{};     // default from the size table
    std::optional<float> font_size{};  // default from the size table
    std::optional<float> inset{};      // horizontal inner inset, default 10
    Id id{};
    std::string* text = nullptr;  // edited in place (required)
    std::string_view placeholder{};
    std::string_view reveal_label{};          // secret mode: the toggle's label while hidden
    std::string_view hide_label{};            // secret mode: the toggle's label while shown
    std::optional<std::string_view> label{};  // accessible label, else the placeholder
    std::optional<std::string_view> prefix{};
    std::optional<std::string_view> suffix{};
    bool secret = false;
    bool monospace = false;  // the monospace family, 0.5 pt smaller
    uint8_t size = 0;        // 0 density, 1 small, 2 medium, 3 large
    IconKind leading_icon = static_cast<IconKind>(icon_kind_count);  // none
};

// A text area for one pass.
struct TextAreaSpec {
    FieldValidation validation{};
    std::optional<float> font_size{};  // default 13
    std::optional<float> width{};      // default the available width, at least 120
    Id id{};
    std::string* text = nullptr;  // edited in place (required)
    std::string_view placeholder{};
    std::optional<std::string_view> label{};
    uint32_t rows = 1;  // set through text_area_rows, never below 1
    bool monospace = false;
    bool compact = false;  // compact margins, no fill, a left bar instead of a border
};

// ---- widgets -----------------------------------------------------------------------------------

// Draws a text field at the region's cursor; returns the editor's response (changed when the
// text was edited in this pass).
Response text_field(const TextFieldSpec& spec, Ui& ui);
// A copy of the given field with `rows` visible rows (1 for 0).
TextAreaSpec text_area_rows(TextAreaSpec spec, uint32_t rows);
// Draws a text area; returns the editor's response.
Response text_area(const TextAreaSpec& spec, Ui& ui);
// Writes the label, and the validation's description and invalid mark, into the editor's
// accessibility node; false when the recorder has no node for `editor_id` in this pass.
bool describe_text_editor(Context& ctx, Id editor_id, std::string_view label,
                          const FieldValidation& validation);

}  // namespace quarn
