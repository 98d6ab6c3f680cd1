// The trace palette: the twelve fixed colours the trace table, activity scope,
// sidebar and descriptors workspace paint with, in a dark and a light set.
//
// Invariants: (1) palette colours are premultiplied (the form the painter
// takes); all are opaque except error_fill and grid_fill. Static data, any thread.
#pragma once

#include "quarn/geometry.hpp"

namespace korvane {

// The slots in order; which view paints what with them is the views' choice.
struct TracePalette {
    quarn::Color32 dir_in;
    quarn::Color32 dir_out;
    quarn::Color32 control;
    quarn::Color32 bulk;
    quarn::Color32 interrupt;
    quarn::Color32 isochronous;
    quarn::Color32 ok;
    quarn::Color32 error;
    quarn::Color32 error_fill;  // translucent
    quarn::Color32 caution;
    quarn::Color32 plot_bg;
    quarn::Color32 grid_fill;  // translucent

    friend bool operator==(const TracePalette&, const TracePalette&) = default;
};

// The dark set when `dark`, else the light set; the views call it every pass.
const TracePalette& make_trace_palette(bool dark);

}  // namespace korvane
