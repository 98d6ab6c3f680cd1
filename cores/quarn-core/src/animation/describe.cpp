// Widget descriptions for the runtime's accessibility hook.
#include "quarn/animation/describe.hpp"

#include <string>

namespace quarn {

// Builds widget descriptions from borrowed string views and turns them into the owned WidgetInfo
// that a response reports. The factory functions each fill a WidgetDescription, mostly taking the
// enabled flag from the Ui, and describe_widget hands the response a callback that converts it
// through make_widget_info. Conversion copies the texts into strings and sets the optional ones
// only when present, so an absent text stays distinct from an empty one.
WidgetInfo make_widget_info(const WidgetDescription& d) {
    WidgetInfo info;
    info.kind = d.kind;
    info.enabled = d.enabled;
    info.label = std::string(d.label);
    info.selected = d.selected;
    if (d.current_text) info.current_text_value = std::string(*d.current_text);
    // The comparison is by content, so a previous text equal to the current one is left out.
    if (d.previous_text && d.previous_text != d.current_text)
        info.prev_text_value = std::string(*d.previous_text);
    if (d.hint) info.hint_text = std::string(*d.hint);
    return info;
}

void describe_widget(const Response& response, const WidgetDescription& description) {
    // One pointer of capture keeps the builder inside std::function's own storage (rule 4).
    const WidgetDescription* d = &description;
    // The callback borrows the description, often a temporary that dies at the end of the caller's
    // statement, so it must not run later than that.
    response.widget_info([d] { return make_widget_info(*d); });
}

WidgetDescription button_description(const Ui& ui, std::string_view label, bool active) {
    WidgetDescription d{WidgetKind::Button, label, ui.is_enabled(), std::nullopt, {}, {}, {}};
    // An inactive button leaves the selection unset instead of false, unlike an unchecked
    // checkbox.
    if (active) d.selected = true;
    return d;
}

WidgetDescription label_description(const Ui& ui, std::string_view label) {
    return {WidgetKind::Label, label, ui.is_enabled(), std::nullopt, {}, {}, {}};
}

WidgetDescription always_enabled_description(WidgetKind kind, std::string_view label) {
    return {kind, label, true, std::nullopt, {}, {}, {}};
}

WidgetDescription selectable_description(bool enabled, std::string_view label, bool selected) {
    return {WidgetKind::SelectableLabel, label, enabled, selected, {}, {}, {}};
}

WidgetDescription radio_description(const Ui& ui, bool item_enabled, std::string_view label,
                                    bool selected) {
    return {WidgetKind::RadioButton, label, ui.is_enabled() && item_enabled, selected, {}, {}, {}};
}

WidgetDescription checkbox_description(const Ui& ui, std::string_view label, bool checked) {
    return {WidgetKind::Checkbox, label, ui.is_enabled(), checked, {}, {}, {}};
}

WidgetDescription combo_box_description(const Ui& ui, std::string_view label) {
    return {WidgetKind::ComboBox, label, ui.is_enabled(), std::nullopt, {}, {}, {}};
}

WidgetDescription text_edit_description(const Ui& ui, std::string_view label,
                                        std::string_view current, std::string_view previous,
                                        std::string_view hint) {
    // All three texts are set here even when empty, so an empty hint is still reported as a hint.
    return {WidgetKind::TextEdit, label, ui.is_enabled(), std::nullopt, current, previous, hint};
}

}  // namespace quarn
