// Widget descriptions through the runtime's accessibility hook.
#include <gtest/gtest.h>

#include <string>

#include "quarn/animation/describe.hpp"
#include "quarn/testing/harness.hpp"

namespace quarn {
namespace {

using testing::Harness;
using testing::HarnessOptions;

using testing::fast;

// Each row clears the highest-ranking flag of the row before it and leaves the lower ones set.
// With double, triple, focus and change all due, a wrong order would therefore record a different
// kind. The last row has no flag set and expects no event.
TEST(Describe, OneEventPerCallInPriorityOrder) {
    struct Case {
        const char* name;
        bool click, dbl, triple, focus, changed;
        std::optional<AccessEventKind> want;
    };
    const Case cases[] = {
        {"all at once", true, true, true, true, true, AccessEventKind::Clicked},
        {"double before triple", false, true, true, true, true, AccessEventKind::DoubleClicked},
        {"triple before focus", false, false, true, true, true, AccessEventKind::TripleClicked},
        {"focus before change", false, false, false, true, true, AccessEventKind::FocusGained},
        {"change", false, false, false, false, true, AccessEventKind::ValueChanged},
        {"nothing due", false, false, false, false, false, std::nullopt},
    };
    // The event is recorded whether or not the recorder is active. The active flag matters only
    // when nothing is due, where it decides if the node is filled.
    for (bool active : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (active ? " (active)" : ""));
            // A fresh harness for each case keeps events and nodes of one case from being counted
            // in the next.
            Harness h(fast());
            AccessRecorder& rec = h.ctx().accessibility();
            rec.set_active(active);
            Response r;
            r.ctx = &h.ctx();
            r.id = Id::make("w");
            r.clicked[0] = c.click;
            r.double_clicked = c.dbl;
            r.triple_clicked = c.triple;
            r.gained_focus = c.focus;
            r.changed = c.changed;
            describe_widget(r, always_enabled_description(WidgetKind::Button, "Go"));
            if (c.want) {
                ASSERT_EQ(rec.events().size(), 1u);
                EXPECT_EQ(rec.events()[0].kind, *c.want);
                EXPECT_EQ(rec.events()[0].info.label, "Go");
                EXPECT_EQ(rec.node(r.id), nullptr);  // an event does not also fill the node
            } else {
                EXPECT_TRUE(rec.events().empty());
                // With nothing due, the description goes into the widget's node instead, and only
                // an active recorder keeps one.
                EXPECT_EQ(rec.node(r.id) != nullptr, active);
            }
        }
    }
}

TEST(Describe, CommonRowsInEnabledAndDisabledRegions) {
    Harness h(fast());
    h.ctx().accessibility().set_active(true);
    std::vector<WidgetDescription> on, off;
    // The same builder fills both lists, so an index means the same row in each. The loop at the
    // end relies on this.
    auto rows = [](const Ui& ui, std::vector<WidgetDescription>& out) {
        out = {button_description(ui, "Save"),
               button_description(ui, "Bold", true),
               label_description(ui, "3 findings"),
               always_enabled_description(WidgetKind::Button, "Close"),
               selectable_description(false, "Option", true),
               radio_description(ui, true, "Tab", false),
               checkbox_description(ui, "Follow", true),
               combo_box_description(ui, "Choose")};
    };
    h.run([&](Ui& ui) {
        rows(ui, on);
        // The nested region is disabled, and the builders that take a Ui read the enabled flag
        // from the child handed to them, not from the outer region.
        ui.add_enabled_ui(false, [&](Ui& d) { rows(d, off); });
    });
    ASSERT_EQ(on.size(), 8u);
    EXPECT_FALSE(on[0].selected.has_value());  // a button that is not active: absent, not false
    EXPECT_EQ(on[1].selected, true);
    EXPECT_EQ(on[2].kind, WidgetKind::Label);
    EXPECT_EQ(on[4].kind, WidgetKind::SelectableLabel);
    // selectable_description takes no Ui, so its first argument alone sets the flag; the row is
    // disabled even in the enabled region.
    EXPECT_FALSE(on[4].enabled);  // the option's own flag
    EXPECT_EQ(on[5].kind, WidgetKind::RadioButton);
    EXPECT_EQ(on[5].selected, false);
    EXPECT_EQ(on[6].selected, true);
    EXPECT_EQ(on[7].kind, WidgetKind::ComboBox);
    // Row 3 stays enabled because always_enabled_description ignores the region. Row 4 is off by
    // its own flag, and the other six are off because of the region.
    const bool want_off[] = {false, false, false, true, false, false, false, false};
    for (size_t i = 0; i < on.size(); ++i) {
        EXPECT_EQ(off[i].enabled, want_off[i]) << i;
        // Row 4 passes false for its own flag, so it is the one row not enabled here.
        if (i != 4) {
            EXPECT_TRUE(on[i].enabled) << i;
        }
    }
}

TEST(Describe, TextsAreOwnedCopies) {
    Harness h(fast());
    AccessRecorder& rec = h.ctx().accessibility();
    Response r;
    r.ctx = &h.ctx();
    r.id = Id::make("search");
    r.changed = true;
    {
        // The source strings live in this inner scope and are gone when the event is read. Text
        // that was merely borrowed would then dangle.
        std::string label = "Search transfers";
        std::string old = "bulk";
        std::string hint = "Filter";
        std::string now;
        WidgetDescription d;
        h.run([&](Ui& ui) { d = text_edit_description(ui, label, now, old, hint); });
        describe_widget(r, d);
        // Overwriting with the same number of characters changes the sources before they die, so a
        // view kept by the recorder would not show the first texts.
        label.assign(label.size(), 'x');
        old.assign(old.size(), 'x');
    }
    ASSERT_EQ(rec.events().size(), 1u);
    const WidgetInfo& info = rec.events()[0].info;
    EXPECT_EQ(info.kind, WidgetKind::TextEdit);
    EXPECT_EQ(info.label, "Search transfers");
    EXPECT_EQ(info.prev_text_value, "bulk");
    // The field was emptied: "bulk" became "". The two differ, so the previous text is reported
    // beside the empty current one.
    EXPECT_EQ(info.current_text_value, "");
    EXPECT_EQ(info.hint_text, "Filter");
    EXPECT_FALSE(info.selected.has_value());
    // A previous text equal to the current one is left out.
    WidgetInfo same = make_widget_info({WidgetKind::TextEdit, "x", true, {}, "a", "a", {}});
    EXPECT_FALSE(same.prev_text_value.has_value());
}

}  // namespace
}  // namespace quarn
