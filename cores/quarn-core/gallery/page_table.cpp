// The data table page: a table of a million transfers with eight columns (Fixed and Flex, left
// and right aligned; text, monospace, muted and badge cells) that grows by a row every frame,
// follows its tail until a wheel-up, sorts by its number column and keeps a selected row; and
// an empty table with its empty state.
#include <cinttypes>
#include <cstdio>

#include "gallery.hpp"
#include "quarn/components/checkbox.hpp"
#include "quarn/components/data_table.hpp"
#include "quarn/fonts/fonts.hpp"
#include "sample_catalog.hpp"

namespace quarn::gallery {

namespace {

// Row count on the page's first pass; the default selection is derived from it. Index 999,996 is
// the fourth row from the end while the count is still 1,000,000.
constexpr uint64_t kStartRows = 1'000'000;

// What the page keeps between passes (in the context's per-run memory).
struct TablePageState {
    uint64_t rows = kStartRows;
    // Zero also means that no frame has been recorded yet, so the pass that first stores a frame
    // number adds no row.
    uint64_t frame = 0;  // the frame the last row was appended in
    // A zero-based position in the displayed order, not a record number, so it is compared with
    // the row index the table hands to the cell callback.
    std::optional<uint64_t> selected = kStartRows - 4;
    // Column 0 is the "#" column, the first entry of the column list below.
    SortState sort{0, SortOrder::Ascending};
    bool follow = true;
};

// A synthetic transfer of record `n`.
struct Transfer {
    // The pointer members refer to string literals, which live for the whole run, while the
    // formatted texts sit in the struct's own arrays. A Transfer can therefore be returned by
    // value without leaving a pointer to a dead buffer.
    const char* event;
    char device[12];
    const char* type;
    Tone type_tone;
    unsigned length;
    char latency[16];
    const char* result;
    Tone result_tone;
    const char* summary;
};

// Computes a record from its number alone, so nothing is stored per row and the same `n` gives the
// same cells on every repaint. Event and device follow `n` directly; the other fields take the
// hash at different shifts, so they vary independently and a summary need not match its type.
Transfer transfer_of(uint64_t n) {
    static constexpr const char* kTypes[] = {"BULK", "INTR", "CTRL", "ISOC"};
    // Parallel to kTypes: one index picks both, so the two arrays must keep the same length and
    // order, and the modulus of 4 must change with them.
    static constexpr Tone kTypeTones[] = {Tone::Accent, Tone::Neutral, Tone::Warning,
                                          Tone::Success};
    static constexpr const char* kSummaries[] = {
        "Bulk OUT 512 bytes to EP 0x02 (mass storage WRITE(10))",
        "HID input report: buttons 0x01, x +3, y -1",
        "GET_DESCRIPTOR Configuration (9 bytes)",
        "Isochronous IN frame, 3 packets of 1024 bytes (UVC payload)",
        "CDC data IN: \"AT+CSQ\\r\\nOK\\r\\n\"",
        "SET_CONFIGURATION 1",
    };
    // splitmix64: neighbouring records look unrelated.
    uint64_t h = n + 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    h ^= h >> 31;
    Transfer t{};
    t.event = (n % 2) ? "Complete" : "Submit";
    // The device number runs from 2 to 8: record 0 gives "1:002", record 8 gives "1:003".
    std::snprintf(t.device, sizeof(t.device), "1:%03u", static_cast<unsigned>(2 + n % 7));
    const unsigned kind = static_cast<unsigned>((h >> 13) % 4);
    t.type = kTypes[kind];
    t.type_tone = kTypeTones[kind];
    // The modulus is 1025 so that a full 1024 can occur as well as 0.
    t.length = static_cast<unsigned>((h >> 20) % 1025);
    std::snprintf(t.latency, sizeof(t.latency), "%u.%03u ms", static_cast<unsigned>((h >> 30) % 9),
                  static_cast<unsigned>((h >> 40) % 1000));
    // Of the 23 possible outcomes one is a STALL, one a NAK and the other 21 are OK, which keeps
    // failures rare among the rows.
    const unsigned outcome = static_cast<unsigned>((h >> 50) % 23);
    t.result = outcome == 0 ? "STALL" : outcome == 1 ? "NAK" : "OK";
    t.result_tone = outcome == 0 ? Tone::Danger : outcome == 1 ? Tone::Warning : Tone::Success;
    t.summary = kSummaries[(h >> 7) % std::size(kSummaries)];
    return t;
}

// Puts a comma before a digit when the digits left, counting that one, are a multiple of three;
// the test on `i` prevents a leading comma. For 1000000 that happens at i = 1 (six left) and i = 4
// (three left), giving "1,000,000"; 999 stays as it is.
std::string with_separators(uint64_t v) {
    std::string digits = std::to_string(v);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

void draw_table_page(Ui& ui, PageContext& page) {
    const Theme& t = page.theme();
    Context& ctx = ui.ctx();
    // A reference into the context's memory: the writes below to the row count, selection and sort
    // are what the next pass reads.
    TablePageState& s =
        ctx.memory().get_temp_or_insert(Id::make("gallery-table-page"), TablePageState{});
    // A row arrives every frame, as in a live capture.
    if (s.frame != ctx.frame_nr()) {
        // Runs at most once per frame number, so a second pass within the same frame leaves the
        // count alone.
        if (s.frame != 0) ++s.rows;
        s.frame = ctx.frame_nr();
    }
    // Asks for another frame even without input; otherwise the table would grow only when
    // something else caused a repaint.
    ctx.request_repaint();

    const Catalog catalog = sample_catalog(ctx);
    const ColumnSpec columns[] = {
        {"#", ColumnWidth::fixed(96), true, ColumnAlign::Right},
        {std::string(lookup_text(catalog, "col.event")), ColumnWidth::fixed(96)},
        {std::string(lookup_text(catalog, "col.source")), ColumnWidth::fixed(96)},
        {std::string(lookup_text(catalog, "col.kind")), ColumnWidth::fixed(92)},
        {std::string(lookup_text(catalog, "col.size")), ColumnWidth::fixed(72), false,
         ColumnAlign::Right},
        {std::string(lookup_text(catalog, "col.time")), ColumnWidth::fixed(104), false,
         ColumnAlign::Right},
        {std::string(lookup_text(catalog, "col.result")), ColumnWidth::fixed(96), false,
         ColumnAlign::Center},
        {std::string(lookup_text(catalog, "col.summary")), ColumnWidth::flex(1, 220)},
    };

    ui.label("Data table", heading_font(15.0f, ui), t.text, false);
    ui.add_space(6.0f);
    ui.horizontal([&](Ui& row) {
        const Response follow = checkbox(CheckboxSpec{s.follow, "Follow tail"}, row);
        page.entry("table.follow", EntryKind::Control, follow.rect, "Follow tail");
        row.add_space(12.0f);
        const std::string count = with_separators(s.rows) + " rows";
        const Response r = row.label(count, FontId::monospace(12.0f), t.text_muted, false);
        page.entry("table.count", EntryKind::Sample, r.rect, count);
    });
    ui.add_space(8.0f);

    DataTableSpec spec;
    spec.id = Id::make("gallery-transfers");
    spec.columns = columns;
    spec.selected_row = s.selected;
    spec.total_rows = s.rows;
    spec.row_height = 28.0f;
    spec.sort = s.sort;
    spec.max_height = 448.0f;
    spec.follow_tail = s.follow;
    spec.always_show_scroll_bar = true;
    const bool descending = s.sort.direction == SortOrder::Descending;
    // One copy of the count serves both the table call and the index reversal in the callback, so
    // they agree on the last row.
    const uint64_t rows = s.rows;
    std::optional<Rect> selected_rect;
    auto cells = [&](TableRowPainter& row, uint64_t i) {
        // Sorting is only index arithmetic. With 1,000,000 rows in descending order, display row 0
        // maps to record 999,999, shown as number 1000000, and the last display row maps to record
        // 0.
        const uint64_t n = descending ? rows - 1 - i : i;
        const Transfer tr = transfer_of(n);
        char number[24], length[16];
        std::snprintf(number, sizeof(number), "%" PRIu64, n + 1);
        std::snprintf(length, sizeof(length), "%u", tr.length);
        // The cell calls follow the order of the column list, one for each of its eight columns; a
        // column added or moved there needs the same change here.
        table_cell_mono(row, number);
        table_cell(row, tr.event);
        table_cell_mono(row, tr.device);
        table_cell_badge(row, tr.type, tr.type_tone);
        table_cell(row, length);
        table_cell_mono(row, tr.latency);
        table_cell_badge(row, tr.result, tr.result_tone);
        table_cell_muted(row, tr.summary);
        // Stays empty when nothing is selected or the callback is not called for the selected row;
        // the page then registers no entry for it.
        if (spec.selected_row == i) selected_rect = row.row_rect;
    };
    // Taken before the table is laid out, because the call advances the cursor; the table's area
    // is then this top edge down to the new cursor position.
    const Rect before = ui.available_rect_before_wrap();
    const DataTableResponse r = data_table(ui, spec, rows, cells);
    // The spec was filled in before the call, so a click or sort request shows from the next pass
    // on. Without a click the old selection is kept.
    if (r.clicked_row) s.selected = r.clicked_row;
    if (r.sort_request) s.sort = SortState{r.sort_request->column, r.sort_request->direction};
    const Rect table({before.min.x, before.min.y}, {before.max.x, ui.cursor().y});
    page.entry("table.transfers", EntryKind::Graphic, table);
    page.entry("table.header", EntryKind::Graphic,
               Rect::from_min_size(table.min + Vec2{1, 1}, {table.width() - 2, 32}));
    if (selected_rect) page.entry("table.selected-row", EntryKind::Graphic, *selected_rect);

    ui.add_space(20.0f);
    ui.label("Empty table", heading_font(15.0f, ui), t.text, false);
    ui.add_space(6.0f);
    const ColumnSpec empty_columns[] = {
        {std::string(lookup_text(catalog, "col.field")), ColumnWidth::fixed(220)},
        {std::string(lookup_text(catalog, "col.value")), ColumnWidth::flex(1, 200)},
    };
    DataTableSpec empty;
    empty.id = Id::make("gallery-empty-table");
    empty.columns = empty_columns;
    empty.row_height = 24.0f;
    ui.allocate_ui_with_layout({640.0f, 0.0f}, Layout::top_down(Align::Min), [&](Ui& c) {
        c.set_width(640.0f);
        const Rect at = c.available_rect_before_wrap();
        // With a row count of zero there is no row to paint, so the cell callback can be empty.
        data_table(c, empty, 0, [](TableRowPainter&, uint64_t) {});
        page.entry("table.empty", EntryKind::Graphic,
                   Rect(at.min, {at.min.x + 640.0f, c.min_rect().max.y}));
    });
}

}  // namespace quarn::gallery
