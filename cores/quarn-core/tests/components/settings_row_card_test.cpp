// The settings row with its label block, and the card.
#include <gtest/gtest.h>

#include "quarn/animation/drawing.hpp"
#include "quarn/components/button.hpp"
#include "quarn/components/card.hpp"
#include "quarn/components/settings_row.hpp"
#include "support.hpp"

namespace quarn {
namespace {

// Draws settings rows and cards through a Kit and compares the shapes its sink recorded, and the
// rects and responses handed back, with fixed offsets and colours. The settings helper puts one
// row in its own scope and gathers what the row tests measure, while the card tests take the rects
// allocated inside their content closures. The sink is cleared when a frame starts, so recorded
// shapes describe the latest frame and must be read before the next run.
struct Row {
    Response block;
    Rect control;
    int runs = 0;
};

// Wrapping the row in a scope makes the scope's response span the label block and the control
// together, so block.rect is the height of the whole row. The counter shows how often the row ran
// the control closure.
Row settings(Ui& ui, const Theme& t, IconKind icon, std::string_view title,
             std::string_view description) {
    Row row;
    row.block = ui.scope([&](Ui& s) {
                      int v = settings_row(s, t, icon, title, description, [&](Ui& c) {
                          ++row.runs;
                          row.control = c.allocate_exact_size({90, 28}, Sense::click()).first;
                          // An arbitrary value: settings_row has to hand the closure's result back
                          // to its caller, which the check after the call confirms.
                          return 42;
                      });
                      EXPECT_EQ(v, 42);
                  }).response;
    return row;
}

TEST(SettingsRow, TextStartsAfterTheTileAndTheControlSitsRight) {
    test::Kit kit;
    const Theme t = kit.theme();
    Row plain, with_icon;
    kit.run([&](Ui& ui) {
        ui.set_max_width(400);
        // Both rows are drawn in one frame, so the recorded texts come in drawing order: the plain
        // title, the title beside the icon, then that row's description.
        plain = settings(ui, t, kNoIcon, "Theme", "");
        with_icon = settings(ui, t, IconKind::Palette, "Theme", "Follow the system or pick one.");
    });
    auto texts = kit.sink().shapes_of<TextShape>();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_FLOAT_EQ(texts[0].pos.x, 0.0f);
    // The 24-point tile and a gap of 10 put the title at 34.
    EXPECT_FLOAT_EQ(texts[1].pos.x, 34.0f);
    EXPECT_EQ(texts[2].galley->font.size, 11.0f);
    EXPECT_EQ(texts[2].galley->color, t.text_muted);
    EXPECT_FLOAT_EQ(texts[2].pos.y, texts[1].pos.y + texts[1].galley->size.y + 2.0f);
    // Without icon and description the block is as high as the title; then 8 and the
    // control row of max(28, 32).
    const float title_h = texts[0].galley->size.y;
    EXPECT_FLOAT_EQ(plain.block.rect.height(), title_h + 8.0f + 32.0f);
    EXPECT_EQ(plain.runs, 1);
    EXPECT_FLOAT_EQ(plain.control.max.x, 400.0f);
    // The control is 28 high but its row is 32, so its centre lies half a row, 16, above the
    // bottom of the block.
    EXPECT_FLOAT_EQ(plain.control.center().y, plain.block.rect.max.y - 16.0f);
    // The tile: 24 x 24, radius 6, surface_raised 12 % toward the accent.
    auto rects = kit.sink().shapes_of<RectShape>();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].rect.size(), Vec2(24, 24));
    EXPECT_EQ(rects[0].corner_radius, CornerRadius::same(6));
    // Worked per channel: 29 + 0.12 * 50 = 35, 32 + 0.12 * 61 = 39.3 and 42 + 0.12 * 198 = 65.8,
    // rounded to 35, 39 and 66.
    EXPECT_EQ(rects[0].fill, Color32::from_rgb(35, 39, 66));  // #1D202A toward #4F5DF0
    EXPECT_FLOAT_EQ(rects[0].rect.min.x, 0.0f);
}

TEST(SettingsRow, LightTileMinimumHeightAndNarrowWrapping) {
    test::Kit kit(light_theme_defaults());
    const Theme t = kit.theme();
    Row tall, narrow_row;
    float narrow_wrap = 0.0f;
    kit.run([&](Ui& ui) {
        ui.set_max_width(160);
        tall = settings(ui, t, IconKind::Globe, "Language", "");
        ui.scope([&](Ui& s) {
            // Less room than the label's wrap minimum and less than the 90 points the control asks
            // for, so both limits are met in one row.
            s.set_max_width(30);
            narrow_row = settings(s, t, IconKind::Globe, "Snapshot length in bytes", "");
        });
    });
    auto rects = kit.sink().shapes_of<RectShape>();
    ASSERT_EQ(rects.size(), 2u);
    // The light tile carries less accent than the dark one: 8 % gives 248 - 0.08 * 181 = 233.5,
    // rounded to 234 for red.
    EXPECT_EQ(rects[0].fill, Color32::from_rgb(234, 236, 252));  // #F8F9FC toward #4353FF
    // With an icon the block is at least 26 high, the title centred on the tile.
    EXPECT_FLOAT_EQ(tall.block.rect.height(), 26.0f + 8.0f + 32.0f);
    auto title = kit.sink().shapes_of<TextShape>()[0];
    EXPECT_FLOAT_EQ(title.pos.y + title.galley->size.y * 0.5f, rects[0].rect.center().y);
    EXPECT_FLOAT_EQ(tall.control.max.x, 160.0f);
    // Available 30 wraps at 40; the control still ends at the region's right edge.
    auto texts = kit.sink().shapes_of<TextShape>();
    ASSERT_EQ(texts.size(), 2u);
    narrow_wrap = texts[1].galley->size.x;
    EXPECT_LE(narrow_wrap, 40.0f);
    EXPECT_GE(texts[1].galley->rows.size(), 3u);
    EXPECT_FLOAT_EQ(narrow_row.control.max.x, 30.0f);
}

TEST(SettingsRow, TextColumnAndTextJob) {
    TextLayoutJob job = make_text_job("Snapshot length");
    EXPECT_EQ(job.text, "Snapshot length");
    // A fresh job has no finite wrap width. The column below must therefore supply its own 120, or
    // the long title would stay on one row.
    EXPECT_FALSE(std::isfinite(job.wrap_width));
    test::Kit kit;
    kit.run([&](Ui& ui) {
        TextLayoutJob title = make_text_job("A long title that has to wrap in the column");
        title.font = FontId::proportional(13.0f);
        settings_row_text_column(ui, title, "", kit.theme().text_muted, 120.0f);
        EXPECT_FLOAT_EQ(ui.max_rect().width(), 120.0f);
    });
    auto texts = kit.sink().shapes_of<TextShape>();
    ASSERT_EQ(texts.size(), 1u);  // an empty description adds nothing
    EXPECT_LE(texts[0].galley->size.x, 120.0f);
    EXPECT_GE(texts[0].galley->rows.size(), 2u);
}

// ---- card ------------------------------------------------------------------------------------

CardSpec card_spec() {
    CardSpec s;
    // The padding, header height and font size expected by the card tests hold for this size.
    s.size = CardSize::Small;
    return s;
}

TEST(Card, NoHeaderWithoutTitleAndMinimumContentWidth) {
    test::Kit kit;
    Rect body, narrow_body, titled_body;
    Response plain, narrow, titled;
    kit.run([&](Ui& ui) {
        ui.set_max_width(500);
        CardSpec s = card_spec();
        s.icon = IconKind::Usb;  // not shown without a header
        plain = card(ui, s, [&](Ui& c) {
            body = c.allocate_exact_size({50, 20}, Sense::hover()).first;
        });
        // Ten is below the minimum content width of 40. The minimum applies to the content alone,
        // so padding and outline come on top: 40 + 2 * 13 = 66.
        s.max_width = 10.0f;
        narrow = card(ui, s, [&](Ui& c) {
            narrow_body = c.allocate_exact_size({10, 10}, Sense::hover()).first;
            EXPECT_FLOAT_EQ(c.max_rect().width(), 40.0f);
        });
        CardSpec t = card_spec();
        t.title = "Descriptor Specification";
        titled = card(ui, t, [&](Ui& c) {
            titled_body = c.allocate_exact_size({50, 20}, Sense::hover()).first;
        });
    });
    // Comfortable Small: padding 12 x 10 inside the 1-point outline.
    EXPECT_FLOAT_EQ(body.min.y, plain.rect.min.y + 11.0f);
    EXPECT_FLOAT_EQ(body.min.x, plain.rect.min.x + 13.0f);
    // The content takes only 50 points; the card's width comes from the region, not from what is
    // put in it.
    EXPECT_FLOAT_EQ(plain.rect.width(), 500.0f);  // the available width
    EXPECT_FLOAT_EQ(narrow.rect.width(), 40.0f + 2.0f * 13.0f);
    EXPECT_TRUE(kit.sink().shapes_of<PathShape>().empty());  // no icon painted
    // A header: one interaction row, the item spacing and 10 of space before the body.
    EXPECT_FLOAT_EQ(titled_body.min.y, titled.rect.min.y + 11.0f + 28.0f + 8.0f + 10.0f);
    auto texts = kit.sink().shapes_of<TextShape>();
    // Three cards were drawn, but only the last one has a title.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].galley->font.size, 13.5f);
}

TEST(Card, UntitledCardsShareTheirIdAndSelectedKeepsItsColours) {
    test::Kit kit;
    const Theme t = kit.theme();
    Response first, second;
    auto draw = [&](Ui& ui) {
        CardSpec s = card_spec();
        s.interactive = true;
        s.selected = true;
        first = card(ui, s, [](Ui& c) { c.allocate_exact_size({50, 20}, Sense::hover()); });
        s.selected = false;
        second = card(ui, s, [](Ui& c) { c.allocate_exact_size({50, 20}, Sense::hover()); });
    };
    kit.run(draw);
    // The position comes from the rect laid out in the frame before, so one frame has to run
    // first.
    kit.h().move_to(first.rect.center());
    kit.run(draw);
    // Both read and write the hovered flag under the id made from "card".
    EXPECT_TRUE(kit.ctx().memory().has_temp(Id::make("quarn-root").with("card").with("hovered")));
    // Time passes so that a hover animation could move. The selected card must still show its
    // plain selected mix, 65 % for the fill and 78 % for the outline.
    kit.h().advance_time(0.2);
    kit.run(draw);
    auto rects = kit.sink().shapes_of<RectShape>();
    ASSERT_GE(rects.size(), 1u);
    EXPECT_EQ(rects[0].fill, mix_colors(t.surface, t.accent_soft, 0.65f));
    EXPECT_EQ(rects[0].stroke.color, mix_colors(t.border, t.accent, 0.78f));
    EXPECT_EQ(kit.h().last_output().cursor_icon, CursorIcon::PointingHand);
}

TEST(Card, DescriptionAlwaysHasTheSelectedFlagAndClicksCount) {
    test::Kit kit;
    // Must be on before the first frame, since the node is looked up right after it.
    kit.ctx().accessibility().set_active(true);
    Response r;
    int clicks = 0;
    auto draw = [&](Ui& ui) {
        CardSpec s = card_spec();
        s.interactive = true;
        s.title = "Raw Wire Bytes";
        r = card(ui, s, [](Ui& c) { c.allocate_exact_size({50, 20}, Sense::hover()); });
        // The response is replaced on every pass, so clicks are summed; a total of 1 shows that a
        // click is reported in one pass only.
        clicks += r.primary_clicked();
    };
    kit.run(draw);
    const AccessNode* node = kit.ctx().accessibility().node(r.id);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->info.kind, WidgetKind::Button);
    EXPECT_EQ(node->info.label, "Raw Wire Bytes");
    EXPECT_EQ(node->info.selected, false);
    kit.click_at(r.rect.center(), draw);
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace quarn
