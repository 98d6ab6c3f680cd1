// Bakes the font families into ImGui's atlas (text.hpp invariants 1 and 2) and lays out text.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/text.hpp"

namespace quarn::detail {

// Rows [begin, end) of the atlas texture whose pixels changed.
struct TextureRows {
    int begin = 0;
    int end = 0;
    bool empty() const { return end <= begin; }
};

class FontAtlas {
  public:
    enum class Update : unsigned char { None, Rebuilt, GlyphsAdded };

    void configure(const FontDefinitions& defs, std::vector<float> bake_sizes, bool load_fonts);
    // Characters every baked font should have (catalog texts).
    void add_text(std::string_view text);
    // A character `font` was asked to draw and lacks.
    void note_missing(unsigned codepoint, const ImFont* font);
    bool dirty() const { return dirty_; }
    // Brings the ImGui atlas up to date. New characters are rasterized into the spare area
    // reserved at the last build, the fonts keeping their addresses (GlyphsAdded, the changed
    // rows in added_rows()); new definitions, a new scale or a full spare area rebuild it all.
    Update update(ImFontAtlas* atlas, float pixels_per_point);
    // Rebuilds the ImGui atlas; returns true when fonts were rebuilt.
    bool rebuild(ImFontAtlas* atlas, float pixels_per_point);
    TextureRows added_rows() const { return added_rows_; }
    ImFont* font_for(const FontFamily& family, float size) const;
    // Width and height of the last built texture (0 before the first build).
    FontTextureSize texture_size() const { return texture_size_; }

  private:
    const std::vector<float>& sizes_of(const FontFamily& family) const;
    // Rasterizes the pending characters into the spare area; false when they do not fit (the
    // glyphs added so far stay until the rebuild that follows).
    bool add_pending(ImFontAtlas* atlas);
    // A place of w x h texels in the spare area, shelf by shelf; false when it is full.
    bool place(int w, int h, int* x, int* y);

    FontDefinitions defs_;
    std::vector<float> bake_sizes_;  // for families without their own sizes
    bool load_fonts_ = true;
    bool dirty_ = true;
    bool needs_build_ = true;  // definitions changed since the last build
    float built_ppp_ = 0.0f;
    std::set<unsigned> codepoints_;   // every character asked for, baked by the next build
    std::set<unsigned> built_;        // codepoints_ as the last build baked them
    std::set<unsigned> pending_all_;  // for every font
    std::set<std::pair<const ImFont*, unsigned>> pending_;  // for one font
    std::set<std::pair<const ImFont*, unsigned>> tried_;
    // The spare area of the texture (a custom rectangle of the last build) and its shelves.
    int spare_rect_ = -1;
    int spare_x_ = 0, spare_y_ = 0, spare_w_ = 0, spare_h_ = 0;
    int shelf_x_ = 0, shelf_y_ = 0, shelf_h_ = 0;
    TextureRows added_rows_;
    ImVector<ImWchar> ranges_;
    struct BakedFont {
        float size;
        ImFont* font;
    };
    std::map<FontFamily, std::vector<BakedFont>> fonts_;  // one per bake size, by size
    ImFont* fallback_ = nullptr;
    FontTextureSize texture_size_;
};

Galley layout_text(const TextLayoutJob& job, ImFont* font, FontAtlas* atlas);

// Calls `f` with each character of `text` as ImGui decodes it (its own decoder, so the kit
// sees what ImGui draws and edits), up to the first byte that ImGui cannot decode.
template <class F>
void for_each_imgui_char(std::string_view text, F&& f) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        unsigned c = 0;
        int n = ImTextCharFromUtf8(&c, p, end);
        if (n <= 0) break;
        p += n;
        f(c);
    }
}

}  // namespace quarn::detail
