// The modal dialog, drawn for one pass: a dimming scrim over the whole window, a centred panel
// with a header (optional tone badge, title, optional subtitle, close button), a scrolling
// body with the caller's content and an optional footer row. `modal` keeps no open state: the
// dialog shows while its caller calls it once per pass, and the result's `closed` says the
// user dismissed it in this pass (close button, Escape, or a press and release on the scrim).
//
//     modal_bounds (content rect less 10 %, at most 12 / 8)
//     +--------------------------------------------------+
//     | scrim (black 156 dark / 88 light)                |
//     |      +------------- panel width ------------+    |
//     |      | [badge] Title                    [x] |    |  header
//     |      |---------------------------------------|    |
//     |      | body: scroll area, content width     |    |  max height from the cap
//     |      |---------------------------------------|    |
//     |      | footer (surface, measured)           |    |  its height lags one pass
//     |      +---------------------------------------+    |
//     +--------------------------------------------------+
//
// Invariants:
//   (1) Per-dialog state lives under the dialog's id: "footer-height" (64 until measured),
//       "scrim-armed", the area under "dialog" and the body's scroll offset under
//       ("modal-body").
//   (2) Escape is consumed after the content, only when the dialog is the topmost modal layer
//       and no popup was open when the pass began.
//   (3) Nothing closes the dialog from the scrim, and no size change asks for a repaint, while
//       its area has no recorded size (the first pass it is shown).
//   (4) With measure_first, the sizing pass of a newly shown dialog is discarded, so the first
//       presented frame shows the dialog measured and centred, at full opacity.
// UI thread only; called at context level (not inside another region) once per pass.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "quarn/components/icon.hpp"
#include "quarn/components/tone.hpp"
#include "quarn/theme/theme.hpp"
#include "quarn/ui.hpp"

namespace quarn {

inline constexpr std::string_view kMeasureDialogReason =
    "measure startup dialog before presenting the workspace";

struct ModalSpec {
    Id id;
    std::string_view title;
    std::optional<std::string_view> subtitle;
    std::string_view close_label;  // the close button's tooltip and accessible name
    float width = 520.0f;
    std::optional<float> max_height;
    IconKind icon = kNoIcon;      // read only with a tone
    Tone icon_tone = Tone::None;  // None: no header badge
    bool show_close = true;
    bool close_on_scrim_click = true;
    bool close_on_escape = true;
    bool measure_first = false;
};

template <class R>
struct ModalResult {
    R inner;
    Rect panel_rect;
    bool closed = false;
};
template <>
struct ModalResult<void> {
    Rect panel_rect;
    bool closed = false;
};

using ModalFooter = std::function<void(Ui&)>;

// ---- helpers -----------------------------------------------------------------------------------

// The rectangle the panel has to fit in.
Rect modal_bounds(const Context& ctx);
// Panel width for a requested width in bounds `bounds_width`: never wider than the bounds and
// never narrower than 180 unless the bounds are.
float modal_panel_width(float requested, float bounds_width);
// The height cap: the bounds' height or max_height, raised to 120 as far as the bounds allow.
float modal_height_cap(std::optional<float> max_height, float bounds_height);
void paint_modal_scrim(const Context& ctx, Ui& ui, uint8_t alpha);
Shadow modal_shadow(bool dark);
// The header; sets `closed` when the close button is clicked. Its rect gives its height.
Response modal_header(const ModalSpec& spec, Ui& panel, const Theme& theme, float panel_width,
                      bool& closed);
// The separator and the footer; stores the footer's measured height (and asks for a repaint)
// when it differs from `footer_height` by more than 0.5.
void measure_modal_footer(Context& ctx, Ui& panel, float panel_width, float content_width,
                          Vec2 item_spacing, Id footer_key, float footer_height, Color32 surface,
                          Color32 border, const ModalFooter& footer);
// Whether the scrim was clicked so as to close the dialog (a press and a release outside the
// panel, over nothing but the dialog's own or lower layers).
bool modal_scrim_clicked(Context& ctx, Id id, const Response& backdrop, const Rect& panel_rect);

namespace detail {
ModalResult<void> modal_impl(Context& ctx, const ModalSpec& spec,
                             const std::function<void(Ui&)>& content, const ModalFooter* footer);
}  // namespace detail

// ---- the dialog --------------------------------------------------------------------------------

// Draws the dialog for this pass; `content` draws the body and its result is the result's
// `inner`; `footer` (when given) draws the footer row.
template <class F>
auto modal(Context& ctx, const ModalSpec& spec, F&& content, const ModalFooter& footer = {}) {
    using R = std::invoke_result_t<F, Ui&>;
    const ModalFooter* f = footer ? &footer : nullptr;
    if constexpr (std::is_void_v<R>) {
        return detail::modal_impl(ctx, spec, content, f);
    } else {
        std::optional<R> inner;
        ModalResult<void> r = detail::modal_impl(
            ctx, spec, [&](Ui& body) { inner.emplace(content(body)); }, f);
        return ModalResult<R>{inner ? std::move(*inner) : R{}, r.panel_rect, r.closed};
    }
}

}  // namespace quarn
