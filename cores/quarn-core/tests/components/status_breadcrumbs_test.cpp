// The status line, the status bar and breadcrumbs.
#include <gtest/gtest.h>

#include "quarn/animation/drawing.hpp"
#include "quarn/components/breadcrumbs.hpp"
#include "quarn/components/status_bar.hpp"
#include "support.hpp"

namespace quarn {
namespace {

// Draws status lines, a status bar and breadcrumbs through a Kit and checks their layout, colours,
// tooltips, accessibility nodes and click results. The status helper builds a spec under one fixed
// id, which the tests draw at different widths, tones and themes. Trail does the same job for
// breadcrumbs: it holds the inputs and the latest result, and its draw function reads them afresh
// on each pass. Hover and click checks need an earlier frame, because they aim at rects or texts
// that frame laid out.
StatusBarSpec status(std::string_view message, Tone tone = Tone::Neutral) {
    StatusBarSpec s;
    s.message = message;
    s.tone = tone;
    s.id = Id::make("korvane-status");
    return s;
}

float ui_spacing_y(test::Kit& kit) {
    // Taken from the context's style instead of a literal, so the stacking check follows the
    // spacing in force.
    return kit.ctx().style()->spacing.item_spacing.y;
}

TEST(StatusLine, SummaryFromFactsAndItsArea) {
    StatusBarSpec s = status("Ready");
    // An empty fact is skipped together with its separator, so three entries give a single dot
    // between A and B.
    s.facts = {"A", "", "B"};
    EXPECT_EQ(status_summary_text(s), "A \u00B7 B");
    // The facts are still set here: a summary that is not empty wins over them.
    s.summary = "LIVE 1024 pkts";
    EXPECT_EQ(status_summary_text(s), "LIVE 1024 pkts");

    test::Kit kit;
    const Theme t = kit.theme();
    Response row;
    kit.run([&](Ui& ui) {
        ui.set_max_width(600);
        row = status_line(status("Ready"), ui, t);
    });
    EXPECT_EQ(row.rect.size(), Vec2(600, 29));
    auto texts = kit.sink().shapes_of<TextShape>();
    ASSERT_EQ(texts.size(), 1u);  // no summary, no facts: the message alone
    EXPECT_FLOAT_EQ(texts[0].pos.x, 14.0f);
    EXPECT_EQ(texts[0].galley->color, mix_colors(t.text, t.text_muted, 0.35f));
    auto circles = kit.sink().shapes_of<CircleShape>();
    ASSERT_EQ(circles.size(), 1u);
    // The dot is centred on the row's height: 29 / 2 = 14.5.
    EXPECT_EQ(circles[0].center, Vec2(3.5f, 14.5f));
    EXPECT_EQ(circles[0].fill, t.text_muted);

    // A wide summary takes half the row, right-aligned and clipped, 8 before the message.
    kit.run([&](Ui& ui) {
        ui.set_max_width(200);
        StatusBarSpec w = status("Capture running on USBPcap1");
        w.summary = "LIVE · 12345678 packets · 99999 errors · 1.2 GB";
        row = status_line(w, ui, t);
    });
    const auto& entries = kit.sink().entries();
    ASSERT_GE(entries.size(), 2u);
    // Points into the sink's entries, so it has to be read before the next run clears them.
    const TextShape* summary = nullptr;
    Rect summary_clip;
    // Walks the entries, not just the text shapes, because the clip rect is needed too. The
    // monospace font tells the summary from the message.
    for (const auto& e : entries)
        if (auto* text = std::get_if<TextShape>(&e.shape);
            text && text->galley->font.family == FontFamily::monospace())
            summary = text, summary_clip = e.clip;
    ASSERT_NE(summary, nullptr);
    // Half of 200. The summary is wider than its half, so it starts at the left edge of that half
    // and the clip ends it at the row's right edge.
    EXPECT_FLOAT_EQ(summary->pos.x, 100.0f);
    EXPECT_FLOAT_EQ(summary_clip.max.x, 200.0f);
    EXPECT_EQ(summary->galley->color, t.text_muted);
    EXPECT_EQ(summary->galley->font.size, 11.0f);

    // The summary takes no room of its own: lines with summaries stack by their height.
    Response second;
    kit.run([&](Ui& ui) {
        StatusBarSpec w = status("Ready");
        w.summary = "LIVE";
        row = status_line(w, ui, t);
        second = status_line(w, ui, t);
    });
    // If the summary claimed room in the layout, the second line would start lower than one row
    // plus the item spacing.
    EXPECT_FLOAT_EQ(second.rect.min.y, row.rect.max.y + ui_spacing_y(kit));
}

TEST(StatusLine, PillsPerToneAndTheirLimits) {
    // Both themes are run because the pill's tint strengths differ: dark uses more colour in fill
    // and outline, light more in the text.
    for (bool dark : {true, false}) {
        test::Kit kit(dark ? dark_theme_defaults() : light_theme_defaults());
        const Theme t = kit.theme();
        kit.run([&](Ui& ui) {
            ui.set_max_width(500);
            status_line(status("Saved session.kvane", Tone::Success), ui, t);
        });
        auto rects = kit.sink().shapes_of<RectShape>();
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_EQ(rects[0].rect.height(), 21.0f);
        EXPECT_EQ(rects[0].rect.min.x, 0.0f);
        EXPECT_EQ(rects[0].fill, t.success.gamma_multiply(dark ? 0.14f : 0.11f));
        EXPECT_EQ(rects[0].stroke.color, t.success.gamma_multiply(dark ? 0.36f : 0.32f));
        auto texts = kit.sink().shapes_of<TextShape>();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_FLOAT_EQ(texts[0].pos.x, 26.0f);
        // The text starts 26 points in and leaves 8 after it, so the pill is the text's width plus
        // 34.
        EXPECT_FLOAT_EQ(rects[0].rect.width(), texts[0].galley->size.x + 34.0f);
        EXPECT_EQ(texts[0].galley->color, mix_colors(t.text, t.success, dark ? 0.32f : 0.62f));
        EXPECT_FALSE(kit.sink().shapes_of<PathShape>().empty());  // the tone's icon
    }
    // A pill of 20 points or less is not drawn, nor its icon.
    test::Kit kit;
    kit.run([&](Ui& ui) {
        // Exactly at the limit, so this also pins that 20 itself is too narrow.
        ui.set_max_width(20);
        status_line(status("Stalled", Tone::Danger), ui, kit.theme());
    });
    EXPECT_TRUE(kit.sink().shapes_of<RectShape>().empty());
    EXPECT_TRUE(kit.sink().shapes_of<PathShape>().empty());
    // A message with a tone does not fall back to the neutral dot when its pill is left out.
    EXPECT_TRUE(kit.sink().shapes_of<CircleShape>().empty());
}

TEST(StatusLine, CutMessageHasItsTooltipAndLowBarsGiveLowRows) {
    test::Kit kit;
    kit.ctx().accessibility().set_active(true);
    Response row;
    auto draw = [&](Ui& ui) {
        ui.set_max_width(120);
        // Drawn in a disabled region on purpose: the announcement and the tooltip of a cut message
        // must work there too.
        ui.add_enabled_ui(false, [&](Ui& off) {
            row =
                status_line(status("Exporting the capture report to report.pdf"), off, kit.theme());
        });
    };
    kit.run(draw);
    auto texts = kit.sink().shapes_of<TextShape>();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].galley->text.ends_with("\u2026"));
    // The text's room is the row less its 14-point start, 106 in all; the 0.01 absorbs float
    // rounding.
    EXPECT_LE(texts[0].galley->size.x, 120.0f - 14.0f + 0.01f);
    // Announced as an enabled label even in a disabled region.
    const AccessNode* node = kit.ctx().accessibility().node(row.id);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->info.kind, WidgetKind::Label);
    EXPECT_TRUE(node->info.enabled);
    // The pointer first has to rest on the row for one frame. Half a second then passes, and the
    // frame after it is the one that shows the tooltip.
    kit.h().move_to(row.rect.center());
    kit.run(draw);
    kit.h().advance_time(0.5);
    kit.run(draw);
    EXPECT_TRUE(kit.ctx().area_state(Id::make("quarn-tooltip")).has_value());

    // A message that fits shows no tooltip.
    test::Kit fits;
    auto short_draw = [&](Ui& ui) { row = status_line(status("Ready"), ui, fits.theme()); };
    fits.run(short_draw);
    fits.h().move_to(row.rect.center());
    fits.run(short_draw);
    fits.h().advance_time(0.5);
    fits.run(short_draw);
    EXPECT_FALSE(fits.ctx().area_state(Id::make("quarn-tooltip")).has_value());

    test::Kit low;
    low.run([&](Ui& ui) {
        // The region is only 20 high, so the row shrinks to it instead of taking its usual 29.
        ui.set_max_rect(Rect({0, 0}, {300, 20}));
        row = status_line(status("Ready"), ui, low.theme());
    });
    EXPECT_EQ(row.rect.size(), Vec2(300, 20));
}

TEST(StatusBar, BottomPanelOfTwentyNinePoints) {
    test::Kit kit;
    const Theme t = kit.theme();
    Response bar;
    Rect rest;
    kit.run([&](Ui& ui) {
        bar = status_bar(status("Ready"), ui);
        // Read after the bar is drawn, so it shows the room left over: 600 - 29 = 571.
        rest = ui.max_rect();
    });
    EXPECT_EQ(bar.rect, Rect({0, 571}, {800, 600}));
    EXPECT_EQ(rest.max.y, 571.0f);
    auto rects = kit.sink().shapes_of<RectShape>();
    ASSERT_GE(rects.size(), 1u);
    EXPECT_EQ(rects[0].fill, t.surface);
    auto lines = kit.sink().shapes_of<LineSegmentShape>();
    // The one line is the border along the panel's top edge, where the remaining region ends.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].a, Vec2(0, 571));
    EXPECT_EQ(lines[0].b, Vec2(800, 571));
    EXPECT_EQ(lines[0].stroke.color, t.border);
    auto texts = kit.sink().shapes_of<TextShape>();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_FLOAT_EQ(texts[0].pos.x, 14.0f + 14.0f);  // the panel's inner margin, then the dot
}

// ---- breadcrumbs ---------------------------------------------------------------------------

struct Trail {
    // Views only: the characters must outlive the draw calls. The tests use literals.
    std::vector<std::string_view> segments;
    // Overwritten on every pass, so a click's result is lost unless it is read before the next
    // run.
    std::optional<size_t> result;
    bool enabled = true;
    // The returned function captures this object by pointer. Changes to segments or enabled take
    // effect on the next run, and the Trail must outlive the function.
    std::function<void(Ui&)> draw() {
        return [this](Ui& ui) {
            ui.add_enabled_ui(enabled, [&](Ui& region) {
                result = breadcrumbs(
                    {Id::make("korvane-desc-crumbs"), segments, IconKind::ListTree}, region);
            });
        };
    }
};

TEST(Breadcrumbs, EmptyTrailAndSingleSegment) {
    test::Kit kit;
    kit.ctx().accessibility().set_active(true);
    Trail trail;
    kit.run(trail.draw());
    EXPECT_FALSE(trail.result.has_value());
    EXPECT_TRUE(kit.sink().shapes_of<TextShape>().empty());
    EXPECT_FALSE(kit.sink().shapes_of<PathShape>().empty());  // the icon alone

    trail.segments = {"Device"};
    kit.run(trail.draw());
    auto texts = kit.sink().shapes_of<TextShape>();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].override_color, kit.theme().text);
    // Without this flag the loop would pass even if no node carried the label.
    bool label_found = false;
    for (const AccessNode& n : kit.ctx().accessibility().nodes())
        if (n.info.label == "Device") {
            label_found = true;
            EXPECT_EQ(n.info.kind, WidgetKind::Label);
            // The only segment is also the last one, where the trail already stands, so it is
            // announced as a label that cannot be used.
            EXPECT_FALSE(n.info.enabled);
        }
    EXPECT_TRUE(label_found);
}

TEST(Breadcrumbs, ClicksOnEarlierSegmentsOnlyAndNotWhenDisabled) {
    test::Kit kit;
    Trail trail;
    trail.segments = {"Device", "Configuration 1", "Interface 0"};
    kit.run(trail.draw());
    auto texts = kit.sink().shapes_of<TextShape>();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].override_color, kit.theme().text_muted);
    EXPECT_EQ(texts[2].override_color, kit.theme().text);
    // Segment boxes are text width + 10 wide and 22 high: find their centres by the texts.
    auto centre = [&](size_t i) { return texts[i].pos + texts[i].galley->size * 0.5f; };
    // Worked out once from the first frame; the later clicks reuse these points because the
    // segments do not change.
    const Vec2 first = centre(0), last = centre(2);
    std::optional<size_t> got;
    kit.h().move_to(first);
    kit.h().press();
    kit.run(trail.draw());
    kit.h().release();
    kit.run(trail.draw());
    // Kept at once, since the extra frame below replaces the result. That frame is needed to see
    // the hover and focus shapes.
    got = trail.result;
    EXPECT_EQ(got, 0u);
    kit.run(trail.draw());
    // Hovered: accent_soft behind it, the text brightens, the hand cursor.
    auto rects = kit.sink().shapes_of<RectShape>();
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].fill, kit.theme().accent_soft);
    EXPECT_EQ(rects[0].rect.height(), 22.0f);
    // The click gave it keyboard focus: the accent stroke inside it.
    EXPECT_EQ(rects[1].stroke, Stroke(1.25f, kit.theme().accent));
    EXPECT_EQ(kit.h().last_output().cursor_icon, CursorIcon::PointingHand);
    // The last segment is the current place, so clicking it reports nothing.
    kit.click_at(last, trail.draw());
    EXPECT_FALSE(trail.result.has_value());

    trail.enabled = false;
    kit.click_at(first, trail.draw());
    EXPECT_FALSE(trail.result.has_value());
    // Neither the hover fill nor the focus stroke may remain, although the first segment had both
    // before.
    EXPECT_TRUE(kit.sink().shapes_of<RectShape>().empty());
    EXPECT_EQ(kit.sink().shapes_of<TextShape>()[0].override_color,
              kit.theme().text_muted.gamma_multiply(0.5f));
}

}  // namespace
}  // namespace quarn
