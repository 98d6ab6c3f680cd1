// Painter, shape slots, the recording sink and the ImGui draw-list sink.
#include "quarn/painter.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "draw_list_sink.hpp"

namespace quarn {

// ---- shapes ---------------------------------------------------------------------------------

Shape shadow_shape(const Rect& rect, CornerRadius radius, const Shadow& shadow) {
    RectShape s;
    float spread = shadow.spread;
    // The outline is the casting rect grown by the spread and moved by the offset; the blur is
    // only recorded here and widens the shape when it is drawn.
    s.rect = rect.expand(spread).translate(shadow.offset);
    // The corners grow with the outline, so the shadow stays parallel to its rect. The sum is
    // capped at what a uint8_t holds: a radius of 250 with a spread of 10 gives 255, not a wrapped
    // value.
    auto grow = [spread](uint8_t r) { return static_cast<uint8_t>(std::min(255.0f, r + spread)); };
    s.corner_radius = {grow(radius.nw), grow(radius.ne), grow(radius.sw), grow(radius.se)};
    s.fill = shadow.color;
    s.blur_width = shadow.blur;
    return s;
}

// Fades a shape in place by multiplying its colours. At full opacity the shape is left untouched,
// and a type with no branch below, such as NoopShape, passes through unchanged.
void apply_opacity(Shape& shape, float opacity) {
    if (opacity >= 1.0f) return;
    auto m = [opacity](Color32& c) { c = c.gamma_multiply(opacity); };
    std::visit(
        [&](auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, CircleShape> || std::is_same_v<T, RectShape> ||
                          std::is_same_v<T, PathShape>) {
                m(s.fill);
                m(s.stroke.color);
            } else if constexpr (std::is_same_v<T, LineSegmentShape>) {
                m(s.stroke.color);
            } else if constexpr (std::is_same_v<T, MeshShape>) {
                // A mesh carries its colour per vertex, so each one has to be scaled.
                for (auto& v : s.vertices)
                    m(v.color);
            } else if constexpr (std::is_same_v<T, TextShape>) {
                // A transparent override means "use the galley's own colour". That colour is
                // filled in before the multiply: scaling the transparent marker would leave it
                // transparent, and draw() would then show the text unfaded.
                if (s.override_color == Color32::transparent() && s.galley)
                    s.override_color = s.galley->color;
                m(s.override_color);
            }
        },
        shape);
}

// ---- painter --------------------------------------------------------------------------------

void Painter::add(Shape shape) {
    // The other drawing methods end up here, so the visibility test, the opacity and the clip are
    // applied in one place. The shape is taken by value, so fading it does not touch the caller's
    // copy.
    if (!is_visible()) return;
    apply_opacity(shape, opacity_);
    sink_->add(shape, clip_);
}

void Painter::extend(std::vector<Shape> shapes) {
    for (auto& s : shapes)
        add(std::move(s));
}

void Painter::rect_filled(const Rect& rect, CornerRadius radius, Color32 fill) {
    add(RectShape{rect, radius, fill, Stroke(), StrokeKind::Inside, 0.0f});
}

void Painter::rect_stroke(const Rect& rect, CornerRadius radius, Stroke stroke, StrokeKind kind) {
    add(RectShape{rect, radius, Color32::transparent(), stroke, kind, 0.0f});
}

void Painter::rect(const Rect& rect, CornerRadius radius, Color32 fill, Stroke stroke,
                   StrokeKind kind) {
    add(RectShape{rect, radius, fill, stroke, kind, 0.0f});
}

void Painter::circle_filled(Vec2 center, float radius, Color32 fill) {
    add(CircleShape{center, radius, fill, Stroke()});
}

void Painter::circle_stroke(Vec2 center, float radius, Stroke stroke) {
    add(CircleShape{center, radius, Color32::transparent(), stroke});
}

void Painter::circle(Vec2 center, float radius, Color32 fill, Stroke stroke) {
    add(CircleShape{center, radius, fill, stroke});
}

void Painter::line_segment(Vec2 a, Vec2 b, Stroke stroke) {
    add(LineSegmentShape{a, b, stroke});
}

void Painter::path(std::vector<Vec2> points, bool closed, Color32 fill, Stroke stroke) {
    add(PathShape{std::move(points), closed, fill, stroke});
}

void Painter::mesh(MeshShape mesh) {
    add(std::move(mesh));
}

void Painter::shadow(const Rect& rect, CornerRadius radius, const Shadow& shadow) {
    // A shadow with no alpha would draw nothing, so no entry is made for it.
    if (shadow.color.a == 0) return;
    add(shadow_shape(rect, radius, shadow));
}

void Painter::galley(Vec2 pos, GalleyPtr galley, Color32 fallback_color) {
    // The sink dereferences a text shape's galley without testing it, so a null one has to stop
    // here.
    if (!galley || galley->text.empty()) return;
    // The fallback colour travels as the shape's override; passing transparent selects the
    // galley's own colour.
    add(TextShape{pos, std::move(galley), fallback_color});
}

// Keeps a place in the paint order for shapes known only later, such as a background sized by its
// content. The slot remembers the clip and opacity of this moment, whatever the painter is set to
// afterwards. Sinks keep open slots as a stack, so slots must be closed in the reverse order of
// their reservation.
ShapeSlot Painter::reserve_slot() {
    ShapeSlot slot;
    // An invisible painter hands out a slot without a sink; closing it does nothing, and no push
    // is left waiting for its pop.
    if (!is_visible()) return slot;
    slot.sink_ = sink_;
    slot.clip_ = clip_;
    slot.opacity_ = opacity_;
    sink_->push_slot();
    return slot;
}

ShapeSlot::ShapeSlot(ShapeSlot&& o) noexcept
    : sink_(o.sink_), clip_(o.clip_), opacity_(o.opacity_), shapes_(std::move(o.shapes_)) {
    // The source gives up the sink, so that only one of the two objects pops the slot.
    o.sink_ = nullptr;
}

ShapeSlot& ShapeSlot::operator=(ShapeSlot&& o) noexcept {
    if (this != &o) {
        // The slot held so far is closed first; otherwise its push would never be matched by a
        // pop.
        close();
        sink_ = o.sink_;
        clip_ = o.clip_;
        opacity_ = o.opacity_;
        shapes_ = std::move(o.shapes_);
        o.sink_ = nullptr;
    }
    return *this;
}

void ShapeSlot::close() {
    if (!sink_) return;
    // These shapes go straight to the sink and not through Painter::add, so the opacity is applied
    // here.
    for (auto& s : shapes_)
        apply_opacity(s, opacity_);
    ShapeSink* sink = sink_;
    // Clearing the sink marks the slot as closed before the pop, so a second close() returns at
    // once.
    sink_ = nullptr;
    sink->pop_slot(shapes_, clip_);
    shapes_.clear();
}

// ---- recording sink ---------------------------------------------------------------------------

void RecordingSink::add(const Shape& shape, const Rect& clip) {
    entries_.push_back({shape, clip});
}

void RecordingSink::push_slot() {
    // The stack holds the index of the placeholder pushed next, which pop_slot replaces.
    slots_.push_back(entries_.size());
    entries_.push_back({NoopShape{}, Rect::everything()});
}

// Swaps the newest open placeholder for the slot's shapes. With entries A, placeholder, B and two
// shapes S and T, the result is A, S, T, B; with no shapes the placeholder just disappears.
void RecordingSink::pop_slot(const std::vector<Shape>& shapes, const Rect& clip) {
    if (slots_.empty()) return;
    size_t at = slots_.back();
    slots_.pop_back();
    std::vector<Entry> inserted;
    for (const auto& s : shapes)
        inserted.push_back({s, clip});
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(),
                    inserted.end());
    // Later slot positions shift with the insertion.
    for (auto& p : slots_)
        if (p > at) p = p + inserted.size() - 1;
}

// ---- ImGui draw-list sink ---------------------------------------------------------------------

namespace detail {

namespace {

ImVec2 iv(Vec2 v) {
    return ImVec2(v.x, v.y);
}

// Appends points along an arc, both ends included. As y grows downwards, rising angles run
// clockwise on screen.
void arc_points(Vec2 c, float r, float a0, float a1, std::vector<Vec2>& out) {
    // A square corner is a single point, the corner itself.
    if (r <= 0.0f) {
        out.push_back(c);
        return;
    }
    // Larger arcs get more segments, within limits: radius 1 gives 2, radius 10 gives 6, and
    // radius 40 would give 24 but is held to 16.
    int n = std::clamp(static_cast<int>(std::ceil(r * 0.6f)), 2, 16);
    for (int i = 0; i <= n; ++i) {
        float a = a0 + (a1 - a0) * static_cast<float>(i) / static_cast<float>(n);
        out.push_back({c.x + std::cos(a) * r, c.y + std::sin(a) * r});
    }
}

ImU32 transparent_of(ImU32 c) {
    // The colour channels stay as they are, so a fade between the two colours changes only in
    // alpha and does not drift towards black.
    return c & ~IM_COL32_A_MASK;
}

// Twice the signed area of a polygon: positive when its points run clockwise on screen.
double signed_area(const std::vector<Vec2>& pts) {
    // Sums the cross products of neighbouring points, the last one joined to the first. The unit
    // square (0,0), (1,0), (1,1), (0,1) gives 0 + 1 + 1 + 0 = 2. Doubles limit the cancellation
    // between large coordinates.
    double area = 0.0;
    const size_t n = pts.size();
    for (size_t i = 0; i < n; ++i) {
        const Vec2& a = pts[i];
        const Vec2& b = pts[(i + 1) % n];
        area += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    return area;
}

// One row of text in a font baked at another size than it is drawn at. ImGui's own text
// quads end at the glyph's ink box and start wherever the scaled offsets fall, so a shrunk
// glyph loses the partly covered pixel row at its top and bottom (capitals of small labels
// look cut off). Here the baseline lands on a whole device pixel and every quad takes in the
// transparent padding texels around its glyph, so the edge rows are sampled, not dropped.
void add_scaled_text(ImDrawList* dl, const ImFont* font, float size, ImVec2 pos, ImU32 col,
                     const char* begin, const char* end) {
    const ImFontAtlas* atlas = font->ContainerAtlas;
    // The lower bound keeps the divisions by ppp below away from zero when no framebuffer scale is
    // set.
    const float ppp = std::max(ImGui::GetIO().DisplayFramebufferScale.y, 1e-3f);
    const float scale = size / font->FontSize;  // points per texel
    // Half a padding texel taken in on every side: a pixel centre inside the quad samples at
    // most half a texel further out, so the footprint never reaches a neighbouring glyph.
    const float pad = atlas && atlas->TexGlyphPadding >= 1 ? 0.5f : 0.0f;
    const ImVec2 uv_pad(atlas ? pad * atlas->TexUvScale.x : 0.0f,
                        atlas ? pad * atlas->TexUvScale.y : 0.0f);
    // The quad grows by the same half texel as its texture coordinates, converted to points, so
    // the glyph is not stretched.
    const float pos_pad = pad * scale;
    // Rounds down to a device pixel: at 1.5 pixels per point, 10.5 is pixel 15.75, which becomes
    // 15, or 10.0 points.
    float x = std::floor(pos.x * ppp) / ppp;
    const float top = std::floor(pos.y * ppp) / ppp;
    const float ascent = std::round(font->Ascent);
    const float baseline = std::round((top + ascent * scale) * ppp) / ppp;
    // The top of the row is derived back from the snapped baseline and may itself be fractional.
    // With top 10, ascent 20, scale 0.53 and one pixel per point, the baseline goes from 20.6 to
    // 21 and y becomes 10.4.
    const float y = baseline - ascent * scale;
    const ImVec4 clip = dl->_CmdHeader.ClipRect;
    if (y > clip.w || y + font->FontSize * scale < clip.y) return;
    for (const char* s = begin; s < end;) {
        // Read as unsigned, so that the bytes of a multi-byte character do not turn negative and
        // pass for ASCII.
        unsigned int c = static_cast<unsigned char>(*s);
        if (c < 0x80) {
            s += 1;
        } else {
            const int n = ImTextCharFromUtf8(&c, s, end);
            if (n <= 0) break;
            s += n;
        }
        // Line breaks take no width; each call draws a single row.
        if (c == '\r' || c == '\n') continue;
        const ImFontGlyph* glyph = font->FindGlyph(static_cast<ImWchar>(c));
        if (!glyph) continue;
        if (glyph->Visible) {
            const float x1 = x + glyph->X0 * scale - pos_pad, x2 = x + glyph->X1 * scale + pos_pad;
            const float y1 = y + glyph->Y0 * scale - pos_pad, y2 = y + glyph->Y1 * scale + pos_pad;
            if (x1 <= clip.z && x2 >= clip.x) {
                // A coloured glyph brings its own colours: the tint is set to white and only the
                // text's alpha is kept.
                const ImU32 glyph_col = glyph->Colored ? (col | ~IM_COL32_A_MASK) : col;
                // Space is reserved only once the glyph is known to be drawn, since reserved
                // indices and vertices must all be written.
                dl->PrimReserve(6, 4);
                dl->PrimRectUV(ImVec2(x1, y1), ImVec2(x2, y2),
                               ImVec2(glyph->U0 - uv_pad.x, glyph->V0 - uv_pad.y),
                               ImVec2(glyph->U1 + uv_pad.x, glyph->V1 + uv_pad.y), glyph_col);
            }
        }
        // Blank and clipped glyphs advance too, or the rest of the row would shift left.
        x += glyph->AdvanceX * scale;
    }
}

// A convex polygon whose edge fades from `col` to transparent over `feather` points,
// centred on the polygon's edge.
void fill_feathered(ImDrawList* dl, const std::vector<Vec2>& pts, ImU32 col, float feather) {
    const int n = static_cast<int>(pts.size());
    if (n < 3) return;
    // The edge normals below point outwards for a clockwise list; the sign flips them for a
    // counter-clockwise one, so either winding works.
    const float orient = signed_area(pts) >= 0.0 ? 1.0f : -1.0f;
    std::vector<Vec2> normals(n);
    for (int i = 0; i < n; ++i) {
        Vec2 d = (pts[(i + 1) % n] - pts[i]).normalized();
        normals[i] = Vec2{d.y, -d.x} * orient;
    }
    const ImVec2 uv = dl->_Data->TexUvWhitePixel;
    const ImU32 col_trans = transparent_of(col);
    // Each point becomes an inner vertex at an even index and an outer one at the next odd index.
    // Four points take 8 vertices and 6 + 24 = 30 indices: a fan for the inside and two triangles
    // per edge.
    const int vtx_count = n * 2;
    const int idx_count = (n - 2) * 3 + n * 6;
    dl->PrimReserve(idx_count, vtx_count);
    // Read after PrimReserve, which may start a new vertex offset and set this counter back to
    // zero.
    const unsigned int base = dl->_VtxCurrentIdx;
    for (int i = 0; i < n; ++i) {
        Vec2 n0 = normals[(i + n - 1) % n];
        Vec2 n1 = normals[i];
        Vec2 dm = (n0 + n1) * 0.5f;
        float d2 = dm.x * dm.x + dm.y * dm.y;
        // Dividing by the squared length turns the mean normal into a miter, so both edges move by
        // the full distance. At a right angle (0.5, -0.5) has a squared length of 0.5 and becomes
        // (1, -1). The cap keeps very sharp corners from shooting far out.
        if (d2 > 0.000001f) dm = dm * std::min(1.0f / d2, 100.0f);
        Vec2 off = dm * (feather * 0.5f);
        // Half of the feather lies inside the edge and half outside it.
        dl->_VtxWritePtr[0] = {iv(pts[i] - off), uv, col};
        dl->_VtxWritePtr[1] = {iv(pts[i] + off), uv, col_trans};
        dl->_VtxWritePtr += 2;
    }
    auto idx = [&](unsigned int v) { *dl->_IdxWritePtr++ = static_cast<ImDrawIdx>(base + v); };
    for (int i = 2; i < n; ++i) {
        idx(0);
        idx(static_cast<unsigned>((i - 1) * 2));
        idx(static_cast<unsigned>(i * 2));
    }
    for (int i = 0; i < n; ++i) {
        unsigned a = static_cast<unsigned>(i * 2);
        unsigned b = static_cast<unsigned>(((i + 1) % n) * 2);
        idx(a), idx(b), idx(b + 1);
        idx(b + 1), idx(a + 1), idx(a);
    }
    // Writing through the raw pointers does not advance this counter; without the update the next
    // primitive would index these vertices.
    dl->_VtxCurrentIdx += static_cast<unsigned>(vtx_count);
}

float clamp_radius(float r, const Rect& rect) {
    // A radius reaches at most half the shorter side: 30 on a 100 by 20 rect becomes 10. The limit
    // is kept from going negative because std::clamp needs an ordered range.
    float lim = std::max(0.0f, std::min(rect.width(), rect.height()) * 0.5f);
    return std::clamp(r, 0.0f, lim);
}

}  // namespace

// Appends the outline clockwise on screen, starting at the north-west corner; the straight sides
// are just the gaps between the arcs. The points are added to `out` without clearing it, so a
// caller that reuses a vector clears it first. Note that the parameters list sw before se, while
// the outline visits se first.
void rounded_rect_points(const Rect& r, float nw, float ne, float sw, float se,
                         std::vector<Vec2>& out) {
    constexpr float pi = 3.14159265358979f;
    nw = clamp_radius(nw, r), ne = clamp_radius(ne, r), sw = clamp_radius(sw, r),
    se = clamp_radius(se, r);
    arc_points({r.min.x + nw, r.min.y + nw}, nw, pi, 1.5f * pi, out);
    arc_points({r.max.x - ne, r.min.y + ne}, ne, 1.5f * pi, 2.0f * pi, out);
    arc_points({r.max.x - se, r.max.y - se}, se, 0.0f, 0.5f * pi, out);
    arc_points({r.min.x + sw, r.max.y - sw}, sw, 0.5f * pi, pi, out);
}

DrawListSink::~DrawListSink() {
    for (auto& s : splitters_)
        s->ClearFreeMemory();
}

DrawListSink::DrawListSink(ImDrawList* list) : list_(list) {}

// Starts on another list and keeps the splitters' memory for reuse. Open slots are forgotten and
// not merged, so they must be closed before the switch.
void DrawListSink::reset(ImDrawList* list) {
    list_ = list;
    depth_ = 0;
}

// Rounds the clip outwards to whole units, then limits it to the screen: 10.4 to 20.2 becomes 10
// to 21. A clip wholly off the screen comes out inverted, which the caller has to test for.
Rect renderer_clip(const Rect& clip, const Rect& screen) {
    return Rect({std::max(std::floor(clip.min.x), screen.min.x),
                 std::max(std::floor(clip.min.y), screen.min.y)},
                {std::min(std::ceil(clip.max.x), screen.max.x),
                 std::min(std::ceil(clip.max.y), screen.max.y)});
}

void DrawListSink::add(const Shape& shape, const Rect& clip) {
    if (!list_ || clip.is_empty() || !clip.is_positive()) return;
    // The painter's clip on the screen, not within the ImGui window: an area's window is only
    // as large as its content, and what it casts (a popup's shadow) lies outside it.
    const ImVec4 full = list_->_Data->ClipRectFullscreen;
    const Rect r = renderer_clip(clip, Rect({full.x, full.y}, {full.z, full.w}));
    const ImVec2 lo(r.min.x, r.min.y);
    const ImVec2 hi(r.max.x, r.max.y);
    // Written as a negation so that a clip with a NaN edge is rejected along with an empty or
    // inverted one.
    if (!(hi.x > lo.x && hi.y > lo.y)) return;
    // A clip equal to the list's current one is drawn without pushing it (most shapes of a
    // pass).
    const ImVec4& current = list_->_CmdHeader.ClipRect;
    if (lo.x == current.x && lo.y == current.y && hi.x == current.z && hi.y == current.w) {
        draw(shape);
        return;
    }
    // The false stops ImGui from intersecting the clip with the list's current one.
    list_->PushClipRect(lo, hi, false);
    draw(shape);
    list_->PopClipRect();
}

void DrawListSink::push_slot() {
    if (!list_) return;
    // One splitter per nesting depth, created on first need and used again by later slots at that
    // depth.
    if (depth_ == splitters_.size()) splitters_.push_back(std::make_unique<ImDrawListSplitter>());
    ImDrawListSplitter& sp = *splitters_[depth_++];
    sp.Split(list_, 2);
    // Drawing goes on in channel 1 while channel 0 stays empty for the slot's shapes. Merging puts
    // channel 0 first, so those shapes end up beneath what was drawn after the reservation.
    sp.SetCurrentChannel(list_, 1);
}

void DrawListSink::pop_slot(const std::vector<Shape>& shapes, const Rect& clip) {
    if (!list_ || depth_ == 0) return;
    ImDrawListSplitter& sp = *splitters_[--depth_];
    // Back to the reserved channel; add() then clips and draws the shapes there before the two
    // channels are joined.
    sp.SetCurrentChannel(list_, 0);
    for (const auto& s : shapes)
        add(s, clip);
    sp.Merge(list_);
}

void DrawListSink::draw(const Shape& shape) {
    ImDrawList* dl = list_;
    // The member buffer keeps its capacity between calls, so reversing a path need not allocate
    // each time.
    std::vector<Vec2>& scratch = scratch_;
    std::visit(
        [dl, &scratch](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, CircleShape>) {
                if (!(s.radius > 0.0f)) return;
                if (s.fill.a) dl->AddCircleFilled(iv(s.center), s.radius, s.fill.to_imgui());
                if (!s.stroke.is_empty())
                    dl->AddCircle(iv(s.center), s.radius, s.stroke.color.to_imgui(), 0,
                                  s.stroke.width);
            } else if constexpr (std::is_same_v<T, RectShape>) {
                if (s.rect.is_empty()) return;
                std::vector<Vec2> pts;
                pts.reserve(64);
                const CornerRadius& cr = s.corner_radius;
                if (s.blur_width > 0.0f) {
                    // The fade is centred on an outline moved out by half the blur, so it begins
                    // at the rect's edge and ends a full blur width outside. A blur of 16 moves
                    // the outline by 8 and fades over 16 points. A blurred rect is drawn without
                    // its stroke.
                    float h = s.blur_width * 0.5f;
                    Rect r = s.rect.expand(h);
                    rounded_rect_points(r, cr.nw + h, cr.ne + h, cr.sw + h, cr.se + h, pts);
                    if (s.fill.a) fill_feathered(dl, pts, s.fill.to_imgui(), s.blur_width);
                    return;
                }
                if (s.fill.a) {
                    rounded_rect_points(s.rect, cr.nw, cr.ne, cr.sw, cr.se, pts);
                    // The cast relies on Vec2 having the layout of ImVec2, two floats x and y; the
                    // polylines and paths below rely on it too.
                    dl->AddConvexPolyFilled(reinterpret_cast<const ImVec2*>(pts.data()),
                                            static_cast<int>(pts.size()), s.fill.to_imgui());
                }
                if (!s.stroke.is_empty()) {
                    // A polyline is centred on its points, so the outline moves by half the stroke
                    // width: a stroke of 2 kept inside is drawn on a rect shrunk by 1.
                    float off = s.stroke_kind == StrokeKind::Inside    ? -s.stroke.width * 0.5f
                                : s.stroke_kind == StrokeKind::Outside ? s.stroke.width * 0.5f
                                                                       : 0.0f;
                    Rect r = s.rect.expand(off);
                    // An inside stroke wider than the rect would turn the outline inside out, so
                    // it is dropped.
                    if (r.width() < 0 || r.height() < 0) return;
                    pts.clear();
                    // The radii change by the same offset, which keeps the stroke parallel to the
                    // fill's corners; a small radius stops at zero.
                    rounded_rect_points(r, std::max(0.0f, cr.nw + off), std::max(0.0f, cr.ne + off),
                                        std::max(0.0f, cr.sw + off), std::max(0.0f, cr.se + off),
                                        pts);
                    dl->AddPolyline(reinterpret_cast<const ImVec2*>(pts.data()),
                                    static_cast<int>(pts.size()), s.stroke.color.to_imgui(),
                                    ImDrawFlags_Closed, s.stroke.width);
                }
            } else if constexpr (std::is_same_v<T, PathShape>) {
                if (s.points.size() < 2) return;
                const auto* p = reinterpret_cast<const ImVec2*>(s.points.data());
                int n = static_cast<int>(s.points.size());
                // Only a closed path with at least three points is filled; an open one gets its
                // stroke alone.
                if (s.closed && s.fill.a && n >= 3) {
                    // ImGui's anti-aliased fill puts its edge fringe outside only for points
                    // that run clockwise on screen; a counter-clockwise list is reversed.
                    if (signed_area(s.points) < 0.0) {
                        scratch.assign(s.points.rbegin(), s.points.rend());
                        dl->AddConvexPolyFilled(reinterpret_cast<const ImVec2*>(scratch.data()), n,
                                                s.fill.to_imgui());
                    } else {
                        dl->AddConvexPolyFilled(p, n, s.fill.to_imgui());
                    }
                }
                if (!s.stroke.is_empty())
                    dl->AddPolyline(p, n, s.stroke.color.to_imgui(),
                                    s.closed ? ImDrawFlags_Closed : 0, s.stroke.width);
            } else if constexpr (std::is_same_v<T, LineSegmentShape>) {
                if (!s.stroke.is_empty())
                    dl->AddLine(iv(s.a), iv(s.b), s.stroke.color.to_imgui(), s.stroke.width);
            } else if constexpr (std::is_same_v<T, MeshShape>) {
                // A mesh over the limit is dropped whole, since its vertices could not all be
                // addressed by 16-bit indices.
                if (s.vertices.empty() || s.indices.empty() || s.vertices.size() > 65535) return;
                const ImVec2 uv = dl->_Data->TexUvWhitePixel;
                dl->PrimReserve(static_cast<int>(s.indices.size()),
                                static_cast<int>(s.vertices.size()));
                const unsigned base = dl->_VtxCurrentIdx;
                for (const auto& v : s.vertices)
                    *dl->_VtxWritePtr++ = ImDrawVert{iv(v.pos), uv, v.color.to_imgui()};
                // An index past the end is held to the last vertex: 9 in a mesh of four becomes 3,
                // so no index refers to another shape's vertices.
                for (uint32_t i : s.indices)
                    *dl->_IdxWritePtr++ = static_cast<ImDrawIdx>(
                        base + std::min<uint32_t>(i, static_cast<uint32_t>(s.vertices.size() - 1)));
                dl->_VtxCurrentIdx += static_cast<unsigned>(s.vertices.size());
            } else if constexpr (std::is_same_v<T, TextShape>) {
                const Galley& g = *s.galley;
                if (!g.imfont) return;
                Color32 c = s.override_color == Color32::transparent() ? g.color : s.override_color;
                ImU32 col = c.to_imgui();
                const float ppp = ImGui::GetIO().DisplayFramebufferScale.y;
                // Compares the size in device pixels with the baked one: 13 points at a scale of 2
                // match a font baked at 26 and go through ImGui's own text. Other sizes take
                // add_scaled_text.
                const bool baked_size = std::abs(g.font.size * ppp - g.imfont->FontSize) < 1e-3f;
                for (const auto& row : g.rows) {
                    if (row.end <= row.begin) continue;
                    // Row rects are relative to the galley's origin, and begin and end are byte
                    // offsets into its text.
                    const ImVec2 at(s.pos.x + row.rect.min.x, s.pos.y + row.rect.min.y);
                    const char* b = g.text.data() + row.begin;
                    const char* e = g.text.data() + row.end;
                    if (baked_size)
                        dl->AddText(g.imfont, g.font.size, at, col, b, e);
                    else
                        add_scaled_text(dl, g.imfont, g.font.size, at, col, b, e);
                }
            }
        },
        shape);
}

}  // namespace detail
}  // namespace quarn
