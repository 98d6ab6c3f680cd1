// A headless table for the data table tests: the dark kit theme, a 1380 × 860 screen, the table
// at the screen's top-left corner (the card's 1-point margin puts the header at y 1, the line
// under it at 33 and the body from 34 in the comfortable density).
#pragma once

#include <functional>
#include <vector>

#include "quarn/components/data_table.hpp"
#include "quarn/testing/harness.hpp"

namespace quarn::test {

inline testing::HarnessOptions table_harness_options() {
    testing::HarnessOptions o;
    o.screen_size = {1380, 860};
    o.load_fonts = false;
    return o;
}

struct TableRig {
    testing::Harness h{table_harness_options()};
    std::vector<ColumnSpec> columns;
    DataTableSpec spec;
    uint64_t rows = 100;
    std::optional<float> width;  // the region's width; none: the whole screen
    Theme theme = dark_theme_defaults();
    DataTableResponse last;
    Id table_id;
    std::function<void(TableRowPainter&, uint64_t)> cells = [](TableRowPainter&, uint64_t) {};

    static constexpr float kBodyTop = 34.0f;

    TableRig() { spec.id = Id::make("rig-table"); }

    testing::UiFn draw() {
        return [this](Ui& ui) {
            apply_theme(theme, ui);
            spec.columns = columns;
            auto body = [&](Ui& region) {
                table_id = region.id().with(spec.id);
                last = data_table(region, spec, rows, cells);
            };
            if (width) {
                ui.allocate_ui_with_layout({*width, 800.0f}, Layout::top_down(Align::Min),
                                           [&](Ui& c) {
                                               c.set_width(*width);
                                               body(c);
                                           });
            } else {
                body(ui);
            }
        };
    }
    const DataTableResponse& frame() {
        h.run(draw());
        return last;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            frame();
    }
    const FollowState* follow() const {
        return const_cast<testing::Harness&>(h).ctx().memory().find_temp<FollowState>(
            table_id.with(kAutoFollowSalt));
    }
    const ColumnWidthMemory* widths() const {
        return const_cast<testing::Harness&>(h).ctx().memory().find_temp<ColumnWidthMemory>(
            table_id.with(kColumnWidthsSalt));
    }
};

}  // namespace quarn::test
