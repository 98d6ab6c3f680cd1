// Menu rows, their widths and the popup's one row width, the menu styles, and the navigation
// state's registry and accessors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "menu_fixture.hpp"
#include "quarn/animation/drawing.hpp"

namespace quarn::menu_test {
namespace {

// Matches whole strings among the reasons the frame reported. A match means a discard was asked
// for, not that a second pass ran: with one pass per frame the reason is still listed, so callers
// check `passes` as well.
bool has_reason(const FrameOutput& out, std::string_view reason) {
    return std::find(out.discard_reasons.begin(), out.discard_reasons.end(), reason) !=
           out.discard_reasons.end();
}

// Measures one unwrapped line in the proportional font; the white is only there to satisfy the
// layout call. The result matches a row only if `size` is the one the row uses, 13 for labels and
// 12 for shortcuts.
float text_width(Context& ctx, const std::string& text, float size) {
    return ctx.layout_no_wrap(text, FontId::proportional(size), Color32::white())->size.x;
}

// ---- widths -------------------------------------------------------------------------------------

TEST(MenuWidths, RowsNarrowerThan232GiveAMenuOf232) {
    MenuHarness m;
    m.click("File");
    m.frames(2);
    ASSERT_TRUE(m.visible("File"));
    EXPECT_FLOAT_EQ(m.popups.at("File").width, 232.0f);
    for (const char* row : {"Open", "Recent", "Save", "Quit"})
        EXPECT_FLOAT_EQ(m.seen.at(row).rect.width(), 232.0f) << row;
    // The width is stored under the popup's id, which is the heading's id extended with "popup".
    // An id with no stored width, as on the next line, falls back to 232.
    EXPECT_FLOAT_EQ(menu_popup_width(m.h.ctx(), m.id("File").with("popup")), 232.0f);
    EXPECT_FLOAT_EQ(menu_popup_width(m.h.ctx(), Id::make("never shown")), 232.0f);
}

TEST(MenuWidths, AWiderRowWidensEveryRowFromTheFirstPresentedFrame) {
    MenuHarness m;
    // Captured by reference, so assigning to it later changes what the next frame records without
    // replacing the callback.
    float extra = 300.0f;
    // File's content calls this after Quit, when the rows above are already laid out. They can
    // therefore take the recorded width only in a later pass, which is why opening needs a
    // discarded pass and a visible menu needs another frame.
    m.file_extra = [&](Ui& ui) { record_menu_row_width(ui, extra); };
    m.click("File");
    const FrameOutput& out = m.h.last_output();
    EXPECT_TRUE(has_reason(out, kAlignRowsReason)) << "measured in the sizing pass";
    // The first pass measures 300 invisibly and is discarded; the second draws the menu at 300
    // within the same frame.
    EXPECT_EQ(out.passes, 2u);
    ASSERT_TRUE(m.visible("File")) << "and shown at once, at its final width";
    EXPECT_FLOAT_EQ(m.popups.at("File").width, 300.0f);
    for (const char* row : {"Open", "Recent", "Save", "Quit"})
        EXPECT_FLOAT_EQ(m.seen.at(row).rect.width(), 300.0f) << row;
    m.frames(3);
    // 0.4 more: nothing to align, no discard and no repaint.
    extra = 300.4f;
    const FrameOutput& same = m.frame();
    EXPECT_TRUE(same.discard_reasons.empty());
    EXPECT_FALSE(same.repaint_after.has_value());
    // The settled width stays at 300 instead of following the row to 300.4, so a sub-pixel change
    // is absorbed rather than applied.
    EXPECT_FLOAT_EQ(load_menu_navigation(m.h.ctx(), m.id("File").with("popup"))->settled_width,
                    300.0f);
    // A visible menu takes a new width one pass later, through a repaint.
    extra = 320.0f;
    // 320 is 20 over the settled 300, so it counts as a change. As the menu is already on screen,
    // the pass is kept and a repaint requested; the new width is checked only after the following
    // frame.
    const FrameOutput& wider = m.frame();
    EXPECT_TRUE(wider.discard_reasons.empty());
    EXPECT_TRUE(wider.repaint_after.has_value());
    m.frame();
    EXPECT_FLOAT_EQ(m.popups.at("File").width, 320.0f);
    EXPECT_FLOAT_EQ(m.seen.at("Quit").rect.width(), 320.0f);
}

TEST(MenuWidths, RowsAre28HighInCompactDensityAndTheShadowFollowsTheTheme) {
    for (bool dark : {true, false}) {
        MenuHarness m;
        m.theme = dark ? dark_theme_defaults() : light_theme_defaults();
        m.theme.comfortable = false;
        // The harness already drew one frame with the default theme in its constructor. Drawing
        // again refreshes `seen`, so the click below uses the heading's rectangle under the new
        // theme.
        m.frame();
        m.click("File");
        m.frames(2);
        ASSERT_TRUE(m.visible("File"));
        EXPECT_FLOAT_EQ(m.seen.at("Open").rect.height(), 28.0f);
        EXPECT_FLOAT_EQ(m.seen.at("Recent").rect.height(), 28.0f) << "the submenu row too";
        const Shadow expected = dark ? Shadow{{0, 14}, 34, 0, Color32::black_alpha(145)}
                                     : Shadow{{0, 10}, 28, 0, Color32::black_alpha(38)};
        const Style& style = m.popups.at("File").style;
        EXPECT_EQ(style.visuals.popup_shadow, expected);
        EXPECT_EQ(style.visuals.window_fill, m.theme.surface_raised);
        EXPECT_EQ(style.visuals.window_stroke, Stroke(1.0f, m.theme.border));
        EXPECT_EQ(style.visuals.widgets.hovered.weak_bg_fill, m.theme.accent_soft);
        EXPECT_EQ(style.spacing.menu_margin, Margin::same(6));
        // The base visuals are dark in both rounds, so in the light round the expected shadow can
        // come only from the theme given to menu_style, not from the style it modifies.
        Style direct = Style::with_visuals(Visuals::dark());
        menu_style(m.theme, direct);
        EXPECT_EQ(direct.visuals.popup_shadow, expected);
        EXPECT_FLOAT_EQ(direct.spacing.interact_size.y, 28.0f);
        EXPECT_FLOAT_EQ(direct.spacing.menu_width, 232.0f);
    }
}

// ---- rows ---------------------------------------------------------------------------------------

TEST(MenuRows, ARowReportsItsNaturalWidth) {
    MenuHarness m;
    KeyboardShortcut ctrl_s;
    ctrl_s.modifiers.ctrl = true;
    ctrl_s.modifiers.command = true;
    ctrl_s.key = Key::S;
    const std::string label = "Export Capture Report as a PDF File";
    m.edit_extra = [&](Ui& ui) {
        MenuItemSpec spec;
        spec.label = label;
        spec.shortcut = ctrl_s;
        menu_item(std::move(spec), ui);
    };
    m.click("Help");
    m.frames(2);
    // pass_width is what the rows reported, before the popup's own minimum of 232 applies. Its
    // lower limit is 200, so the two values differ for a menu of short rows.
    EXPECT_FLOAT_EQ(load_menu_navigation(m.h.ctx(), m.id("Help").with("popup"))->pass_width, 200.0f)
        << "a short label without a shortcut reports the minimum";
    m.click("Edit");
    m.frames(2);
    Context& ctx = m.h.ctx();
    // The natural width is the label at size 13 plus the shortcut at size 12 plus 64 of fixed
    // room. Texts of 210 and 35, for example, would give 309.
    const float expected = text_width(ctx, label, 13.0f) +
                           text_width(ctx, format_shortcut_text(ctx, ctrl_s), 12.0f) + 64.0f;
    // Below 232 the popup would show its minimum width and the last check would no longer test the
    // row's own width, so the label has to be long enough.
    ASSERT_GT(expected, 232.0f);
    EXPECT_NEAR(load_menu_navigation(ctx, m.id("Edit").with("popup"))->pass_width, expected, 0.01f);
    EXPECT_NEAR(m.popups.at("Edit").width, expected, 0.01f);
}

TEST(MenuRows, MeasureMenuBarWidth) {
    testing::Harness h;
    h.run([&](Ui& ui) {
        const std::string_view labels[] = {"File", "View"};
        // Uses the style's Button font, or proportional 14 when the style has none. The
        // measurement has to use the same font as the bar or the sums differ.
        const FontId font =
            ui.style().text_style_font(TextStyle::Button).value_or(FontId::proportional(14));
        const float w = ui.ctx().layout_no_wrap("File", font, Color32::white())->size.x +
                        ui.ctx().layout_no_wrap("View", font, Color32::white())->size.x;
        // 29 is the total added to the texts of these two headings. With no headings the result is
        // 0, so no fixed part is left over for an empty bar.
        EXPECT_FLOAT_EQ(measure_menu_bar_width(ui, labels), w + 29.0f);
        EXPECT_FLOAT_EQ(measure_menu_bar_width(ui, {}), 0.0f);
    });
}

// Rows drawn straight into a recording region (outside any menu, where they still draw).
struct RecordedRows {
    testing::Harness h;
    // Shapes pile up here from frame to frame, and frame() does not clear them. A test that wants
    // the shapes of one frame clears the sink just before it.
    RecordingSink sink;
    Theme theme = dark_theme_defaults();
    std::vector<MenuItemSpec> specs;
    // Responses in the order of `specs`, so rows[i] belongs to specs[i].
    std::vector<Response> rows;

    const FrameOutput& frame() {
        return h.run([&](Ui& ui) {
            apply_theme(theme, ui);
            ui.painter() = Painter(&sink, Rect::everything());
            // The harness may run this callback more than once in a frame. Clearing here keeps
            // only the last pass's responses and the indexes in step with `specs`.
            rows.clear();
            for (const MenuItemSpec& s : specs)
                rows.push_back(menu_item(s, ui));
        });
    }
    // The shapes of one row: everything painted inside its rectangle.
    template <class T>
    std::vector<T> shapes_in(const Rect& r) const {
        std::vector<T> out;
        for (const T& s : sink.shapes_of<T>()) {
            // Each shape is judged by a single point: a text's position, the centre of a rectangle
            // or circle, a path's first point. A shape that sticks out of the row still counts if
            // that point is inside.
            Vec2 at;
            if constexpr (std::is_same_v<T, TextShape>)
                at = s.pos;
            else if constexpr (std::is_same_v<T, RectShape>)
                at = s.rect.center();
            else if constexpr (std::is_same_v<T, PathShape>)
                at = s.points.empty() ? Vec2{} : s.points.front();
            else if constexpr (std::is_same_v<T, CircleShape>)
                at = s.center;
            if (r.contains(at)) out.push_back(s);
        }
        return out;
    }
};

// A comparable text of every non-text shape.
std::string signature(const RecordingSink& sink, const Rect* within) {
    // Coordinates are rounded to eighths, so tiny float differences vanish: 15.0 and 15.05 both
    // become 120. Colours and strokes are left out, so equal signatures mean equal geometry only.
    std::ostringstream out;
    for (const auto& e : sink.entries()) {
        std::visit(
            [&](const auto& s) {
                using T = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<T, PathShape>) {
                    // A path without points has no position to test and is kept whatever `within`
                    // is.
                    if (within && !s.points.empty() && !within->contains(s.points.front())) return;
                    out << "path" << s.points.size() << s.closed;
                    for (Vec2 p : s.points)
                        out << ' ' << std::lround(p.x * 8) << ',' << std::lround(p.y * 8);
                } else if constexpr (std::is_same_v<T, CircleShape>) {
                    if (within && !within->contains(s.center)) return;
                    out << "circle " << std::lround(s.center.x * 8) << ','
                        << std::lround(s.center.y * 8) << ' ' << std::lround(s.radius * 8);
                } else if constexpr (std::is_same_v<T, RectShape>) {
                    if (within && !within->contains(s.rect.center())) return;
                    // Only the top-left corner goes into the text, not the size, though the filter
                    // above uses the centre.
                    out << "rect " << std::lround(s.rect.min.x * 8) << ','
                        << std::lround(s.rect.min.y * 8);
                } else if constexpr (std::is_same_v<T, MeshShape>) {
                    out << "mesh" << s.vertices.size();
                } else {
                    // Leaves the visitor before the ';' is written, so a row holding nothing but
                    // text gives an empty string.
                    return;  // text and no-op shapes
                }
                out << ';';
            },
            e.shape);
    }
    return out.str();
}

TEST(MenuRows, ADisabledRowTakesNoClickShowsNoHoverAndIsHalfTransparentMuted) {
    RecordedRows r;
    MenuItemSpec spec;
    spec.label = "Compare";
    spec.enabled = false;
    spec.shortcut = KeyboardShortcut{{}, Key::F5};
    r.specs = {spec};
    // The first frame only supplies the row's rectangle, which the pointer needs before it can be
    // moved there.
    r.frame();
    const Rect row = r.rows[0].rect;
    EXPECT_FALSE(r.rows[0].enabled);
    r.h.move_to(row.center());
    r.frame();
    r.h.press();
    r.frame();
    r.h.release();
    // Clearing after the release keeps just the frame that would report the click, with the
    // pointer still on the row. A hover fill would show up there.
    r.sink.clear();
    r.frame();
    EXPECT_FALSE(r.rows[0].primary_clicked());
    EXPECT_TRUE(r.shapes_in<RectShape>(row).empty()) << "no hover fill";
    const auto texts = r.shapes_in<TextShape>(row);
    // The label and the shortcut are separate texts, and both must have the faded colour.
    ASSERT_EQ(texts.size(), 2u);
    for (const TextShape& t : texts)
        EXPECT_EQ(t.galley->color, r.theme.text_muted.gamma_multiply(0.5f));
    // An enabled row under the pointer fills with accent_soft (reduced motion: at once).
    RecordedRows e;
    e.theme.reduce_motion = true;
    spec.enabled = true;
    e.specs = {spec};
    e.frame();
    e.h.move_to(e.rows[0].rect.center());
    e.frame();
    // The frame before lets the hover register; only the next one is recorded, so exactly one fill
    // is expected.
    e.sink.clear();
    e.frame();
    const auto fills = e.shapes_in<RectShape>(e.rows[0].rect);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].fill, e.theme.accent_soft);
    // The fill is inset by 4 at the left and right and by 1 at the top and bottom: a row of 232 by
    // 28 gets a fill of 224 by 26.
    EXPECT_EQ(fills[0].rect,
              Rect(e.rows[0].rect.min + Vec2{4, 1}, e.rows[0].rect.max - Vec2{4, 1}));
}

TEST(MenuRows, CheckedDrawsTheCheckIconAndNoIconKeepsTheLabelAt30) {
    RecordedRows r;
    MenuItemSpec checked;
    checked.label = "Devices Sidebar";
    checked.checked = true;
    // The row has an icon of its own as well, so the comparison with icon 131 below shows that
    // being checked replaces it.
    checked.icon = static_cast<IconKind>(51);
    MenuItemSpec plain;
    plain.label = "Quit";
    r.specs = {checked, plain};
    r.frame();
    r.sink.clear();
    r.frame();
    const Rect row = r.rows[0].rect;
    RecordingSink expected;
    const Color32 text = r.theme.text;
    paint_icon(static_cast<IconKind>(131), Painter(&expected, Rect::everything()),
               Rect::from_center_size({row.min.x + 15.0f, row.center().y}, {16.0f, 16.0f}), text);
    // If the icon painted nothing, two empty signatures would compare equal and the next check
    // would prove nothing.
    ASSERT_FALSE(signature(expected, nullptr).empty());
    EXPECT_EQ(signature(r.sink, &row), signature(expected, nullptr));
    const Rect plain_row = r.rows[1].rect;
    EXPECT_EQ(signature(r.sink, &plain_row), "") << "icon 230 paints no icon";
    const auto label = r.shapes_in<TextShape>(plain_row);
    ASSERT_EQ(label.size(), 1u);
    EXPECT_FLOAT_EQ(label[0].pos.x, plain_row.min.x + 30.0f);
}

TEST(MenuRows, DangerAndAttentionColourTheLabel) {
    for (bool dark : {true, false}) {
        RecordedRows r;
        r.theme = dark ? dark_theme_defaults() : light_theme_defaults();
        MenuItemSpec danger, attention;
        danger.label = "Clear Trace";
        danger.danger = true;
        attention.label = "Jump to Next Error";
        attention.attention = true;
        r.specs = {danger, attention};
        r.frame();
        // Neither row has a shortcut, so the first text found in each is its label.
        EXPECT_EQ(r.shapes_in<TextShape>(r.rows[0].rect)[0].galley->color, r.theme.danger);
        EXPECT_EQ(r.shapes_in<TextShape>(r.rows[1].rect)[0].galley->color,
                  dark ? Color32::from_rgb(251, 146, 60) : Color32::from_rgb(194, 65, 12));
    }
}

// ---- the registry and the accessors ------------------------------------------------------------

TEST(MenuState, RegisteringTwiceKeepsOneRowWithTheLastFlag) {
    MenuHarness m;
    m.file_extra = [](Ui& ui) {
        MenuItemSpec spec;
        spec.label = "Twice";
        // menu_item registers the row itself. The call below registers the same id again with the
        // flag turned off, which must update the existing entry, not add a sixth.
        Response r = menu_item(std::move(spec), ui);
        r.enabled = false;
        register_menu_item(ui, r);
    };
    m.click("File");
    m.frames(2);
    auto st = load_menu_navigation(m.h.ctx(), m.id("File").with("popup"));
    ASSERT_TRUE(st.has_value());
    ASSERT_EQ(st->rows.size(), 5u) << "Open, Recent, Save, Quit, Twice";
    EXPECT_EQ(st->rows[1].id, m.id("Recent")) << "the submenu row is a row of its menu";
    EXPECT_FALSE(st->rows[4].enabled);
    EXPECT_EQ(st->bar, m.bar_id);
}

TEST(MenuState, WidthsAndRowsOutsideTheirPassOrMenuChangeNothing) {
    MenuHarness m;
    float extra = std::numeric_limits<float>::quiet_NaN();
    m.file_extra = [&](Ui& ui) {
        // Neither NaN nor infinity may reach the stored width, where it would spoil the layout of
        // every row. The result below stays at 200, the minimum the ordinary rows report.
        record_menu_row_width(ui, extra);
        record_menu_row_width(ui, std::numeric_limits<float>::infinity());
    };
    m.click("File");
    m.frames(2);
    const Id file = m.id("File").with("popup");
    EXPECT_FLOAT_EQ(load_menu_navigation(m.h.ctx(), file)->pass_width, 200.0f);

    testing::Harness h;
    const Id menu = Id::make("menu");
    h.run([&](Ui& ui) {
        Context& ctx = ui.ctx();
        // Outside any menu.
        const auto row = ui.allocate_exact_size({10, 10}, Sense::click()).second;
        register_menu_item(ui, row);
        record_menu_row_width(ui, 500.0f);
        // In a menu whose record belongs to an earlier pass.
        MenuNavigationState stale;
        stale.pass = ctx.cumulative_pass_nr() - 1;
        ctx.memory().insert_temp(menu_navigation_id(menu), stale);
        // The region names `menu`, so both calls can find its record; only the older pass number
        // makes them leave it alone.
        ui.scope_builder(mark_menu_region(UiBuilder{}, MenuRegionKind::Menu, menu), [&](Ui& in) {
            register_menu_item(in, row);
            record_menu_row_width(in, 500.0f);
        });
        // In a menu bar.
        const Id bar = menu_bar(ui, "bar", [&](Ui& b) {
            MenuNavigationState live;
            // This record belongs to the current pass, so the pass check cannot be what rejects
            // the calls. They must be refused because the region is a bar and not a menu.
            live.pass = ctx.cumulative_pass_nr();
            ctx.memory().insert_temp(menu_navigation_id(ui.id().with(Id::make("bar"))), live);
            register_menu_item(b, row);
            record_menu_row_width(b, 500.0f);
        });
        auto st = load_menu_navigation(ctx, menu);
        EXPECT_TRUE(st->rows.empty());
        EXPECT_FLOAT_EQ(st->pass_width, 0.0f);
        auto bar_st = load_menu_navigation(ctx, bar);
        EXPECT_TRUE(bar_st->rows.empty());
        EXPECT_FLOAT_EQ(bar_st->pass_width, 0.0f);
    });
}

TEST(MenuState, BarAccessors) {
    testing::Harness h;
    h.run([&](Ui& ui) {
        Context& ctx = ui.ctx();
        const Id bar = Id::make("bar");
        const Id file = Id::make("file"), edit = Id::make("edit");
        EXPECT_EQ(read_root_heading(ctx, Id::make("never")), Id());
        EXPECT_FALSE(read_bar_navigation(ctx, bar).has_value());
        Response heading;
        heading.id = file;
        heading.enabled = false;
        // The first append creates the bar's record. The row keeps the heading's id and its
        // enabled flag, so disabled headings are listed too.
        append_bar_row(ctx, bar, heading);
        auto st = read_bar_navigation(ctx, bar);
        ASSERT_TRUE(st.has_value());
        EXPECT_EQ(st->rows, (std::vector<MenuRow>{{file, false}}));
        EXPECT_FALSE(st->hover_target.has_value());
        EXPECT_FALSE(st->pending_open.has_value());

        st->pending_open = edit;
        st->hover_target = MenuHoverTarget{edit, true};
        // `st` is a local copy; the changes above reach the context only through this write.
        write_bar_navigation(ctx, bar, *st);
        // The order matters: both refusals must leave the pending open in place, or the matching
        // heading could not take it two lines down. Taking it clears it, so a second try fails.
        EXPECT_FALSE(take_pending_open(ctx, bar, true, edit)) << "a submenu row takes nothing";
        EXPECT_FALSE(take_pending_open(ctx, bar, false, file)) << "another heading neither";
        EXPECT_TRUE(take_pending_open(ctx, bar, false, edit));
        EXPECT_FALSE(take_pending_open(ctx, bar, false, edit)) << "once";

        const Id nav = menu_bar_navigation_id(bar);
        EXPECT_FALSE(read_bar_rows_snapshot(ctx, nav).has_value());
        // Ending the pass stores the rows as a snapshot and drops the hover target set above. The
        // snapshot is read with the navigation id, the target with the bar's own id.
        finish_bar_pass(ctx, nav, {{file, true}, {edit, true}});
        EXPECT_EQ(read_bar_rows_snapshot(ctx, nav)->size(), 2u);
        EXPECT_FALSE(read_bar_navigation(ctx, bar)->hover_target.has_value());
    });
}

TEST(MenuState, StepEnabledItem) {
    const Id a = Id::make("a"), b = Id::make("b"), c = Id::make("c"), d = Id::make("d");
    // Only b and d can be reached. A disabled current row counts as no current row: from c,
    // forward gives b, the first enabled row, and not d, the next one down.
    const std::vector<MenuRow> rows = {{a, false}, {b, true}, {c, false}, {d, true}};
    struct Case {
        std::optional<Id> current;
        MenuStep mode;
        bool backward;
        std::optional<Id> expected;
    };
    const Case cases[] = {
        {std::nullopt, MenuStep::First, false, b},
        {std::nullopt, MenuStep::Last, false, d},
        {b, MenuStep::Adjacent, false, d},
        {d, MenuStep::Adjacent, false, b},
        {b, MenuStep::Adjacent, true, d},
        {d, MenuStep::Adjacent, true, b},
        {c, MenuStep::Adjacent, false, b},
        {c, MenuStep::Adjacent, true, d},
        {std::nullopt, MenuStep::Adjacent, false, b},
        {std::nullopt, MenuStep::Adjacent, true, d},
    };
    for (const Case& k : cases)
        EXPECT_EQ(step_enabled_item(rows, k.current, k.mode, k.backward), k.expected);
    const std::vector<MenuRow> none = {{a, false}, {b, false}};
    // With every row disabled the search must end with no result in each mode, rather than wrap
    // forever or return the disabled current row.
    for (MenuStep mode : {MenuStep::First, MenuStep::Last, MenuStep::Adjacent})
        EXPECT_EQ(step_enabled_item(none, a, mode, false), std::nullopt);
}

}  // namespace
}  // namespace quarn::menu_test
