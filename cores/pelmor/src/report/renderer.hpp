// The page builder of one rendering: lays a report out on A4 pages, top to
// bottom in one column, as one list of content operations per page.
//
// Invariants: (1) there is always at least one page and drawing appends to the
// last one; (2) `y` only decreases on a page and a fresh page starts at 794;
// (3) a piece is placed on the current page when it ends at or above 48.
// One renderer per rendering, on the rendering thread.
#pragma once

#include <string>
#include <vector>

#include "pelmor/report.hpp"
#include "report/fonts.hpp"
#include "report/pdf.hpp"

namespace pelmor {

enum class TextStyle : std::uint8_t { F1, F2 };  // fill; fill and stroke (bold)

inline constexpr float kPageWidth = 595;
inline constexpr float kPageHeight = 842;
inline constexpr float kLeft = 48;
inline constexpr float kContentWidth = 499;
inline constexpr float kTop = 794;
inline constexpr float kBottom = 48;

class ReportRenderer {
  public:
    explicit ReportRenderer(ReportFonts fonts) : fonts_(std::move(fonts)) { pages_.emplace_back(); }

    const std::vector<std::vector<pdf::ContentOperation>>& pages() const { return pages_; }
    float y() const { return y_; }
    void set_y(float y) { y_ = y; }

    // Title, then every block in document order.
    void draw_report(const Report& report);

    void new_page();
    void break_page_if_needed(float height);
    void draw_text_block(std::string_view text, TextStyle style, float size, float leading,
                         float after);
    void draw_heading(std::string_view text, std::uint8_t level);
    void draw_text_line(std::string_view text, float x, float baseline, TextStyle style,
                        float size);
    void stroke_row_frame(float bottom, float height);
    void draw_table(const std::vector<std::string>& headers,
                    const std::vector<std::vector<std::string>>& rows);
    void draw_key_values(const std::vector<std::pair<std::string, std::string>>& pairs);
    void draw_table_grid(const std::vector<std::string>& headers,
                         const std::vector<std::vector<std::string>>& rows,
                         const std::vector<float>& column_shares);

    // Wrapped lines of every column of a row; each cell has at least one line.
    using CellLines = std::vector<std::vector<std::string>>;
    CellLines wrap_table_cells(const std::vector<std::string>& row,
                               const std::vector<float>& widths) const;
    // `repeated_header` is the header to draw atop each continuation page, if any.
    void draw_table_row(const CellLines& cells, const std::vector<float>& widths, bool header,
                        const CellLines* repeated_header);
    void draw_row_slice(const CellLines& cells, const std::vector<float>& widths, bool header,
                        std::size_t first_line, std::size_t end_line);

    // Hands the pages and fonts over to the document assembly.
    std::vector<std::vector<pdf::ContentOperation>> take_pages() { return std::move(pages_); }
    ReportFonts take_fonts() { return std::move(fonts_); }

  private:
    std::vector<pdf::ContentOperation>& page() { return pages_.back(); }

    std::vector<std::vector<pdf::ContentOperation>> pages_;
    ReportFonts fonts_;
    float y_ = kTop;
};

}  // namespace pelmor
