// What every kit widget tells assistive technology: its kind, name, whether it can be used,
// whether it is selected or checked and, for text edits, its texts. A widget hands one
// description per interactive part to the runtime's widget-information hook, once per pass,
// right after its response is known; the hook turns it into exactly one of a clicked, double-
// or triple-clicked, focus-gained or value-changed event, or (with accessibility active) the
// widget's node.
//
// Rules shared by every widget:
//   (1) The label is always set, copied into an owned text when the hook asks for it.
//   (2) `enabled` is the enabled flag of the region drawn into, read at the time of the call,
//       unless the widget's row says otherwise (window controls, select options).
//   (3) `selected` is absent unless the widget has a toggled, checked or chosen state.
//   (4) The description is built lazily: a pass with no event due and accessibility off
//       copies nothing.
// UI thread only.
#pragma once

#include <optional>
#include <string_view>

#include "quarn/ui.hpp"

namespace quarn {

struct WidgetDescription {
    WidgetKind kind = WidgetKind::Label;
    std::string_view label;
    bool enabled = true;
    std::optional<bool> selected;
    // Text edits only: the text now in the field, before this pass's change, the placeholder.
    std::optional<std::string_view> current_text;
    std::optional<std::string_view> previous_text;
    std::optional<std::string_view> hint;
};

// The owned record the hook needs (previous text absent when equal to the current text).
WidgetInfo make_widget_info(const WidgetDescription& description);
// Hands the description to the response's hook; the texts must outlive the call only.
void describe_widget(const Response& response, const WidgetDescription& description);

// ---- the common rows ---------------------------------------------------------------------------

// A button: selected true while `active`, else absent.
WidgetDescription button_description(const Ui& ui, std::string_view label, bool active = false);
// Informative text (badges, the last breadcrumb, a header cell that does not sort).
WidgetDescription label_description(const Ui& ui, std::string_view label);
// A widget announced whatever region it is in (window controls, the status line).
WidgetDescription always_enabled_description(WidgetKind kind, std::string_view label);
// A row that can be chosen (table rows, select options) with its own enabled flag.
WidgetDescription selectable_description(bool enabled, std::string_view label, bool selected);
// One segment of a segmented control or one tab: enabled only when region and item are.
WidgetDescription radio_description(const Ui& ui, bool item_enabled, std::string_view label,
                                    bool selected);
WidgetDescription checkbox_description(const Ui& ui, std::string_view label, bool checked);
WidgetDescription combo_box_description(const Ui& ui, std::string_view label);
// A text edit that changed its own text in this pass (cleared by the search field).
WidgetDescription text_edit_description(const Ui& ui, std::string_view label,
                                        std::string_view current, std::string_view previous,
                                        std::string_view hint);

}  // namespace quarn
