// Bakes the font families into ImGui's atlas (text.hpp invariants 1 and 2) and lays out text.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "quarn/text.hpp"

namespace quarn::detail {

class FontAtlas {
  public:
    void configure(const FontDefinitions& defs, std::vector<float> bake_sizes, bool load_fonts);
    void add_text(std::string_view text);
    void note_missing(unsigned codepoint);
    bool dirty() const { return dirty_; }
    // Rebuilds the ImGui atlas; returns true when fonts were rebuilt.
    bool rebuild(ImFontAtlas* atlas, float pixels_per_point);
    ImFont* font_for(const FontFamily& family, float size) const;
    // Width and height of the last built texture (0 before the first build).
    FontTextureSize texture_size() const { return texture_size_; }

  private:
    const std::vector<float>& sizes_of(const FontFamily& family) const;

    FontDefinitions defs_;
    std::vector<float> bake_sizes_;  // for families without their own sizes
    bool load_fonts_ = true;
    bool dirty_ = true;
    std::set<unsigned> codepoints_;
    std::set<unsigned> tried_;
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
