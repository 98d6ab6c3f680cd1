// One-line text shared by the segmented control and the tabs.
#include "quarn/components/text_line.hpp"

#include <string>
#include <vector>

#include "base/utf8.hpp"

namespace quarn {

namespace {
// Measures and paints single lines of text and shortens those that are too wide, cutting between
// characters and ending in an ellipsis.
constexpr std::string_view kEllipsis = "\u2026";
}  // namespace

GalleyPtr measure_text(Context& ctx, std::string_view text, const FontId& font) {
    return ctx.layout_no_wrap(std::string(text), font, Color32::from_rgb(128, 128, 128));
}

void paint_galley(const Painter& painter, Vec2 pos, const GalleyPtr& galley, Color32 color) {
    Painter p = painter;
    p.galley(pos, galley, color);
}

FittedText fit_text_with_ellipsis(Context& ctx, std::string_view text, const FontId& font,
                                  float max_width) {
    GalleyPtr whole = measure_text(ctx, text, font);
    // Half a point of tolerance keeps rounding from cutting text that fits.
    if (whole->size.x <= max_width + 0.5f) return {whole, false};
    GalleyPtr ellipsis = measure_text(ctx, kEllipsis, font);
    // The ellipsis is returned even though it is too wide, so callers must clip.
    if (ellipsis->size.x > max_width) return {ellipsis, true};
    // The character starts and the text's end: a prefix of `mid` characters ends at cuts[mid].
    const std::vector<size_t> cuts = korvane::utf8::boundaries(text);
    GalleyPtr best = ellipsis;
    // Binary search where a prefix of lo characters fits. Rounding mid up guarantees progress:
    // with lo = 3 and hi = 4 it tries 4, where rounding down would repeat 3 forever.
    size_t lo = 0, hi = cuts.size() - 1;
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        std::string candidate(text.substr(0, cuts[mid]));
        candidate += kEllipsis;
        GalleyPtr g = measure_text(ctx, candidate, font);
        if (g->size.x <= max_width + 0.5f) {
            best = g;
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return {best, true};
}

}  // namespace quarn
