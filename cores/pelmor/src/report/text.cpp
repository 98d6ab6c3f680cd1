// Line breaking and font runs over the report fonts.
#include "report/text.hpp"

#include <cassert>

#include "report/bytes.hpp"
#include "report/utf8.hpp"

namespace pelmor {
namespace {

struct Located {
    const ReportFont* font = nullptr;
    const ReportGlyph* glyph = nullptr;
};

// Fonts are tried in list order, so the first one holding the character wins. The pointers refer
// into `fonts` and last only as long as it is unchanged. With assertions off, an unknown character
// gives null pointers, which the callers test for.
Located locate(const ReportFonts& fonts, char32_t c) {
    for (const auto& font : fonts) {
        if (auto it = font.glyphs.find(c); it != font.glyphs.end()) return {&font, &it->second};
    }
    assert(false && "all report characters are validated before layout");
    return {};
}

// Drops trailing spaces but always adds an entry, so a line of only spaces becomes an empty line.
void close_line(std::vector<std::string>& lines, std::string& line) {
    auto end = line.find_last_not_of(' ');
    lines.push_back(end == std::string::npos ? std::string() : line.substr(0, end + 1));
    line.clear();
}

// Greedy wrapping of text without line feeds. An empty piece skips the loop and still yields one
// empty line.
void wrap_piece(std::string_view piece, const ReportFonts& fonts, float size, float max_width,
                std::vector<std::string>& lines) {
    std::string line;
    float width = 0;
    std::size_t pos = 0;
    while (pos < piece.size()) {
        // One segment: up to and including the next space, or the rest of the piece.
        const std::size_t space = piece.find(' ', pos);
        const std::size_t end = space == std::string_view::npos ? piece.size() : space + 1;
        const std::string_view segment = piece.substr(pos, end - pos);
        pos = end;

        float segment_width = 0;
        detail::for_each_code_point(
            segment, [&](char32_t c) { segment_width += report_char_width(fonts, c, size); });
        // The segment is measured as a whole first, including its trailing space, so a word that
        // does not fit moves to the next line unbroken.
        if (!line.empty() && width + segment_width > max_width) {
            close_line(lines, line);
            width = 0;
        }
        std::size_t at = 0;
        while (at < segment.size()) {
            const std::size_t start = at;
            const char32_t c = detail::next_code_point(segment, at);
            const float w = report_char_width(fonts, c, size);
            // Takes effect for segments wider than a full line: at width 100 and 30 per character,
            // "abcde" becomes "abc" and "de". The test for an empty line lets a character wider
            // than the limit stand alone instead of closing empty lines.
            if (!line.empty() && width + w > max_width) {
                close_line(lines, line);
                width = 0;
            }
            line.append(segment.substr(start, at - start));
            width += w;
        }
    }
    close_line(lines, line);
}

}  // namespace

float report_char_width(const ReportFonts& fonts, char32_t c, float size) {
    const Located found = locate(fonts, c);
    if (!found.glyph) return 0;
    // Glyph widths are in thousandths of the font size: 500 at size 10 gives 5.
    return float(found.glyph->width) * size / 1000.0f;
}

std::vector<std::string> wrap_report_text(std::string_view text, const ReportFonts& fonts,
                                          float size, float max_width) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) {
            wrap_piece(text.substr(start), fonts, size, max_width, lines);
            // The rest after the last line feed is wrapped even when empty, so "a\n" gives two
            // lines and empty text gives one.
            return lines;
        }
        wrap_piece(text.substr(start, feed - start), fonts, size, max_width, lines);
        start = feed + 1;
    }
}

std::vector<FontRun> split_font_runs(const ReportFonts& fonts, std::string_view line) {
    std::vector<FontRun> runs;
    detail::for_each_code_point(line, [&](char32_t c) {
        const Located found = locate(fonts, c);
        if (!found.glyph) return;
        // A new run starts only when the font changes, so characters from fonts A, A, B, A give
        // three runs in text order. A character without a glyph is left out and does not end the
        // run.
        if (runs.empty() || runs.back().resource_name != found.font->resource_name) {
            runs.push_back({found.font->resource_name, {}});
        }
        detail::append_u16(runs.back().codes, found.glyph->code);
    });
    return runs;
}

}  // namespace pelmor
