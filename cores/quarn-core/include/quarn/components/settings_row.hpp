// The settings row: one setting of a settings dialog. A label block (an optional icon tile,
// the title and an optional description, wrapped to the row's width) above a control row in
// which the caller's control is laid out right to left, so it sits at the row's right edge:
//
//     [tile] Title that wraps at width - 34
//            Description at 11 points, text_muted
//     (8 points)
//                                                    [control]
//
// The control callback runs exactly once per call (also in a sizing pass); a callback that did
// not run is a broken invariant.
// UI thread only.
#pragma once

#include <cassert>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "quarn/components/icon.hpp"
#include "quarn/theme/theme.hpp"
#include "quarn/ui.hpp"

namespace quarn {

// ---- the label block --------------------------------------------------------------------------

// A one-section layout job over a copy of `text` with the default format; the row sets its
// font and colour and measures it.
TextLayoutJob make_text_job(std::string_view text);

// The row's label block, in `ui` laid out left to right: with a horizontal item spacing of 10,
// the 24 x 24 icon tile (when `icon` is one) and the text column of `text_width`.
void draw_settings_row_body(Ui& ui, IconKind icon, const Theme& theme, float text_width,
                            const TextLayoutJob& title, std::string_view description);

// The text column: the region's width fixed to `width`, vertical spacing 2, the title as a
// wrapping label and, when not empty, the description wrapping at 11 points.
void settings_row_text_column(Ui& ui, const TextLayoutJob& title, std::string_view description,
                              Color32 description_color, float width);

// ---- the row ----------------------------------------------------------------------------------

namespace detail {
void settings_row_impl(Ui& ui, const Theme& theme, IconKind icon, std::string_view title,
                       std::string_view description, const std::function<void(Ui&)>& control);
}  // namespace detail

// Draws the row and returns what `control` returned.
template <class F>
auto settings_row(Ui& ui, const Theme& theme, IconKind icon, std::string_view title,
                  std::string_view description, F&& control) {
    using R = std::invoke_result_t<F, Ui&>;
    if constexpr (std::is_void_v<R>) {
        bool ran = false;
        detail::settings_row_impl(ui, theme, icon, title, description, [&](Ui& row) {
            control(row);
            ran = true;
        });
        assert(ran && "the settings row's control must run once");
        (void)ran;
    } else {
        std::optional<R> result;
        detail::settings_row_impl(ui, theme, icon, title, description,
                                  [&](Ui& row) { result.emplace(control(row)); });
        assert(result.has_value() && "the settings row's control must run once");
        return std::move(*result);
    }
}

}  // namespace quarn
