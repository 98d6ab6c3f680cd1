// Page layout and drawing of the report blocks.
#include "report/renderer.hpp"

#include <algorithm>
#include <cmath>

#include "report/text.hpp"

namespace pelmor {
namespace {

// Places the report's blocks from top to bottom and appends drawing operations to the current
// page. The cursor y_ is the shared state: it starts each page at kTop, falls towards kBottom
// because PDF's y axis points up, and is lowered by whatever is drawn. Room is checked before
// drawing, by break_page_if_needed for text and gaps and by lines_that_fit for table rows. Tables
// and key-value lists share draw_table_grid, which wraps the cells and passes rows to
// draw_table_row, which cuts them into slices that fit.
constexpr float kCellSize = 8.5f;
constexpr float kCellLine = 12.5f;
constexpr float kCellPadding = 8.0f;  // slice height beyond its lines
constexpr float kCellInset = 4.0f;
constexpr float kFreshRoom = kTop - kBottom;  // 746

using Op = pdf::ContentOperation;

Op op(const char* name, std::vector<pdf::Object> operands = {}) {
    return Op{name, std::move(operands)};
}

float slice_height(std::size_t lines) {
    return float(lines) * kCellLine + kCellPadding;
}

// The cell with the most lines sets the row's height; a row without cells counts as 0 lines.
std::size_t line_count(const ReportRenderer::CellLines& cells) {
    std::size_t n = 0;
    for (const auto& cell : cells)
        n = std::max(n, cell.size());
    return n;
}

// Cell lines that fit between y and the bottom margin, at least 0.
std::size_t lines_that_fit(float y) {
    // Inverts slice_height: 100 units of room give (100 - 8) / 12.5 = 7.36, so 7 lines. Near the
    // margin the result is negative, which must not be cast to an unsigned type.
    const float k = std::floor((y - kBottom - kCellPadding) / kCellLine);
    return k > 0 ? std::size_t(k) : 0;
}

}  // namespace

void ReportRenderer::draw_report(const Report& report) {
    draw_text_block(report.title, TextStyle::F2, 20, 24, 8);
    for (const auto& block : report.blocks) {
        if (const auto* h = std::get_if<ReportBlock::Heading>(&block.kind)) {
            draw_heading(h->text, h->level);
        } else if (const auto* p = std::get_if<ReportBlock::Paragraph>(&block.kind)) {
            draw_text_block(p->text, TextStyle::F1, 10.5f, 14, 6);
        } else if (const auto* t = std::get_if<ReportBlock::Table>(&block.kind)) {
            draw_table(t->headers, t->rows);
        } else if (const auto* kv = std::get_if<ReportBlock::KeyValues>(&block.kind)) {
            draw_key_values(kv->pairs);
        }
    }
}

void ReportRenderer::new_page() {
    pages_.emplace_back();
    y_ = kTop;
}

void ReportRenderer::break_page_if_needed(float height) {
    // The comparison is strict, so content that ends exactly on the bottom margin stays on the
    // page.
    if (y_ - height < kBottom) new_page();
}

void ReportRenderer::draw_text_block(std::string_view text, TextStyle style, float size,
                                     float leading, float after) {
    // Room is checked line by line, so a long text runs on over page breaks.
    for (const auto& line : wrap_report_text(text, fonts_, size, kContentWidth)) {
        break_page_if_needed(leading);
        // The baseline lies `size` below the cursor, and the rest of the leading is left for
        // descenders: 20 and 4 units for the title.
        draw_text_line(line, kLeft, y_ - size, style, size);
        y_ -= leading;
    }
    // If the gap itself does not fit, a new page is started and the gap is taken at its top.
    break_page_if_needed(after);
    y_ -= after;
}

void ReportRenderer::draw_heading(std::string_view text, std::uint8_t level) {
    // These values serve level 3 and any other level that is not 1 or 2.
    float size = 11.5f, leading = 15, before = 4;
    if (level == 1) {
        size = 17, leading = 21, before = 7;
    } else if (level == 2) {
        size = 13.5f, leading = 17, before = 5;
    }
    break_page_if_needed(before);
    y_ -= before;
    draw_text_block(text, TextStyle::F2, size, leading, 4);
}

void ReportRenderer::draw_text_line(std::string_view text, float x, float baseline, TextStyle style,
                                    float size) {
    auto& ops = page();
    // The q and Q pair confines the colours, line width and text mode to this line of text.
    ops.push_back(op("q"));
    ops.push_back(op("rg", {0, 0, 0}));
    ops.push_back(op("RG", {0, 0, 0}));
    // Takes effect only with text mode 2, where F2 also strokes the glyph outlines and so looks
    // bolder. At size 20 the stroke is 0.4 wide.
    ops.push_back(op("w", {size * 0.02f}));
    ops.push_back(op("BT"));
    ops.push_back(op("Tr", {style == TextStyle::F2 ? 2 : 0}));
    ops.push_back(op("Td", {x, baseline}));
    // Each Tj moves the text position to the end of its run, so the next run follows without
    // another Td, even in another font.
    for (auto& run : split_font_runs(fonts_, text)) {
        ops.push_back(op("Tf", {pdf::name(run.resource_name), size}));
        ops.push_back(op("Tj", {pdf::HexString{std::move(run.codes)}}));
    }
    ops.push_back(op("ET"));
    ops.push_back(op("Q"));
}

void ReportRenderer::stroke_row_frame(float bottom, float height) {
    auto& ops = page();
    ops.push_back(op("q"));
    ops.push_back(op("G", {0.74f}));
    ops.push_back(op("w", {0.5f}));
    ops.push_back(op("re", {kLeft, bottom, kContentWidth, height}));
    ops.push_back(op("S"));
    ops.push_back(op("Q"));
}

void ReportRenderer::draw_table(const std::vector<std::string>& headers,
                                const std::vector<std::vector<std::string>>& rows) {
    std::size_t n = headers.size();
    // The widest row counts as well as the header: 3 headers and a row of 4 cells give four
    // columns of a quarter each.
    for (const auto& row : rows)
        n = std::max(n, row.size());
    if (n == 0) n = 1;
    draw_table_grid(headers, rows, std::vector<float>(n, 1.0f / float(n)));
}

void ReportRenderer::draw_key_values(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
    if (pairs.empty()) return;
    break_page_if_needed(2);
    y_ -= 2;
    std::vector<std::vector<std::string>> rows;
    rows.reserve(pairs.size());
    for (const auto& [label, value] : pairs)
        rows.push_back({label, value});
    // Without headers no header row is drawn and none is repeated after a page break.
    draw_table_grid({}, rows, {0.32f, 0.68f});
}

ReportRenderer::CellLines ReportRenderer::wrap_table_cells(const std::vector<std::string>& row,
                                                           const std::vector<float>& widths) const {
    CellLines cells;
    cells.reserve(widths.size());
    for (std::size_t i = 0; i < widths.size(); ++i) {
        // A missing cell is wrapped as empty text, so the result has one entry per column. Cells
        // beyond the last column are left out.
        const std::string_view text =
            i < row.size() ? std::string_view(row[i]) : std::string_view();
        cells.push_back(
            wrap_report_text(text, fonts_, kCellSize, std::max(widths[i] - 2 * kCellInset, 1.0f)));
    }
    return cells;
}

void ReportRenderer::draw_table_grid(const std::vector<std::string>& headers,
                                     const std::vector<std::vector<std::string>>& rows,
                                     const std::vector<float>& column_shares) {
    float sum = 0;
    for (const float share : column_shares)
        sum += share;
    // Shares need not add up to 1, as they are divided by their sum. The lower bound prevents a
    // division by zero.
    const float divisor = std::max(sum, 1.0f / 8388608.0f);  // 2^-23
    std::vector<float> widths;
    for (const float share : column_shares)
        widths.push_back(share / divisor * kContentWidth);

    break_page_if_needed(3);
    y_ -= 3;
    const CellLines header = wrap_table_cells(headers, widths);
    float header_height = 0;
    bool repeat = false;
    if (!headers.empty()) {
        header_height = slice_height(line_count(header));
        // The header plus a row of one line: 20.5 + 20.5 = 41 for a one-line header. They are kept
        // together, so a header is not left alone at the foot of a page.
        const float needed = header_height + kCellLine + kCellPadding;
        // A header that leaves no room for even one line on a fresh page is drawn once and never
        // repeated.
        repeat = needed <= kFreshRoom;
        if (repeat && y_ - needed < kBottom) new_page();
        draw_table_row(header, widths, true, nullptr);
    }
    const float room = kFreshRoom - header_height;
    for (const auto& row : rows) {
        const CellLines cells = wrap_table_cells(row, widths);
        const float height = slice_height(line_count(cells));
        // A row that does not fit here but would fit on a fresh page under the header moves there
        // whole. A taller row starts here and is split. Below a one-line header 725.5 units
        // remain, enough for 57 lines.
        if (height > y_ - kBottom && height <= room) {
            new_page();
            if (repeat) draw_row_slice(header, widths, true, 0, line_count(header));
        }
        draw_table_row(cells, widths, false, repeat ? &header : nullptr);
    }
    break_page_if_needed(7);
    y_ -= 7;
}

void ReportRenderer::draw_table_row(const CellLines& cells, const std::vector<float>& widths,
                                    bool header, const CellLines* repeated_header) {
    const std::size_t total = line_count(cells);
    std::size_t start = 0;
    for (;;) {
        std::size_t k = lines_that_fit(y_);
        if (k == 0) {
            // Not even one line fits, so the slice goes to a new page. The repeated header lowers
            // y_, so k is computed again after it; the `repeat` test in draw_table_grid ensures
            // that at least one line fits, and the loop advances.
            new_page();
            if (repeated_header) {
                draw_row_slice(*repeated_header, widths, true, 0, line_count(*repeated_header));
                k = lines_that_fit(y_);
            } else {
                k = lines_that_fit(kTop);  // 59
            }
        }
        const std::size_t end = std::min(total, start + k);
        draw_row_slice(cells, widths, header, start, end);
        if (start + k >= total) return;
        start = end;
    }
}

void ReportRenderer::draw_row_slice(const CellLines& cells, const std::vector<float>& widths,
                                    bool header, std::size_t first_line, std::size_t end_line) {
    const float height = slice_height(end_line - first_line);
    const float top = y_;
    const float bottom = y_ - height;
    // The fill comes first because later operations paint over earlier ones; the frame and the
    // text would otherwise be covered.
    if (header) {
        auto& ops = page();
        ops.push_back(op("q"));
        ops.push_back(op("rg", {0.93f, 0.95f, 0.98f}));
        ops.push_back(op("re", {kLeft, bottom, kContentWidth, height}));
        ops.push_back(op("f"));
        ops.push_back(op("Q"));
    }
    stroke_row_frame(bottom, height);
    const TextStyle style = header ? TextStyle::F2 : TextStyle::F1;
    float x = kLeft;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        // A divider is drawn at the left edge of each column but the first; the row frame supplies
        // the outer edges.
        if (i >= 1) {
            auto& ops = page();
            ops.push_back(op("q"));
            ops.push_back(op("G", {0.82f}));
            ops.push_back(op("w", {0.5f}));
            ops.push_back(op("m", {x, bottom}));
            ops.push_back(op("l", {x, top}));
            ops.push_back(op("S"));
            ops.push_back(op("Q"));
        }
        if (i < cells.size() && end_line > first_line) {
            const auto& lines = cells[i];
            // Columns may have fewer lines than the row, so a short cell stops at its own end and
            // stays blank below.
            for (std::size_t j = first_line; j < end_line && j < lines.size(); ++j) {
                // Counting from first_line lets a continued slice begin at its own top. In a slice
                // of two lines, 33 high, the baselines lie 12.5 and 25 below the top.
                draw_text_line(lines[j], x + kCellInset,
                               top - kCellLine - kCellLine * float(j - first_line), style,
                               kCellSize);
            }
        }
        x += widths[i];
    }
    // The cursor moves only after the whole slice is drawn, and draw_table_row reads it to size
    // the next one.
    y_ = bottom;
}

}  // namespace pelmor
