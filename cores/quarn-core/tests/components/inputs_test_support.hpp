// Helpers of the inputs' and choosers' tests: a harness with the kit's dark theme installed,
// a region whose painting is recorded, and finding shapes and icons among the recording.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "quarn/icons/icons.hpp"
#include "quarn/painter.hpp"
#include "quarn/testing/harness.hpp"
#include "quarn/theme/theme.hpp"

namespace quarn::inputs_test {

inline Modifiers ctrl() {
    Modifiers m;
    m.ctrl = true;
    return m;
}

// A harness whose every pass installs `theme` and draws `body` in a region at (0, 0) of
// `width` whose painting goes to `sink` (cleared at the start of every pass).
class Bench {
  public:
    explicit Bench(Theme theme = dark_theme_defaults(), testing::HarnessOptions options = {})
        : h(options), theme_(theme) {}

    testing::UiFn wrap(std::function<void(Ui&)> body, float width = 400.0f) {
        return [this, body = std::move(body), width](Ui& root) {
            apply_theme(theme_, root);
            sink.clear();
            root.scope_builder(
                UiBuilder{}.with_max_rect(Rect::from_min_size({0.0f, 0.0f}, {width, 600.0f})),
                [&](Ui& ui) {
                    ui.painter() = Painter(&sink, ui.clip_rect());
                    region_id = ui.id();
                    body(ui);
                });
        };
    }
    void set_theme(const Theme& t) { theme_ = t; }
    const Theme& theme() const { return theme_; }

    testing::Harness h;
    RecordingSink sink;
    Id region_id;  // the id of the region `body` draws in, as of the last pass

  private:
    Theme theme_;
};

// The rectangle shapes of the recording, in order.
inline std::vector<RectShape> rects(const RecordingSink& sink) {
    return sink.shapes_of<RectShape>();
}

// A text form of a shape for comparing recordings (coordinates to 0.01).
inline std::string shape_key(const Shape& shape) {
    char buf[160];
    std::string out;
    auto pt = [&](Vec2 p) {
        std::snprintf(buf, sizeof(buf), "(%.2f,%.2f)", p.x, p.y);
        out += buf;
    };
    auto col = [&](Color32 c) {
        std::snprintf(buf, sizeof(buf), "#%02x%02x%02x%02x", c.r, c.g, c.b, c.a);
        out += buf;
    };
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, CircleShape>) {
                out += "circle";
                pt(s.center);
                col(s.fill);
                col(s.stroke.color);
            } else if constexpr (std::is_same_v<T, RectShape>) {
                out += "rect";
                pt(s.rect.min);
                pt(s.rect.max);
                col(s.fill);
                col(s.stroke.color);
            } else if constexpr (std::is_same_v<T, PathShape>) {
                out += "path";
                for (Vec2 p : s.points)
                    pt(p);
                col(s.fill);
                col(s.stroke.color);
            } else if constexpr (std::is_same_v<T, LineSegmentShape>) {
                out += "line";
                pt(s.a);
                pt(s.b);
                col(s.stroke.color);
            } else if constexpr (std::is_same_v<T, MeshShape>) {
                out += "mesh";
                for (const Vertex& v : s.vertices)
                    pt(v.pos);
            } else if constexpr (std::is_same_v<T, TextShape>) {
                out += "text:" + (s.galley ? s.galley->text : std::string());
            } else {
                out += "noop";
            }
        },
        shape);
    return out;
}

// Whether the recording holds the shapes of `kind` painted into `rect` in `color`, in a row.
inline bool has_icon(const RecordingSink& sink, IconKind kind, Rect rect, Color32 color) {
    RecordingSink expected;
    paint_icon(kind, Painter(&expected, Rect::everything()), rect, color);
    std::vector<std::string> want, got;
    for (const auto& e : expected.entries())
        want.push_back(shape_key(e.shape));
    for (const auto& e : sink.entries())
        got.push_back(shape_key(e.shape));
    if (want.empty()) return false;
    for (size_t i = 0; i + want.size() <= got.size(); ++i)
        if (std::equal(want.begin(), want.end(), got.begin() + static_cast<long>(i))) return true;
    return false;
}

inline Rect square(Vec2 centre, float half) {
    return Rect::from_center_size(centre, {half * 2.0f, half * 2.0f});
}

// The texts painted, in order.
inline std::vector<std::string> texts(const RecordingSink& sink) {
    std::vector<std::string> out;
    for (const TextShape& t : sink.shapes_of<TextShape>())
        if (t.galley) out.push_back(t.galley->text);
    return out;
}

}  // namespace quarn::inputs_test
