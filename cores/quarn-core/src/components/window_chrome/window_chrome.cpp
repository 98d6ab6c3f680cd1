// The window controls, the title-bar move, the resize bands and the drop overlay.
#include "quarn/components/window_chrome.hpp"

#include <algorithm>
#include <cmath>

#include "base/saturate.hpp"
#include "quarn/animation/describe.hpp"

namespace quarn {

namespace {

// Draws and runs the parts of a custom window frame: its three buttons, the title-bar drag, the
// resize bands and the overlay shown for drops. Every pass reads pointer and viewport state from
// the Context and answers with viewport commands for minimise, maximise, drag and resize. Closing
// is different: it is only reported to the caller as a return value. The drag and the built-in
// resize command require the window to have focus, while a resize hook takes over before that
// test.
constexpr float kCornerBand = 12.0f;
constexpr float kEdgeBand = 7.0f;
constexpr float kControlRadius = 6.5f;
// The distance between button centres. With a radius of 6.5 each disc is 13 wide, which leaves a
// gap of 8.
constexpr float kControlPitch = 21.0f;

ViewportCommand command(ViewportCommand::Kind kind, bool flag = false) {
    ViewportCommand c;
    c.kind = kind;
    c.flag = flag;
    return c;
}

// The platform's own-window check: the window is ours and has focus (invariant 1).
bool own_window_focused(const Context& ctx) {
    return ctx.viewport().focused;
}

// Scales each channel to 80 percent and adds a half for rounding: 255 gives 204.5 before the cast.
// The incoming alpha is dropped for a fixed 204, so a pressed button is also slightly translucent.
Color32 pressed_color(Color32 c) {
    auto dim = [](uint8_t v) {
        return static_cast<uint8_t>(
            std::clamp(korvane::saturate_cast<int>(v * 0.8f + 0.5f), 0, 255));
    };
    return Color32::from_rgba_unmultiplied(dim(c.r), dim(c.g), dim(c.b), 204);
}

// The offsets are relative to the button's centre c and stay within 2.65 of it, well inside the
// disc's radius of 6.5.
void paint_glyph(Painter& p, WindowControl control, bool maximized, Vec2 c) {
    const Color32 ink = Color32::black_alpha(145);
    switch (control) {
        case WindowControl::Minimize:
            p.line_segment({c.x - 2.65f, c.y}, {c.x + 2.65f, c.y}, Stroke(1.2f, ink));
            break;
        case WindowControl::Close:
            p.line_segment({c.x - 2.25f, c.y - 2.25f}, {c.x + 2.25f, c.y + 2.25f},
                           Stroke(1.1f, ink));
            p.line_segment({c.x - 2.25f, c.y + 2.25f}, {c.x + 2.25f, c.y - 2.25f},
                           Stroke(1.1f, ink));
            break;
        case WindowControl::MaximizeOrRestore:
            // Two filled triangles on one diagonal. To maximise, their right angles sit at the
            // outer corners and point away from the centre; to restore, the right angles sit near
            // the centre and point inwards.
            if (!maximized) {
                p.path({{c.x - 2.45f, c.y - 0.55f},
                        {c.x - 2.45f, c.y - 2.45f},
                        {c.x - 0.55f, c.y - 2.45f}},
                       true, ink, Stroke::none());
                p.path({{c.x + 2.45f, c.y + 0.55f},
                        {c.x + 2.45f, c.y + 2.45f},
                        {c.x + 0.55f, c.y + 2.45f}},
                       true, ink, Stroke::none());
            } else {
                p.path({{c.x - 0.55f, c.y - 2.45f},
                        {c.x - 0.55f, c.y - 0.55f},
                        {c.x - 2.45f, c.y - 0.55f}},
                       true, ink, Stroke::none());
                p.path({{c.x + 0.55f, c.y + 2.45f},
                        {c.x + 0.55f, c.y + 0.55f},
                        {c.x + 2.45f, c.y + 0.55f}},
                       true, ink, Stroke::none());
            }
            break;
    }
}

}  // namespace

// ---- controls --------------------------------------------------------------------------------

void paint_window_control(Painter& p, WindowControl control, Vec2 c,
                          const WindowControlLook& look) {
    // Painted back to front: disc, thin rim, focus ring, glyph. The ring has radius 5.5, so it
    // lies inside the disc and does not widen the button.
    Color32 fill = window_control_color(control, look.coloured);
    if (look.pressed) fill = pressed_color(fill);
    p.circle_filled(c, kControlRadius, fill);
    p.circle_stroke(c, kControlRadius,
                    Stroke(0.75f, Color32::black_alpha(look.coloured ? 36 : 24)));
    if (look.focused) p.circle_stroke(c, 5.5f, Stroke(1.5f, look.ring));
    if (look.glyph) paint_glyph(p, control, look.maximized, c);
}

// Without colour all three buttons share one grey, which is also the result for a value outside
// the enum.
Color32 window_control_color(WindowControl control, bool coloured) {
    if (!coloured) return Color32::from_rgb(85, 85, 92);
    switch (control) {
        case WindowControl::Close:
            return Color32::from_rgb(255, 95, 87);
        case WindowControl::Minimize:
            return Color32::from_rgb(254, 188, 46);
        case WindowControl::MaximizeOrRestore:
            return Color32::from_rgb(40, 200, 64);
    }
    return Color32::from_rgb(85, 85, 92);
}

// Lays out the three buttons and handles their clicks in the same pass. Returns true only in a
// pass where Close was clicked; no close command is sent here, so the caller has to act on the
// result.
bool window_controls(Ui& ui, const WindowChromeColors& colours, bool maximized, bool coloured,
                     const WindowControlLabels& labels) {
    Context& ctx = ui.ctx();
    const auto [group, group_response] =
        ui.allocate_exact_size(kWindowControlsSize, Sense::hover());
    const float cy = group.center().y;
    constexpr WindowControl kOrder[3] = {WindowControl::Minimize, WindowControl::MaximizeOrRestore,
                                         WindowControl::Close};
    bool close = false;
    for (int i = 0; i < 3; ++i) {
        const WindowControl control = kOrder[i];
        // Adding the radius puts the first disc flush with the group's left edge: the centres lie
        // at 6.5, 27.5 and 48.5 from it.
        const float cx = group.min.x + kControlPitch * static_cast<float>(i) + kControlRadius;
        // The hit area is larger than the disc, at 20 by 26. With a pitch of 21, neighbouring
        // areas stay 1 apart and do not overlap.
        const Rect hit({cx - 10.0f, cy - 13.0f}, {cx + 10.0f, cy + 13.0f});
        const std::string_view label = control == WindowControl::Close      ? labels.close
                                       : control == WindowControl::Minimize ? labels.minimize
                                       : maximized                          ? labels.restore
                                                                            : labels.maximize;
        // Built from a fixed salt and not from the ui's id, so the buttons keep their identity
        // wherever the ui places them. A second set in the same context would get the same ids.
        const Id id = Id::make(kWindowControlSalt).with(static_cast<uint64_t>(control));
        const Response r = ui.interact(hit, id, Sense::click());
        describe_widget(r, always_enabled_description(WidgetKind::Button, label));
        if (ui.painter().is_visible()) {
            WindowControlLook look;
            look.coloured = coloured;
            look.maximized = maximized;
            look.pressed = r.is_pointer_button_down_on;
            look.focused = r.has_focus;
            // Hovering anywhere over the group shows all three glyphs, while keyboard focus shows
            // only the focused button's.
            look.glyph = group_response.hovered || r.hovered || r.has_focus;
            look.ring = colours.accent;
            paint_window_control(ui.painter(), control, {cx, cy}, look);
        }
        if (r.primary_clicked()) {
            switch (control) {
                case WindowControl::Close:
                    close = true;
                    break;
                case WindowControl::Minimize:
                    ctx.send_viewport_command(command(ViewportCommand::Kind::Minimized, true));
                    break;
                case WindowControl::MaximizeOrRestore:
                    // The toggle is worked out from the maximized argument, so the caller must
                    // pass the window's current state.
                    ctx.send_viewport_command(
                        command(ViewportCommand::Kind::Maximized, !maximized));
                    break;
            }
            consume_activation_keys(ui, r);
        }
        r.on_hover_text(label);
    }
    return close;
}

// ---- moving and resizing ---------------------------------------------------------------------

void begin_window_drag(Context& ctx) {
    // Without focus the request is dropped silently; the caller gets no sign of it.
    if (!own_window_focused(ctx)) return;
    ctx.send_viewport_command(command(ViewportCommand::Kind::StartDrag));
}

// Collects everything the resize decision needs in one value. A maximized or fullscreen state that
// the viewport does not report counts as false, so resizing stays available then.
ResizeInputSnapshot read_resize_input(const Context& ctx) {
    ResizeInputSnapshot s;
    s.pointer = ctx.input().pointer.pos;
    s.maximized = ctx.viewport().maximized.value_or(false);
    s.fullscreen = ctx.viewport().fullscreen.value_or(false);
    s.primary_pressed = ctx.input().pointer.primary_pressed();
    return s;
}

// Corners are tested before edges and reach further, 12 against 7, which makes the diagonals
// easier to catch. In a rect from 0,0 to 800,600 the point 10,10 gives NorthWest and 5,300 gives
// West, while 10,300 gives nothing. The bounds are inclusive, and a point outside the rect also
// yields a direction. In a rect narrower than 24, the left side wins where the corner bands
// overlap.
std::optional<ResizeDirection> resize_direction_at(const Rect& r, Vec2 p) {
    const bool left_corner = p.x <= r.min.x + kCornerBand;
    const bool right_corner = p.x >= r.max.x - kCornerBand;
    const bool top_corner = p.y <= r.min.y + kCornerBand;
    const bool bottom_corner = p.y >= r.max.y - kCornerBand;
    if (left_corner && top_corner) return ResizeDirection::NorthWest;
    if (left_corner && bottom_corner) return ResizeDirection::SouthWest;
    if (!left_corner && right_corner && top_corner) return ResizeDirection::NorthEast;
    if (!left_corner && right_corner && bottom_corner) return ResizeDirection::SouthEast;
    if (p.x <= r.min.x + kEdgeBand) return ResizeDirection::West;
    if (p.x >= r.max.x - kEdgeBand) return ResizeDirection::East;
    if (p.y <= r.min.y + kEdgeBand) return ResizeDirection::North;
    if (p.y >= r.max.y - kEdgeBand) return ResizeDirection::South;
    return std::nullopt;
}

// Opposite directions share a cursor because they move along the same axis.
CursorIcon resize_cursor(ResizeDirection d) {
    switch (d) {
        case ResizeDirection::West:
        case ResizeDirection::East:
            return CursorIcon::ResizeHorizontal;
        case ResizeDirection::North:
        case ResizeDirection::South:
            return CursorIcon::ResizeVertical;
        case ResizeDirection::NorthWest:
        case ResizeDirection::SouthEast:
            return CursorIcon::ResizeNwSe;
        case ResizeDirection::NorthEast:
        case ResizeDirection::SouthWest:
            return CursorIcon::ResizeNeSw;
    }
    return CursorIcon::Default;
}

// The eight directions map to distinct codes from 10 to 17, in a different order from the cases
// here. Zero is returned only for a value outside the enum.
uint8_t resize_hit_test_code(ResizeDirection d) {
    switch (d) {
        case ResizeDirection::North:
            return 12;
        case ResizeDirection::South:
            return 15;
        case ResizeDirection::East:
            return 11;
        case ResizeDirection::West:
            return 10;
        case ResizeDirection::NorthEast:
            return 14;
        case ResizeDirection::SouthEast:
            return 17;
        case ResizeDirection::NorthWest:
            return 13;
        case ResizeDirection::SouthWest:
            return 16;
    }
    return 0;
}

void handle_window_resize_edges(Context& ctx, const ResizeHook& hook) {
    const ResizeInputSnapshot s = read_resize_input(ctx);
    // A maximised or fullscreen window has no active bands, so it gets neither the resize cursor
    // nor a resize.
    if (!s.pointer || s.maximized || s.fullscreen) return;  // invariant 2
    const std::optional<ResizeDirection> d = resize_direction_at(ctx.content_rect(), *s.pointer);
    if (!d) return;
    // Set before the press is tested, so the cursor already changes while the pointer merely
    // hovers over a band.
    ctx.set_cursor_icon(resize_cursor(*d));
    if (!s.primary_pressed) return;
    // Ends any drag in progress before the resize starts, so that the same press does not drive
    // both.
    ctx.stop_dragging();
    // A hook replaces the built-in path completely: neither the focus test nor the viewport
    // command below is reached.
    if (hook) {
        hook(*d);
        return;
    }
    if (!own_window_focused(ctx)) return;
    ViewportCommand c = command(ViewportCommand::Kind::BeginResize);
    c.direction = *d;
    ctx.send_viewport_command(std::move(c));
}

// ---- drop overlay ----------------------------------------------------------------------------

void paint_drop_overlay(Context& ctx, const Painter& painter, const Rect& rect, CornerRadius radii,
                        bool dark, Color32 accent, std::string_view text) {
    // The painter arrives as const, so the drawing goes through a local copy.
    Painter p = painter;
    auto with_alpha = [](Color32 c, uint8_t a) {
        return Color32::from_rgba_unmultiplied(c.r, c.g, c.b, a);
    };
    // The layers build up in order: a translucent veil over the content, a faint accent gradient,
    // then the accent border. The message pill follows on top.
    p.rect_filled(rect, radii,
                  dark ? Color32::from_rgba_unmultiplied(11, 13, 18, 172)
                       : Color32::from_rgba_unmultiplied(242, 245, 250, 188));
    paint_gradient_rect(p, rect, radii, with_alpha(accent, dark ? 28 : 20),
                        with_alpha(accent, dark ? 8 : 6));
    p.rect_stroke(rect, radii, Stroke(1.0f, with_alpha(accent, dark ? 110 : 130)),
                  StrokeKind::Inside);
    // Without text the overlay consists of the veil, gradient and border alone.
    if (text.empty()) return;
    GalleyPtr g =
        ctx.layout_no_wrap(std::string(text), FontId::proportional(15.0f),
                           dark ? Color32::from_rgb(236, 240, 248) : Color32::from_rgb(24, 28, 36));
    // The pill is sized from the laid-out text, adding 20 at each side and 11 above and below:
    // text of 100 by 18 gives a pill of 140 by 40.
    const Rect pill = Rect::from_center_size(rect.center(), g->size + Vec2{40.0f, 22.0f});
    const CornerRadius round = CornerRadius::same(12);
    if (pill.width() > 1.0f && pill.height() > 1.0f)
        p.shadow(pill, round,
                 Shadow{{0.0f, dark ? 18.0f : 14.0f},
                        static_cast<uint8_t>(dark ? 44 : 36),
                        0,
                        Color32::black_alpha(dark ? 168 : 36)});
    p.rect_filled(pill, round,
                  dark ? Color32::from_rgba_unmultiplied(28, 32, 42, 242)
                       : Color32::from_rgba_unmultiplied(255, 255, 255, 248));
    p.rect_stroke(pill, round, Stroke(1.0f, with_alpha(accent, dark ? 125 : 145)),
                  StrokeKind::Inside);
    // Text is placed by its top-left corner, so half its size is subtracted to centre it in the
    // pill.
    p.galley(pill.center() - g->size * 0.5f, g);
}

// ---- window state ----------------------------------------------------------------------------

bool titlebar_window_state(const Context& ctx) {
    (void)window_state(ctx);
    return false;
}

WindowStateFlags shell_window_state(const Context& ctx) {
    return window_state(ctx);
}

}  // namespace quarn
