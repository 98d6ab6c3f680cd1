// Notices and the trace palette: the constructors of the one message the
// application shows at a time (a title, a message and a level), and the twelve
// fixed colours the trace table, activity scope, sidebar and descriptors
// workspace paint with, in a dark and a light set.
//
// Invariants: (1) a notice is a plain value; whoever sets one replaces the
// previous one; (2) palette colours are premultiplied (the form the painter
// takes); all are opaque except error_fill and grid_fill. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "domain/notice.hpp"
#include "quarn/geometry.hpp"

namespace korvane {

// ---- notices ------------------------------------------------------------------------

Notice info_notice(std::string_view title, std::string_view message);
Notice error_notice(std::string_view title, std::string_view message);
Notice error_notice_owned(std::string_view title, std::string message);
Notice success_notice(std::string_view title, std::string_view message);
Notice success_notice_owned(std::string_view title, std::string message);
Notice warning_notice_owned(std::string_view title, std::string message);
Notice warning_notice(std::string_view title, std::string_view message);

// ---- trace palette ------------------------------------------------------------------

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
