// Fonts and text of the GUI layer: families of fonts (each a list of faces tried in order for
// every character), font ids (a size and a family), the font definitions that the atlas is
// built from, and laid-out text (galleys) with measuring, wrapping and ellipsis fitting.
//
// Invariants:
//   (1) A family is baked into ImGui's atlas as one merged font per bake size (its own sizes,
//       else the context's): its faces in family order, the first face that has a glyph
//       winning. Any size is drawn from the nearest bake size at or above it by scaling.
//   (2) Characters are baked for printable ASCII, "…" and U+FFFD, the texts registered with
//       register_glyph_text and every character a layout found missing; a missing character
//       schedules an atlas rebuild before the next frame (and a repaint).
//   (3) ImGui holds 16-bit characters: a layout shows every character above U+FFFF, and every
//       broken UTF-8 sequence, as U+FFFD, so galley text is valid UTF-8 of the basic plane and
//       elision never splits a sequence.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/geometry.hpp"

struct ImFont;

namespace quarn {

enum class FamilyKind : uint8_t { Proportional, Monospace, Named };

struct FontFamily {
    FamilyKind kind = FamilyKind::Proportional;
    std::string name;  // only for Named

    static FontFamily proportional() { return {FamilyKind::Proportional, {}}; }
    static FontFamily monospace() { return {FamilyKind::Monospace, {}}; }
    static FontFamily named(std::string n) { return {FamilyKind::Named, std::move(n)}; }
    bool operator==(const FontFamily&) const = default;
    auto operator<=>(const FontFamily&) const = default;
};

struct FontId {
    float size = 14.0f;
    FontFamily family;

    static FontId proportional(float size) { return {size, FontFamily::proportional()}; }
    static FontId monospace(float size) { return {size, FontFamily::monospace()}; }
    bool operator==(const FontId&) const = default;
};

// One face: borrowed static bytes (never copied), the face index inside a collection, and
// the variation coordinates asked for (ImGui cannot apply them; static instances stand in).
struct FontData {
    std::span<const uint8_t> bytes;
    int face_index = 0;
    std::vector<std::pair<std::string, float>> coordinates;
    bool operator==(const FontData& o) const {
        return bytes.data() == o.bytes.data() && bytes.size() == o.bytes.size() &&
               face_index == o.face_index && coordinates == o.coordinates;
    }
};

enum class FontPriority : uint8_t { Highest, Lowest };
struct FontInsert {
    FontFamily family;
    FontPriority priority = FontPriority::Lowest;
};

struct FontDefinitions {
    std::map<std::string, FontData> font_data;
    std::map<FontFamily, std::vector<std::string>> families;
    // Bake sizes (points) of a family; a family without an entry uses the context's.
    std::map<FontFamily, std::vector<float>> bake_sizes;

    // The toolkit's built-in defaults: "DejaVuSans" as the proportional family and
    // "DejaVuSansMono" as the monospace family.
    static FontDefinitions builtin();
    // Registers a face under `name` and inserts it into families at the given priorities.
    void add_font(const std::string& name, FontData data, const std::vector<FontInsert>& inserts);
};

// The size in pixels of the font atlas texture.
struct FontTextureSize {
    int width = 0;
    int height = 0;
};

// Rows [begin, end) of the font texture.
struct FontTextureRows {
    int begin = 0;
    int end = 0;
    bool empty() const { return end <= begin; }
};

// Fonts carried inside the program (embedded at build time).
namespace embedded_fonts {
std::span<const uint8_t> inter_regular();   // Inter 400
std::span<const uint8_t> inter_medium();    // Inter 500
std::span<const uint8_t> inter_semibold();  // Inter 600
std::span<const uint8_t> dejavu_sans();
std::span<const uint8_t> dejavu_sans_mono();
std::span<const uint8_t> noto_sans_cjk();  // NotoSansCJKsc-Regular (OpenType/CFF, face 0)
}  // namespace embedded_fonts

// One laid-out row of a galley: a byte range of the text and its rectangle relative to the
// galley's top-left corner.
struct GalleyRow {
    size_t begin = 0;
    size_t end = 0;
    Rect rect;
};

// Laid-out text: immutable once made.
struct Galley {
    std::string text;
    FontId font;
    Color32 color;
    std::vector<GalleyRow> rows;
    Vec2 size;
    bool elided = false;
    ImFont* imfont = nullptr;  // the baked font drawn from (null in a context without fonts)
    float row_height = 0.0f;
};
using GalleyPtr = std::shared_ptr<const Galley>;

// How text is laid out.
struct TextLayoutJob {
    std::string text;
    FontId font;
    Color32 color;
    float wrap_width = std::numeric_limits<float>::infinity();  // infinity: one row
    uint32_t max_rows = 0;                                      // 0: no limit
    bool break_anywhere = false;                                // break inside words when wrapping
    std::string overflow_character = "\u2026";  // ends the last row when text was cut
    // Where a row narrower than the widest sits: 0 left, 0.5 centred, 1 right.
    float row_align = 0.0f;
};

}  // namespace quarn
