/*
 * Bundles the frame, draft state, action list, text catalogs, theme and trace palette that the
 * views draw with.
 */
#include "app/core/view_pass.hpp"

#include "app/core/product_catalog.hpp"
#include "quarn/i18n/language.hpp"

namespace korvane {

ViewPass make_view_pass(const quarn::Ui& ui, const ShellFrameContext& frame, ShellState& draft,
                        UiActions& actions) {
    // Read once, so that the palette is picked by the same theme the pass carries.
    const quarn::Theme theme = quarn::current_theme(ui);
    return ViewPass{frame,
                    frame.workspace,
                    draft,
                    actions,
                    product_catalog(ui.ctx()),
                    quarn::kit_catalog(ui.ctx()),
                    theme,
                    make_trace_palette(theme.dark)};
}

}  // namespace korvane
