// The status line.
#include "quarn/components/status_line.hpp"

#include <algorithm>
#include <string>

#include "quarn/animation/describe.hpp"
#include "quarn/animation/drawing.hpp"
#include "quarn/components/icon.hpp"
#include "quarn/components/tooltip.hpp"

namespace quarn {

namespace {

// Draws one row with a tone marker and message on the left and a summary on the right. The summary
// is measured first and takes up to half the width; the marker and message share what is left. A
// message that does not fit is shortened, with its full text in a tooltip. tone_look supplies the
// colours and icon, and status_summary_text the text on the right.
constexpr float kRowHeight = 29.0f;
constexpr float kSummarySize = 11.0f;
constexpr float kMessageSize = 11.5f;

struct ToneLook {
    Color32 base;
    float factor;  // message colour = mix_colors(text, base, factor)
    IconKind icon;
};

// Neutral and None fall through to the last return, which has no icon; status_line draws a dot for
// them instead of a pill.
ToneLook tone_look(const Theme& t, Tone tone) {
    switch (tone) {
        case Tone::Accent:
            return {t.accent_strong, t.dark ? 0.35f : 0.65f, IconKind::Info};
        case Tone::Success:
            return {t.success, t.dark ? 0.32f : 0.62f, IconKind::CheckCircle};
        case Tone::Warning:
            return {t.warning, t.dark ? 0.38f : 0.68f, IconKind::Warning};
        case Tone::Danger:
            return {t.danger, t.dark ? 0.36f : 0.72f, IconKind::AlertCircle};
        case Tone::Neutral:
        case Tone::None:
            break;
    }
    return {t.text_muted, 0.35f, kNoIcon};
}

}  // namespace

std::string status_summary_text(const StatusBarSpec& spec) {
    // A summary that is set wins over the facts, even when it is empty.
    if (spec.summary) return std::string(*spec.summary);
    std::string out;
    for (std::string_view fact : spec.facts) {
        // Empty facts are skipped before the separator is added, so "12 ms", "" and "3 files" give
        // "12 ms · 3 files" with a single dot.
        if (fact.empty()) continue;
        if (!out.empty()) out += " \u00B7 ";
        out += fact;
    }
    return out;
}

Response status_line(const StatusBarSpec& spec, Ui& ui, const Theme& theme) {
    const Vec2 avail = ui.available_size();
    // Negative space counts as 0, and the height is what is available up to kRowHeight.
    auto [row, response] = ui.allocate_exact_size(
        {std::max(avail.x, 0.0f), std::min(std::max(avail.y, 0.0f), kRowHeight)}, Sense::hover());
    describe_widget(response, always_enabled_description(WidgetKind::Label, spec.message));
    if (!ui.is_rect_visible(row)) return response;
    Context& ctx = ui.ctx();
    const float x0 = row.min.x;
    const float x1 = row.max.x;
    const float cy = row.center().y;

    // The summary on the right, at most half the row.
    float a = 0.0f;
    float g = 0.0f;
    const std::string summary = status_summary_text(spec);
    if (!summary.empty()) {
        FontFamily mono = FontFamily::monospace();
        GalleyPtr s = ctx.layout_no_wrap(summary, FontId{kSummarySize, mono}, theme.text_muted);
        // In a 300-point row a 200-point summary gets 150 points; with the 8-point gap, the left
        // part ends 142 points in. The gap shrinks when fewer than 8 points remain.
        a = std::min(std::max((x1 - x0) * 0.5f, 0.0f), std::max(s->size.x, 0.0f));
        g = a > 0.0f ? std::min(x1 - x0 - a, 8.0f) : 0.0f;
        if (a > 0.0f) {
            const Rect area({x1 - a, row.min.y}, {x1, row.max.y});
            // A child over the row's own rect: painted in, not allocated a second time.
            auto right = ui.new_child(
                UiBuilder{}.with_id_salt(spec.id.with("performance")).with_max_rect(area));
            // The text starts at the area's left edge, so a summary that is too long loses its end
            // instead of running out of the row.
            right->set_clip_rect(area.intersect(ui.clip_rect()));
            right->painter().galley({area.min.x, cy - s->size.y * 0.5f}, s);
        }
    }
    const float limit_all = x1 - a - g;

    // The marker.
    const ToneLook look = tone_look(theme, spec.tone);
    const Color32 message_color = mix_colors(theme.text, look.base, look.factor);
    const bool pill = spec.tone != Tone::Neutral && spec.tone != Tone::None;
    // The pill needs 26 points before the text for its icon, centred at 13, and 8 points after it;
    // the dot needs just 14 in front.
    const float start = x0 + (pill ? 26.0f : 14.0f);
    const float limit = pill ? std::min(x1, limit_all) - 8.0f : limit_all;
    const float room = limit - start;
    GalleyPtr full;
    if (!spec.message.empty())
        full = ctx.layout_no_wrap(std::string(spec.message), FontId::proportional(kMessageSize),
                                  message_color);
    const float full_w = full ? full->size.x : 0.0f;
    Painter& p = ui.painter();
    if (!pill) {
        if (p.is_visible()) p.circle_filled({x0 + 3.5f, cy}, 3.2f, look.base);
    } else {
        // The pill hugs its message without reaching into the summary: 100 points of text with
        // enough room make it 134 wide. At 20 points or less it is left out.
        const float width =
            std::min(std::min(full_w, std::max(room, 0.0f)) + 26.0f + 8.0f, limit_all - x0);
        if (width > 20.0f) {
            const Rect r({x0, cy - 10.5f}, {x0 + width, cy + 10.5f});
            p.rect(r, CornerRadius::same(6), look.base.gamma_multiply(theme.dark ? 0.14f : 0.11f),
                   Stroke(1.0f, look.base.gamma_multiply(theme.dark ? 0.36f : 0.32f)),
                   StrokeKind::Inside);
            paint_icon(look.icon, p, Rect::from_center_size({x0 + 13.0f, cy}, Vec2::splat(13.0f)),
                       look.base);
        }
    }

    // The message, cut with "…" to its room.
    const bool cut = room + 0.5f < full_w;
    if (full && room > 4.0f) {
        GalleyPtr shown = full;
        if (cut) {
            TextLayoutJob job;
            job.text = std::string(spec.message);
            job.font = FontId::proportional(kMessageSize);
            job.color = message_color;
            job.wrap_width = room;
            job.max_rows = 1;
            // Lets the single row break inside a word, so it fills its room instead of stopping at
            // the last space.
            job.break_anywhere = true;
            shown = ctx.layout(std::move(job));
        }
        p.galley({start, cy - shown->size.y * 0.5f}, shown);
    }
    // The tooltip with a detail already repeats the whole message, so it needs no check for a cut.
    if (spec.detail) {
        std::string tip(spec.message);
        tip += '\n';
        tip += *spec.detail;
        hover_text(response, tip);
    } else if (cut) {
        hover_text(response, spec.message);
    }
    return response;
}

}  // namespace quarn
