// The checkbox, drawn as a switch: a rounded track that fills with the accent while a white
// knob slides from left (off) to right (on), with the label to its right or, hidden, as the
// hover tooltip. The value belongs to the caller; a click (or keyboard activation) inverts it
// in the pass of the click, whose response alone reports `changed`.
//
// Geometry (points): track 32 x 18, radius 9; knob radius 7 (6 while held), its centre moving
// from 9 to 23 from the track's left edge over 0.16 s; label 40 from the left edge, 13 points.
// UI thread only.
#pragma once

#include <string_view>

#include "quarn/ui.hpp"

namespace quarn {

struct CheckboxSpec {
    bool& checked;
    std::string_view label;  // also the accessible name
    bool show_label = true;  // false: the label is only the tooltip
};

Response checkbox(const CheckboxSpec& spec, Ui& ui);

}  // namespace quarn
