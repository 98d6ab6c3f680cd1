// Font definitions, the atlas of baked families and text layout (wrapping, elision).
#include <imgui.h>
#include <imgui_internal.h>

#include <stb_truetype.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <span>

#include "base/utf8.hpp"
#include "font_atlas.hpp"

namespace quarn {

FontDefinitions FontDefinitions::builtin() {
    FontDefinitions d;
    d.font_data["DejaVuSans"] = FontData{embedded_fonts::dejavu_sans(), 0, {}};
    d.font_data["DejaVuSansMono"] = FontData{embedded_fonts::dejavu_sans_mono(), 0, {}};
    d.families[FontFamily::proportional()] = {"DejaVuSans"};
    d.families[FontFamily::monospace()] = {"DejaVuSansMono"};
    return d;
}

void FontDefinitions::add_font(const std::string& name, FontData data,
                               const std::vector<FontInsert>& inserts) {
    font_data[name] = std::move(data);
    for (const auto& ins : inserts) {
        auto& list = families[ins.family];
        if (ins.priority == FontPriority::Highest)
            list.insert(list.begin(), name);
        else
            list.push_back(name);
    }
}

namespace detail {

namespace {

uint32_t be16(std::span<const uint8_t> b, size_t at) {
    return at + 2 <= b.size() ? (static_cast<uint32_t>(b[at]) << 8) | b[at + 1] : 0;
}
uint32_t be32(std::span<const uint8_t> b, size_t at) {
    return (be16(b, at) << 16) | be16(b, at + 2);
}

// The face's line height in ems, (ascender - descender) / unitsPerEm from its 'hhea' and
// 'head' tables: what ImGui's pixel-height sizing divides by. 0 when the tables are unreadable.
float line_height_in_em(std::span<const uint8_t> bytes, int face_index) {
    size_t base = 0;
    if (be32(bytes, 0) == 0x74746366u) {  // "ttcf": a collection
        if (face_index < 0 || static_cast<uint32_t>(face_index) >= be32(bytes, 8)) return 0.0f;
        base = be32(bytes, 12 + 4 * static_cast<size_t>(face_index));
    }
    const uint32_t tables = be16(bytes, base + 4);
    uint32_t head = 0, hhea = 0;
    for (uint32_t i = 0; i < tables; ++i) {
        const size_t rec = base + 12 + 16 * static_cast<size_t>(i);
        const uint32_t tag = be32(bytes, rec);
        if (tag == 0x68656164u) head = be32(bytes, rec + 8);  // "head"
        if (tag == 0x68686561u) hhea = be32(bytes, rec + 8);  // "hhea"
    }
    if (!head || !hhea) return 0.0f;
    const uint32_t units = be16(bytes, head + 18);
    const auto ascender = static_cast<int16_t>(be16(bytes, hhea + 4));
    const auto descender = static_cast<int16_t>(be16(bytes, hhea + 6));
    if (units == 0 || ascender <= descender) return 0.0f;
    return static_cast<float>(ascender - descender) / static_cast<float>(units);
}

// Printable ASCII, the ellipsis and the replacement character; everything else is baked
// from registered texts and missing characters (invariant 2 of text.hpp).
constexpr ImWchar kBaseRanges[] = {0x0020, 0x007E, 0x2026, 0x2026, 0xFFFD, 0xFFFD, 0};

// The atlas texture's width and the rows kept free below its glyphs for characters that
// appear after a build (about a hundred characters in every font and size, or thousands in
// the few fonts a runtime text uses).
constexpr int kAtlasWidth = 2048;
constexpr int kSpareRows = 512;

void sort_sizes(std::vector<float>& sizes) {
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
}

// The text with every character above U+FFFF and every broken sequence replaced by U+FFFD
// (invariant 3 of text.hpp); the text itself when it has none.
std::string basic_plane_text(std::string text) {
    size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const auto d = korvane::utf8::decode(text, i);
        if (!d.valid || d.code_point > 0xFFFF) break;
        i += d.length;
    }
    if (i == text.size()) return text;
    std::string out(text, 0, i);
    out.reserve(text.size());
    while (i < text.size()) {
        const auto d = korvane::utf8::decode(text, i);
        if (d.valid && d.code_point <= 0xFFFF)
            out.append(text, i, d.length);
        else
            out += korvane::utf8::kReplacementText;
        i += d.length;
    }
    return out;
}

bool is_cjk(unsigned c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// Punctuation that never starts a row ("。" stays with the character before it).
bool is_closing_punctuation(unsigned c) {
    switch (c) {
        case 0x3001:
        case 0x3002:
        case 0xFF0C:
        case 0xFF0E:
        case 0xFF1A:
        case 0xFF1B:
        case 0xFF01:
        case 0xFF1F:
        case 0xFF09:
        case 0x300D:
        case 0x300F:
        case 0x3011:
        case 0x300B:
        case 0x3009:
        case 0x3015:
        case 0xFF3D:
        case 0xFF5D:
        case 0x3017:
        case 0x3019:
        case 0x201D:
        case 0x2019:
        case 0x2026:
        case 0x30FC:
        case 0xFF05:
            return true;
        default:
            return false;
    }
}

// Punctuation that never ends a row ("（" stays with the character after it).
bool is_opening_punctuation(unsigned c) {
    switch (c) {
        case 0xFF08:
        case 0x300C:
        case 0x300E:
        case 0x3010:
        case 0x300A:
        case 0x3008:
        case 0x3014:
        case 0xFF3B:
        case 0xFF5B:
        case 0x3016:
        case 0x3018:
        case 0x201C:
        case 0x2018:
            return true;
        default:
            return false;
    }
}

}  // namespace

void FontAtlas::configure(const FontDefinitions& defs, std::vector<float> bake_sizes,
                          bool load_fonts) {
    defs_ = defs;
    bake_sizes_ = std::move(bake_sizes);
    if (bake_sizes_.empty()) bake_sizes_ = {14.0f};
    sort_sizes(bake_sizes_);
    for (auto it = defs_.bake_sizes.begin(); it != defs_.bake_sizes.end();) {
        sort_sizes(it->second);
        it = it->second.empty() ? defs_.bake_sizes.erase(it) : std::next(it);
    }
    load_fonts_ = load_fonts;
    dirty_ = true;
    needs_build_ = true;
}

void FontAtlas::add_text(std::string_view text) {
    for_each_imgui_char(text, [this](unsigned c) {
        if (c < 0x80 || c > 0xFFFF || !codepoints_.insert(c).second) return;
        pending_all_.insert(c);
        dirty_ = true;
    });
}

void FontAtlas::note_missing(unsigned c, const ImFont* font) {
    if (c < 0x80 || c > 0xFFFF || !load_fonts_) return;
    // Every font of the last build was baked with the characters it had: none of its faces
    // has this one.
    if (built_.count(c)) return;
    if (!tried_.insert({font, c}).second) return;
    codepoints_.insert(c);
    pending_.insert({font, c});
    dirty_ = true;
}

FontAtlas::Update FontAtlas::update(ImFontAtlas* atlas, float ppp) {
    added_rows_ = {};
    if (!dirty_ && atlas->IsBuilt()) return Update::None;
    const bool can_add = load_fonts_ && !needs_build_ && atlas->IsBuilt() && ppp == built_ppp_ &&
                         spare_rect_ >= 0 && atlas->TexPixelsAlpha8;
    if (can_add && add_pending(atlas)) {
        dirty_ = false;
        pending_all_.clear();
        pending_.clear();
        return added_rows_.empty() ? Update::None : Update::GlyphsAdded;
    }
    return rebuild(atlas, ppp) ? Update::Rebuilt : Update::None;
}

bool FontAtlas::place(int w, int h, int* x, int* y) {
    if (w > spare_w_ || h > spare_h_) return false;
    if (shelf_x_ + w > spare_w_) {  // the next shelf
        shelf_y_ += shelf_h_;
        shelf_x_ = 0;
        shelf_h_ = 0;
    }
    if (shelf_y_ + h > spare_h_) return false;
    *x = spare_x_ + shelf_x_;
    *y = spare_y_ + shelf_y_;
    shelf_x_ += w;
    shelf_h_ = std::max(shelf_h_, h);
    return true;
}

bool FontAtlas::add_pending(ImFontAtlas* atlas) {
    // What to add, each font once per character.
    std::set<std::pair<ImFont*, unsigned>> work;
    for (unsigned c : pending_all_)
        for (const auto& [family, baked] : fonts_)
            for (const BakedFont& b : baked)
                if (b.font) work.insert({b.font, c});
    for (const auto& [font, c] : pending_)
        if (font) work.insert({const_cast<ImFont*>(font), c});

    // The same rasterization as ImGui's own build (stb_truetype, the source's oversampling,
    // padding on the left and top, the glyph placed at the font's rounded ascent), so a glyph
    // added here is the glyph a rebuild would bake.
    struct Face {
        stbtt_fontinfo info{};
        bool ok = false;
    };
    std::map<std::pair<const void*, int>, Face> faces;
    auto face_of = [&faces](const ImFontConfig& cfg) -> const stbtt_fontinfo* {
        auto [it, fresh] = faces.try_emplace({cfg.FontData, cfg.FontNo});
        if (fresh) {
            const auto* data = static_cast<const unsigned char*>(cfg.FontData);
            const int offset = stbtt_GetFontOffsetForIndex(data, cfg.FontNo);
            it->second.ok = offset >= 0 && stbtt_InitFont(&it->second.info, data, offset) != 0;
        }
        return it->second.ok ? &it->second.info : nullptr;
    };
    const int pad = atlas->TexGlyphPadding;
    const int stride = atlas->TexWidth;
    std::set<ImFont*> changed;
    int rows_begin = INT_MAX, rows_end = 0;
    for (const auto& [font, c] : work) {
        if (font->FindGlyphNoFallback(static_cast<ImWchar>(c))) continue;
        for (const ImFontConfig& cfg : atlas->ConfigData) {
            if (cfg.DstFont != font) continue;
            const stbtt_fontinfo* info = face_of(cfg);
            if (!info) continue;
            const int glyph = stbtt_FindGlyphIndex(info, static_cast<int>(c));
            if (glyph == 0) continue;
            const int oh = std::max(1, cfg.OversampleH), ov = std::max(1, cfg.OversampleV);
            const float scale = stbtt_ScaleForPixelHeight(info, cfg.SizePixels);
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            stbtt_GetGlyphBitmapBox(info, glyph, scale * oh, scale * ov, &x0, &y0, &x1, &y1);
            const int w = x1 - x0 + pad + oh - 1;
            const int h = y1 - y0 + pad + ov - 1;
            int rx = 0, ry = 0;
            if (!place(w, h, &rx, &ry)) return false;
            const int ix = rx + pad, iy = ry + pad, iw = w - pad, ih = h - pad;
            float sub_x = 0.0f, sub_y = 0.0f;
            stbtt_MakeGlyphBitmapSubpixelPrefilter(
                info, atlas->TexPixelsAlpha8 + ix + static_cast<size_t>(iy) * stride, iw, ih,
                stride, scale * oh, scale * ov, 0.0f, 0.0f, oh, ov, &sub_x, &sub_y, glyph);
            int advance = 0, lsb = 0;
            stbtt_GetGlyphHMetrics(info, glyph, &advance, &lsb);
            // stb_truetype's packed quad, computed as it computes it (reciprocals multiplied).
            const float recip_h = 1.0f / static_cast<float>(oh);
            const float recip_v = 1.0f / static_cast<float>(ov);
            const float xoff = static_cast<float>(x0) * recip_h + sub_x;
            const float yoff = static_cast<float>(y0) * recip_v + sub_y;
            const float xoff2 = static_cast<float>(x0 + iw) * recip_h + sub_x;
            const float yoff2 = static_cast<float>(y0 + ih) * recip_v + sub_y;
            const float ipw = 1.0f / static_cast<float>(atlas->TexWidth);
            const float iph = 1.0f / static_cast<float>(atlas->TexHeight);
            const float off_x = cfg.GlyphOffset.x;
            const float off_y = cfg.GlyphOffset.y + IM_ROUND(font->Ascent);
            font->AddGlyph(&cfg, static_cast<ImWchar>(c), xoff + off_x, yoff + off_y, xoff2 + off_x,
                           yoff2 + off_y, static_cast<float>(ix) * ipw,
                           static_cast<float>(iy) * iph, static_cast<float>(ix + iw) * ipw,
                           static_cast<float>(iy + ih) * iph, scale * static_cast<float>(advance));
            changed.insert(font);
            rows_begin = std::min(rows_begin, ry);
            rows_end = std::max(rows_end, ry + h);
            break;
        }
    }
    for (ImFont* font : changed)
        font->BuildLookupTable();
    if (rows_end > rows_begin) {
        // The RGBA copy the renderer uploads, for the rows that changed.
        if (auto* rgba = reinterpret_cast<ImU32*>(atlas->TexPixelsRGBA32)) {
            for (int y = rows_begin; y < rows_end; ++y)
                for (int x = spare_x_; x < spare_x_ + spare_w_; ++x) {
                    const size_t at = static_cast<size_t>(y) * stride + x;
                    rgba[at] = IM_COL32(255, 255, 255, atlas->TexPixelsAlpha8[at]);
                }
        }
        added_rows_ = {rows_begin, rows_end};
    }
    return true;
}

bool FontAtlas::rebuild(ImFontAtlas* atlas, float ppp) {
    if (!dirty_ && atlas->IsBuilt()) return false;
    dirty_ = false;
    needs_build_ = false;
    built_ppp_ = ppp;
    built_ = codepoints_;
    pending_all_.clear();
    pending_.clear();
    tried_.clear();
    spare_rect_ = -1;
    atlas->Clear();
    fonts_.clear();
    fallback_ = nullptr;
    if (!load_fonts_) {
        fallback_ = atlas->AddFontDefault();
        atlas->Build();
        texture_size_ = {atlas->TexWidth, atlas->TexHeight};
        return true;
    }
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(kBaseRanges);
    for (unsigned c : codepoints_)
        builder.AddChar(static_cast<ImWchar>(c));
    ranges_.clear();
    builder.BuildRanges(&ranges_);
    for (const auto& [family, names] : defs_.families) {
        auto& per_size = fonts_[family];
        for (float size : sizes_of(family)) {
            ImFont* font = nullptr;
            bool first = true;
            float first_height = 0.0f;
            for (const auto& name : names) {
                auto it = defs_.font_data.find(name);
                if (it == defs_.font_data.end() || it->second.bytes.empty()) continue;
                // ImGui sizes every face by its own line height; a fallback face is sized so
                // its em matches the family's first face instead (as text renderers mix faces),
                // else CJK text, whose faces have tall line heights, draws a fifth smaller.
                const float height = line_height_in_em(it->second.bytes, it->second.face_index);
                float pixels = size * ppp;
                if (first)
                    first_height = height;
                else if (first_height > 0.0f && height > 0.0f)
                    pixels *= height / first_height;
                ImFontConfig cfg;
                // ImGui copies font data it is told it does not own (16 MB for the CJK face,
                // per family and size). Claimed as owned, it is borrowed; the claim is taken
                // back below so the atlas never frees the static bytes.
                cfg.FontDataOwnedByAtlas = true;
                cfg.MergeMode = !first;
                cfg.FontNo = it->second.face_index;
                cfg.OversampleH = 2;
                cfg.OversampleV = 1;
                cfg.PixelSnapH = false;
                snprintf(cfg.Name, sizeof(cfg.Name), "%s %.1f", name.c_str(), size);
                void* data = const_cast<uint8_t*>(it->second.bytes.data());
                ImFont* f = atlas->AddFontFromMemoryTTF(
                    data, static_cast<int>(it->second.bytes.size()), pixels, &cfg, ranges_.Data);
                atlas->ConfigData.back().FontDataOwnedByAtlas = false;
                if (first) font = f;
                first = false;
            }
            per_size.push_back({size, font});
        }
    }
    // Room for characters that first appear later: they are added there without a rebuild.
    atlas->TexDesiredWidth = kAtlasWidth;
    spare_rect_ = atlas->AddCustomRectRegular(kAtlasWidth - 2 * atlas->TexGlyphPadding, kSpareRows);
    atlas->Build();
    texture_size_ = {atlas->TexWidth, atlas->TexHeight};
    if (const ImFontAtlasCustomRect* spare = atlas->GetCustomRectByIndex(spare_rect_);
        spare && spare->IsPacked()) {
        spare_x_ = spare->X;
        spare_y_ = spare->Y;
        spare_w_ = spare->Width;
        spare_h_ = spare->Height;
    } else {
        spare_rect_ = -1;
    }
    shelf_x_ = shelf_y_ = shelf_h_ = 0;
    auto prop = fonts_.find(FontFamily::proportional());
    if (prop != fonts_.end() && !prop->second.empty()) fallback_ = prop->second.front().font;
    if (!fallback_ && !atlas->Fonts.empty()) fallback_ = atlas->Fonts[0];
    return true;
}

const std::vector<float>& FontAtlas::sizes_of(const FontFamily& family) const {
    auto it = defs_.bake_sizes.find(family);
    return it == defs_.bake_sizes.end() ? bake_sizes_ : it->second;
}

ImFont* FontAtlas::font_for(const FontFamily& family, float size) const {
    auto it = fonts_.find(family);
    if (it == fonts_.end() || it->second.empty()) {
        if (!load_fonts_ || family == FontFamily::proportional()) return fallback_;
        return font_for(FontFamily::proportional(), size);
    }
    // The sizes of the last build (the definitions may have changed since).
    const std::vector<BakedFont>& baked = it->second;
    size_t i = 0;
    while (i + 1 < baked.size() && baked[i].size < size - 0.01f)
        ++i;
    return baked[i].font ? baked[i].font : fallback_;
}

Galley layout_text(const TextLayoutJob& job, ImFont* font, FontAtlas* atlas) {
    Galley g;
    g.font = job.font;
    g.color = job.color;
    g.imfont = font;
    float size = std::isfinite(job.font.size) && job.font.size > 0.0f ? job.font.size : 14.0f;
    g.row_height = size;
    g.text = basic_plane_text(job.text);
    if (!font) {
        g.rows.push_back({0, g.text.size(), Rect({0, 0}, {0, size})});
        g.size = {0, size};
        return g;
    }
    const float scale = size / font->FontSize;
    const float wrap = job.wrap_width > 0.0f ? job.wrap_width : 0.0f;
    const char* base = g.text.data();
    const char* end = base + g.text.size();

    struct RowBuild {
        size_t begin, end;
        float width;
    };
    std::vector<RowBuild> rows;
    size_t row_begin = 0;
    float x = 0.0f;
    size_t last_break = std::string::npos;  // byte offset where the row may end
    float width_at_break = 0.0f;
    // The break opportunity the previous character had before the break after it, and
    // where the next character starts (after opening punctuation no row may end).
    size_t prev_mid_break = std::string::npos;
    float prev_mid_width = 0.0f;
    size_t prev_start = std::string::npos;
    bool prev_opening = false;
    const char* p = base;
    bool cut = false;
    auto push_row = [&](size_t b, size_t e, float w) { rows.push_back({b, e, w}); };
    while (p < end) {
        unsigned c = 0;
        int n = ImTextCharFromUtf8(&c, p, end);
        if (n <= 0) break;
        size_t at = static_cast<size_t>(p - base);
        if (c == '\n') {
            push_row(row_begin, at, x);
            p += n;
            row_begin = static_cast<size_t>(p - base);
            x = 0.0f;
            last_break = std::string::npos;
            prev_mid_break = std::string::npos;
            if (job.max_rows && rows.size() >= job.max_rows && p < end) {
                cut = true;
                break;
            }
            continue;
        }
        if (c >= 0x80 && atlas && !font->FindGlyphNoFallback(static_cast<ImWchar>(c)))
            atlas->note_missing(c, font);
        float adv = font->GetCharAdvance(static_cast<ImWchar>(c)) * scale;
        if (is_cjk(c) && at > row_begin && !is_closing_punctuation(c) &&
            !(at == prev_start && prev_opening))
            last_break = at, width_at_break = x;
        // No row starts with closing punctuation: the break after the character before it
        // goes back to the opportunity that character had.
        if (is_closing_punctuation(c) && last_break == at)
            last_break = prev_mid_break, width_at_break = prev_mid_width;
        const size_t mid_break = last_break;
        const float mid_width = width_at_break;
        if (std::isfinite(wrap) && x + adv > wrap && at > row_begin && c != ' ') {
            size_t brk = (!job.break_anywhere && last_break != std::string::npos) ? last_break : at;
            float w = (brk == at) ? x : width_at_break;
            push_row(row_begin, brk, w);
            // Skip the spaces at the break.
            const char* q = base + brk;
            while (q < end && *q == ' ')
                ++q;
            row_begin = static_cast<size_t>(q - base);
            p = q;
            x = 0.0f;
            last_break = std::string::npos;
            prev_mid_break = std::string::npos;
            if (job.max_rows && rows.size() >= job.max_rows && p < end) {
                cut = true;
                break;
            }
            continue;
        }
        x += adv;
        p += n;
        if (c == ' ') last_break = static_cast<size_t>(p - base) - 1, width_at_break = x - adv;
        if (is_cjk(c) && !is_opening_punctuation(c))
            last_break = static_cast<size_t>(p - base), width_at_break = x;
        prev_mid_break = mid_break;
        prev_mid_width = mid_width;
        prev_start = static_cast<size_t>(p - base);
        prev_opening = is_opening_punctuation(c);
    }
    if (!cut) push_row(row_begin, g.text.size(), x);

    if (cut && !rows.empty()) {
        // Elide the last row: cut it until the overflow character fits.
        RowBuild& last = rows.back();
        const char* ob = job.overflow_character.data();
        float ow =
            font->CalcTextSizeA(size, FLT_MAX, 0.0f, ob, ob + job.overflow_character.size()).x;
        float w = last.width;
        size_t cut_at = last.end;
        while (cut_at > last.begin && std::isfinite(wrap) && w + ow > wrap) {
            size_t prev = cut_at - 1;
            while (prev > last.begin && (static_cast<unsigned char>(g.text[prev]) & 0xC0) == 0x80)
                --prev;
            unsigned c = 0;
            ImTextCharFromUtf8(&c, base + prev, base + cut_at);
            w -= font->GetCharAdvance(static_cast<ImWchar>(c)) * scale;
            cut_at = prev;
        }
        g.text = g.text.substr(0, cut_at) + job.overflow_character;
        last.end = g.text.size();
        last.width = std::max(0.0f, w) + ow;
        g.elided = true;
    }
    float y = 0.0f;
    float maxw = 0.0f;
    for (const auto& r : rows)
        maxw = std::max(maxw, r.width);
    const float align = std::isfinite(job.row_align) ? std::clamp(job.row_align, 0.0f, 1.0f) : 0.0f;
    for (const auto& r : rows) {
        const float x0 = (maxw - r.width) * align;
        g.rows.push_back({r.begin, r.end, Rect({x0, y}, {x0 + r.width, y + size})});
        y += size;
    }
    g.size = {maxw, y};
    return g;
}

}  // namespace detail
}  // namespace quarn
