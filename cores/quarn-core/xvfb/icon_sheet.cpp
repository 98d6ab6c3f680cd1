// Contact sheet of the kit's icons under a display: every kind at 16, 20 and 32 px with its
// number and name, in a dark and a light colour pair, read back and written as PNG files for a
// person to look at; also the 16 px glyphs enlarged four times, in tiles. Then it checks the
// sheet: every kind's 32 px cell has ink and differs from every other kind's cell, and a cell
// drawn with kind 230 stays empty. Run by CTest through run.sh; exits 77 without a display.
//
//     quarn_icon_sheet OUT_DIR
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "quarn/containers.hpp"
#include "quarn/host.hpp"
#include "quarn/icons/icons.hpp"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wuseless-cast"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

using namespace quarn;

namespace {

// The grid fits the window only as these numbers stand together: with 230 kinds and the extra
// cell, 231 cells in 13 columns take 18 rows, which end at 4 + 18 * 53 = 958, inside 980. More
// kinds or taller cells need a larger `win_h`, since the checks read pixels at the computed
// places.
constexpr int win_w = 1560;
constexpr int win_h = 980;
constexpr int cols = 13;
constexpr float cell_w = 120;
constexpr float cell_h = 53;
constexpr float icon_top = 4;
// The x offsets of the three sizes inside a cell; the 32 px square is the one checked.
constexpr float x16 = 6, x20 = 28, x32 = 54;

// `background` is both the panel's fill and the colour the ink checks compare with; `name` becomes
// part of the file names and the check texts.
struct Palette {
    const char* name;
    Color32 background;
    Color32 ink;
    Color32 label;
};

constexpr Palette palettes[] = {
    {"dark", Color32::from_rgb(13, 16, 20), Color32::from_rgb(230, 235, 242),
     Color32::from_rgb(140, 150, 165)},
    {"light", Color32::from_rgb(250, 250, 252), Color32::from_rgb(28, 32, 40),
     Color32::from_rgb(100, 108, 120)},
};

// Cells run row by row. The divisions must stay in int: cell 15 is column 2, row 1, so its corner
// is (244, 57).
Vec2 cell_origin(int i) {
    return {4 + static_cast<float>(i % cols) * cell_w, 4 + static_cast<float>(i / cols) * cell_h};
}

// Drawing and checking both take the square from here, so they can't drift apart. Its corners are
// whole pixels, which lets `block` cast them to int without loss.
Rect icon32_rect(int i) {
    Vec2 o = cell_origin(i);
    return Rect::from_min_size({o.x + x32, o.y + icon_top}, {32, 32});
}

// Four bytes a pixel with no padding between rows. `at` checks no bounds, and its pointer lasts
// only as long as `rgba` keeps its buffer.
struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;  // top row first
    const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * w + x) * 4]; }
};

// `read_pixels` gives the bottom row first, while the layout and the PNG files count from the top.
// At a height of 980, row 0 here is row 979 of `px`.
Image top_down(const std::vector<uint8_t>& px, int w, int h) {
    Image img{w, h, std::vector<uint8_t>(px.size())};
    for (int y = 0; y < h; ++y)
        std::copy_n(&px[static_cast<size_t>(h - 1 - y) * w * 4], static_cast<size_t>(w) * 4,
                    &img.rgba[static_cast<size_t>(y) * w * 4]);
    return img;
}

// A channel must be more than 40 away, so faint anti-aliasing counts as background: against the
// dark red value 13, 53 is still the same and 54 differs. Alpha is not compared.
bool differs(const uint8_t* a, const uint8_t* b) {
    return std::abs(a[0] - b[0]) > 40 || std::abs(a[1] - b[1]) > 40 || std::abs(a[2] - b[2]) > 40;
}

// The pixels of a square grown by `grow` on every side.
std::vector<const uint8_t*> block(const Image& img, Rect r, int grow) {
    // The pointers lead into `img`, row by row, so blocks of equal size can be compared index by
    // index. Nothing is clipped: the grown square must lie inside the image.
    std::vector<const uint8_t*> out;
    for (int y = static_cast<int>(r.min.y) - grow; y < static_cast<int>(r.max.y) + grow; ++y)
        for (int x = static_cast<int>(r.min.x) - grow; x < static_cast<int>(r.max.x) + grow; ++x)
            out.push_back(img.at(x, y));
    return out;
}

// Counts the pixels that stand out from `bg`; 0 means the square looks empty, margin included.
int ink(const Image& img, Rect r, int grow, const uint8_t* bg) {
    int n = 0;
    for (const uint8_t* p : block(img, r, grow))
        n += differs(p, bg);
    return n;
}

bool write_png(const std::string& path, const Image& img) {
    return stbi_write_png(path.c_str(), img.w, img.h, 4, img.rgba.data(), img.w * 4) != 0;
}

// A `scale` times enlarged copy of a region, nearest neighbour.
Image enlarge(const Image& img, int x0, int y0, int w, int h, int scale) {
    // Integer division repeats each source pixel: at scale 4, output columns 0 to 3 come from `x0`
    // and 4 to 7 from `x0 + 1`. The region must lie inside `img`.
    Image out{w * scale, h * scale,
              std::vector<uint8_t>(static_cast<size_t>(w * scale) * h * scale * 4)};
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x)
            std::copy_n(img.at(x0 + x / scale, y0 + y / scale), 4,
                        &out.rgba[(static_cast<size_t>(y) * out.w + x) * 4]);
    return out;
}

// Shared by the checks of both palettes; a failure is counted and the run goes on, so the
// remaining images are still written.
int failures = 0;
void check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    if (!ok) ++failures;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string out_dir = argc > 1 ? argv[1] : ".";
    std::error_code made;
    // With the error code passed in, a directory that can't be made does not throw; it shows later
    // as a failed "wrote" check.
    std::filesystem::create_directories(out_dir, made);
    WindowOptions o;
    o.title = "quarn icon sheet";
    o.app_id = "quarn-icon-sheet";
    o.inner_size = {static_cast<float>(win_w), static_cast<float>(win_h)};
    o.persistence_dir = std::string();
    o.read_back_pixels = true;
    auto opened = WindowHost::open(o);
    if (!opened) {
        std::printf("SKIPPED: %s\n", opened.error().c_str());
        return 77;
    }
    auto host = std::move(opened.value());
    Context& ctx = host->ctx();
    ctx.add_font("inter", FontData{embedded_fonts::inter_regular(), 0, {}},
                 {{FontFamily::proportional(), FontPriority::Highest}});

    for (const Palette& pal : palettes) {
        // The contact sheet: three sizes, number and name; kind 230 in the cell after the last.
        auto sheet = [&](Ui& ui) {
            central_panel(ui, Frame::none().with_fill(pal.background), [&](Ui& c) {
                Painter& p = c.painter();
                // The bound is `<=` on purpose: the extra turn draws the kind just past the last,
                // for the check that its cell stays empty.
                for (int i = 0; i <= icon_kind_count; ++i) {
                    const auto kind = static_cast<IconKind>(i);
                    const Vec2 at = cell_origin(i);
                    // The offsets 8 and 6 centre the smaller sizes on the 32 px icon: 4 + 8 + 8, 4
                    // + 6 + 10 and 4 + 16 all give 20 px below the cell's top.
                    paint_icon(kind, p,
                               Rect::from_min_size({at.x + x16, at.y + icon_top + 8}, {16, 16}),
                               pal.ink);
                    paint_icon(kind, p,
                               Rect::from_min_size({at.x + x20, at.y + icon_top + 6}, {20, 20}),
                               pal.ink);
                    paint_icon(kind, p, icon32_rect(i), pal.ink);
                    std::string label = std::to_string(i) + " " + std::string(icon_kind_name(kind));
                    // The label starts at 38, exactly where the checked square ends once grown by
                    // 2 (4 + 32 + 2). Moving it up would put text into the ink counts and hide an
                    // empty icon.
                    p.galley({at.x + 4, at.y + 38},
                             ctx.layout_no_wrap(label, FontId::proportional(10), pal.label));
                }
            });
        };
        // A character new to the font atlas may reach it only in a later frame than its first
        // layout, so the labels need more than one step before the pixels are read.
        for (int i = 0; i < 4; ++i)
            host->step(sheet);
        int w = 0, h = 0;
        std::vector<uint8_t> px = host->read_pixels(&w, &h);
        Image img = top_down(px, w, h);
        const std::string sheet_path = out_dir + "/icons-" + pal.name + ".png";
        check(write_png(sheet_path, img), "wrote " + sheet_path);
        // The sheet in four quarters, enlarged twice.
        for (int q = 0; q < 4; ++q)
            write_png(out_dir + "/icons-" + pal.name + "-q" + std::to_string(q) + ".png",
                      enlarge(img, (q % 2) * w / 2, (q / 2) * h / 2, w / 2, h / 2, 2));

        uint8_t bg[4] = {pal.background.r, pal.background.g, pal.background.b, 255};
        int empty = 0;
        // Holds pointers into `img`, not copies: the comparisons must be done before `img` is
        // replaced by the 16 px picture below.
        std::vector<std::vector<const uint8_t*>> cells;
        for (int i = 0; i < icon_kind_count; ++i) {
            // `++empty` runs only for a cell without ink; the messages stop after ten, but the
            // count goes on.
            if (ink(img, icon32_rect(i), 2, bg) == 0 && ++empty <= 10)
                std::printf("  kind %d has no ink\n", i);
            cells.push_back(block(img, icon32_rect(i), 2));
        }
        check(empty == 0, std::string(pal.name) + ": every 32 px cell of kinds 0-229 has ink");
        int same = 0, min_diff = 1 << 30, min_a = 0, min_b = 0;
        for (int a = 0; a < icon_kind_count; ++a)
            for (int b = a + 1; b < icon_kind_count; ++b) {
                // Number of positions at which the two blocks differ, out of 36 * 36 = 1296. Since
                // `differs` has a tolerance, 0 means alike to within 40 a channel, not identical
                // bytes.
                int d = 0;
                for (size_t k = 0; k < cells[a].size(); ++k)
                    d += differs(cells[a][k], cells[b][k]);
                if (d == 0 && ++same <= 10)
                    std::printf("  kinds %d and %d draw the same cell\n", a, b);
                // Keeps the first pair with the smallest distance, also when no pair fails, so the
                // printed line shows how near the check is to failing.
                if (d < min_diff) min_diff = d, min_a = a, min_b = b;
            }
        std::printf("  closest pair: %d and %d, %d pixels apart\n", min_a, min_b, min_diff);
        check(same == 0, std::string(pal.name) + ": every 32 px cell differs from every other");
        check(ink(img, icon32_rect(icon_kind_count), 2, bg) == 0,
              std::string(pal.name) + ": a cell drawn with kind 230 is empty");

        // The 16 px glyphs alone, 24 px apart, enlarged four times in tiles of 10 x 6.
        constexpr float pitch = 28;
        constexpr int zoom_cols = 23;
        auto small = [&](Ui& ui) {
            central_panel(ui, Frame::none().with_fill(pal.background), [&](Ui& c) {
                for (int i = 0; i < icon_kind_count; ++i) {
                    Vec2 at{6 + static_cast<float>(i % zoom_cols) * pitch,
                            6 + static_cast<float>(i / zoom_cols) * pitch};
                    paint_icon(static_cast<IconKind>(i), c.painter(),
                               Rect::from_min_size(at, {16, 16}), pal.ink);
                }
            });
        };
        for (int i = 0; i < 3; ++i)
            host->step(small);
        px = host->read_pixels(&w, &h);
        // From here on the pointers in `cells` are no longer valid.
        img = top_down(px, w, h);
        int tile = 0;
        for (int row = 0; row < 10; row += 5)
            for (int col = 0; col < zoom_cols; col += 12) {
                // The 23 columns split into tiles of 12 and 11, the 10 rows into 5 and 5, giving
                // four tiles numbered 0 to 3 for each palette.
                const int tw = std::min(12, zoom_cols - col);
                // Glyphs start at 6 and tiles at 1, so a glyph has 5 px before it and 28 - 16 - 5
                // = 7 px after it, and no tile edge cuts through one.
                Image t = enlarge(img, 1 + col * static_cast<int>(pitch),
                                  1 + row * static_cast<int>(pitch), tw * static_cast<int>(pitch),
                                  5 * static_cast<int>(pitch), 4);
                const std::string path =
                    out_dir + "/icons16-" + pal.name + "-" + std::to_string(tile++) + ".png";
                write_png(path, t);
                std::printf("  %s: kinds of rows %d-%d, columns %d-%d\n", path.c_str(), row,
                            row + 4, col, col + tw - 1);
            }
    }
    // The whole run is reported as a single test, however many checks failed; the lines printed by
    // `check` tell which.
    std::printf("%d passed, %d failed\n", failures ? 0 : 1, failures ? 1 : 0);
    return failures ? 1 : 0;
}
