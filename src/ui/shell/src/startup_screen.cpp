/*
 * Draws the modal startup dialog: two start tiles, the recent sessions, a row of example captures
 * and a footer. Clicks do not carry out work here; they append actions to the pass's list, and
 * those that finish with the dialog also raise a local flag. Once the modal has returned, that
 * flag or the modal's own close clears startup_visible in the draft. The small helpers work out
 * widths, shortened labels and button settings, so that the two tiles and their gap fill one row
 * and long paths stay inside their buttons.
 */
#include <algorithm>
#include <array>
#include <string>

#include "domain/workspace.hpp"
#include "quarn/components/button.hpp"
#include "quarn/components/modal.hpp"
#include "quarn/components/text_line.hpp"
#include "quarn/fonts/fonts.hpp"
#include "quarn/icons/icons.hpp"
#include "quarn/theme/theme.hpp"
#include "ui/shell/dialogs.hpp"

namespace korvane::shell {

namespace {

// Every channel of the colour (premultiplied) scaled by f.
quarn::Color32 scaled(quarn::Color32 c, float f) {
    // Adding 0.5 before the truncating cast rounds to the nearest value: 100 at 0.78 gives 78.5,
    // stored as 78. The clamp keeps the product within a byte before the cast.
    auto s = [f](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::clamp(v * f + 0.5f, 0.0f, 255.0f));
    };
    // Alpha is scaled along with the other channels, which keeps the colour validly premultiplied:
    // the result is the same colour, more transparent.
    return quarn::Color32{s(c.r), s(c.g), s(c.b), s(c.a)};
}

// The border is drawn at 55 percent strength, so these panels stand out less than the theme's
// plain border would make them.
quarn::Frame soft_frame(const quarn::Theme& theme, quarn::Margin margin) {
    return quarn::Frame::none()
        .with_fill(theme.surface)
        .with_stroke(quarn::Stroke(1.0f, scaled(theme.border, 0.55f)))
        .with_corner_radius(quarn::CornerRadius::same(8))
        .with_inner_margin(margin);
}

// `label` cut with "…" to the room a full-width small button with a leading icon gives its
// label in `ui` (the insets, the icon and its gap of 6 taken off), in the button's font.
quarn::FittedText fit_full_width_label(quarn::Ui& ui, const ViewPass& pass,
                                       std::string_view label) {
    // The metrics must be those of the size and comfort setting the button is drawn with;
    // otherwise the room worked out below would not match the real label area.
    const quarn::ButtonMetrics m =
        quarn::button_metrics(quarn::ButtonSize::Small, pass.theme.comfortable);
    // The family is chosen in order: the style's override font, then its Button text style, then
    // the proportional default. Only the family comes from there; the size is taken from the
    // button metrics.
    quarn::FontFamily family = quarn::FontFamily::proportional();
    if (ui.style().override_font_id) {
        family = ui.style().override_font_id->family;
    } else if (auto f = ui.style().text_style_font(quarn::TextStyle::Button)) {
        family = f->family;
    }
    // With 400 available, an inset of 10 and an icon box of 14, the label gets 400 - 20 - 14 - 6 =
    // 360.
    const float room = ui.available_width() - 2.0f * m.side_inset - m.icon_box - 6.0f;
    return quarn::fit_text_with_ellipsis(ui.ctx(), label, quarn::FontId{m.font_size, family}, room);
}

// The button keeps its default width; a caller that wants it to fill the row sets full_width on
// the returned spec, as the recent entries do. Passing kNoIcon gives a button without a leading
// icon.
quarn::ButtonSpec small_button(std::string_view label, quarn::ButtonVariant variant,
                               quarn::IconKind kind) {
    quarn::ButtonSpec spec;
    spec.label = label;
    spec.variant = variant;
    spec.size = quarn::ButtonSize::Small;
    spec.leading_icon = kind;
    return spec;
}

}  // namespace

// The width of one of two equal tiles with a gap of 10 between them: 572 available gives (572 -
// 10) / 2 = 281. Widths below 260 are treated as 260, so a narrow body still gets tiles of 125 and
// the row may then be wider than the body. The 10 must stay equal to the horizontal spacing the
// dialog sets on the tile row.
float startup_tile_width(float available_width) {
    return std::max((std::max(available_width, 260.0f) - 10.0f) / 2.0f, 120.0f);
}

// The device count is appended after a separator only when there is at least one device; with none
// the hint stands alone rather than showing a zero.
std::string startup_live_hint(const quarn::Catalog& catalog, std::size_t devices) {
    std::string hint{quarn::lookup_text(catalog, "startup.live_hint")};
    if (devices > 0) {
        hint += " · ";
        hint += quarn::format_text(catalog, "sidebar.active_count",
                                   {{"count", std::to_string(devices)}});
    }
    return hint;
}

// Draws one clickable tile and returns its response, leaving it to the caller to act on the click.
// Hover wins over `highlight` for the outline, while the icon box looks the same for both. Space
// is allocated and the response set up before any painting, so the layout and the click do not
// depend on the tile being visible.
quarn::Response draw_start_tile(quarn::Ui& ui, const ViewPass& pass, float width,
                                quarn::IconKind kind, std::string_view title, std::string_view hint,
                                bool highlight) {
    const quarn::Theme& theme = pass.theme;
    auto [rect, response] = ui.allocate_exact_size({width, 60.0f}, quarn::Sense::click());
    // The title is copied into an owned string for the widget label, since the tile is painted by
    // hand and has no text widget to supply its name.
    const std::string name(title);
    response.widget_info(
        [&] { return quarn::WidgetInfo::labeled(quarn::WidgetKind::Button, true, name); });
    if (response.hovered) ui.ctx().set_cursor_icon(quarn::CursorIcon::PointingHand);
    // A tile outside the visible area skips only the painting; its space is already taken and its
    // response is still returned.
    if (!ui.is_rect_visible(rect)) return response;
    quarn::Painter p = ui.painter();
    const bool hovered = response.hovered;
    const quarn::Color32 fill = hovered ? theme.hover
                                        : (theme.dark ? quarn::Color32::from_rgb(0x18, 0x1E, 0x26)
                                                      : quarn::Color32::from_rgb(0xF8, 0xFA, 0xFC));
    const auto radius = quarn::CornerRadius::same(10);
    p.rect_filled(rect, radius, fill);
    // Three outline strengths, strongest first: hovered at 78 percent accent, highlighted at 48
    // percent, otherwise the plain border. The stroke lies inside the rectangle, so it does not
    // enlarge the tile.
    const quarn::Color32 outline = hovered     ? scaled(theme.accent, 0.78f)
                                   : highlight ? scaled(theme.accent, 0.48f)
                                               : theme.border;
    p.rect_stroke(rect, radius, quarn::Stroke(1.0f, outline), quarn::StrokeKind::Inside);
    const bool emphasised = hovered || highlight;
    // A 32 by 32 box, 12 from the left edge and centred vertically, which leaves 14 above and
    // below it in the 60 high tile. The 16 by 16 glyph is centred in it.
    const quarn::Rect box{{rect.min.x + 12.0f, rect.center().y - 16.0f},
                          {rect.min.x + 44.0f, rect.center().y + 16.0f}};
    p.rect_filled(box, quarn::CornerRadius::same(8),
                  emphasised ? scaled(theme.accent, theme.dark ? 0.22f : 0.14f) : theme.surface);
    const quarn::Rect glyph = quarn::Align2::center_center().align_size_within({16.0f, 16.0f}, box);
    quarn::paint_icon(kind, p, glyph,
                      emphasised ? (theme.dark ? theme.accent_strong : theme.accent) : theme.text);
    // The text starts 12 + 32 + 10 = 54 from the tile's left edge and stops 10 before its right
    // edge, so a tile 281 wide leaves 217 for each line.
    const float left = box.max.x + 10.0f;
    const float right = rect.max.x - 10.0f;
    const quarn::Rect text_area{{left, rect.min.y}, {right, rect.max.y}};
    quarn::Painter clip = ui.painter_at(text_area);
    // The longest prefix of whole characters with "…" that fits the text area.
    const quarn::GalleyPtr title_g =
        quarn::fit_text_with_ellipsis(ui.ctx(), title, quarn::heading_font(12.5f, ui), right - left)
            .galley;
    clip.galley({left, rect.min.y + 11.0f}, title_g, theme.text);
    const quarn::GalleyPtr hint_g =
        quarn::fit_text_with_ellipsis(ui.ctx(), hint, quarn::FontId::monospace(9.5f), right - left)
            .galley;
    // The hint is placed by its own height so that its bottom lies 11 above the tile's bottom,
    // mirroring the title's 11 from the top.
    clip.galley({left, rect.max.y - 11.0f - hint_g->size.y}, hint_g, theme.text_muted);
    return response;
}

// Builds the modal and queues what the user picks. Starting a capture, opening a recent session or
// an example, and the footer button all dismiss it; showing the open dialog and clearing the
// recents leave it up.
void draw_startup_dialog(quarn::Ui& ui, const ViewPass& pass) {
    quarn::Context& ctx = ui.ctx();
    const quarn::Catalog& cat = pass.catalog;
    const quarn::Theme& theme = pass.theme;
    const SessionWorkspace& ws = pass.workspace;
    UiActions& actions = pass.actions;
    // Built before the modal and held in a local, because the tile takes its hint as a view and
    // the text must outlive the drawing.
    const std::string live_hint = startup_live_hint(cat, ws.environment_devices.size());
    quarn::ModalSpec spec;
    spec.id = quarn::Id::make("korvane-startup");
    spec.title = "Korvane";
    spec.subtitle = quarn::lookup_text(cat, "startup.tagline");
    spec.close_label = quarn::lookup_text(cat, "startup.inspect_btn");
    spec.width = 620.0f;
    spec.measure_first = true;
    // Set from inside the callbacks and read after the modal returns, so the rest of the dialog is
    // still drawn in the pass where a button was clicked.
    bool dismiss = false;
    const auto result = quarn::modal(
        ctx, spec,
        [&](quarn::Ui& body) {
            body.set_item_spacing({10.0f, 12.0f});
            // Measured before the row is opened, from the whole body width, so both tiles share
            // one figure: 281 + 10 + 281 = 572.
            const float column = startup_tile_width(body.available_width());
            body.horizontal([&](quarn::Ui& row) {
                row.set_item_spacing({10.0f, row.item_spacing().y});
                if (draw_start_tile(row, pass, column, quarn::IconKind::Record,
                                    quarn::lookup_text(cat, "startup.live_title"), live_hint, true)
                        .primary_clicked()) {
                    actions.emplace_back(action::StartCapture{});
                    dismiss = true;
                }
                if (draw_start_tile(row, pass, column, quarn::IconKind::FolderOpen,
                                    quarn::lookup_text(cat, "startup.open_title"),
                                    quarn::lookup_text(cat, "startup.open_hint"), false)
                        .primary_clicked()) {
                    // The dialog is not dismissed here: startup_visible is left as it is when the
                    // open dialog is requested.
                    actions.emplace_back(action::ShowOpenDialog{});
                }
            });
            // A divider one unit high: the space is reserved in the layout first, then the line is
            // painted through its middle.
            auto [line, unused] =
                body.allocate_exact_size({body.available_width(), 1.0f}, quarn::Sense::hover());
            body.painter().hline(line.min.x, line.max.x, line.center().y,
                                 quarn::Stroke(1.0f, theme.border));
            body.horizontal([&](quarn::Ui& row) {
                row.label(quarn::lookup_text(cat, "startup.recents_title"),
                          quarn::heading_font(11.5f, row), theme.text, false);
                // The nested right-to-left layout puts the clear button at the far end of the row,
                // whatever the length of the heading.
                row.with_layout(
                    quarn::Layout::right_to_left(quarn::Align::Center), [&](quarn::Ui& right) {
                        if (quarn::button(
                                small_button(quarn::lookup_text(cat, "startup.clear_recents"),
                                             quarn::ButtonVariant::Ghost, quarn::IconKind::Trash),
                                right)
                                .primary_clicked()) {
                            // Only an action is appended, so `recents`, a reference into the
                            // workspace taken below, is not changed by this click while the list
                            // is being drawn.
                            actions.emplace_back(action::ClearRecents{});
                        }
                    });
            });
            const auto& recents = ws.settings.recent_sessions;
            if (recents.empty()) {
                soft_frame(theme, quarn::Margin{12.0f, 12.0f, 8.0f, 8.0f})
                    .show(body, [&](quarn::Ui& f) {
                        // Without a minimum width the frame would shrink to the text; this
                        // stretches it across the body, and to no less than 200.
                        f.set_min_width(std::max(f.available_width(), 200.0f));
                        f.label(quarn::lookup_text(cat, "startup.recents_empty"),
                                quarn::FontId::proportional(11.0f), theme.text_muted, true);
                    });
            } else {
                // Shows the first four entries in stored order; a shorter list shows what it has.
                for (std::size_t i = 0; i < std::min<std::size_t>(recents.size(), 4); ++i) {
                    const std::string label = recents[i].title + " — " + recents[i].path;
                    // A long entry ends with "…" in the button, the whole of it on hover.
                    const quarn::FittedText shown = fit_full_width_label(body, pass, label);
                    // The button gets the shortened text, while the hover text and the action use
                    // the entry's full strings. `shown` stays in scope until the button has been
                    // drawn, since its galley holds that text.
                    quarn::ButtonSpec b = small_button(
                        shown.galley->text, quarn::ButtonVariant::Ghost, quarn::IconKind::File);
                    b.full_width = true;
                    const quarn::Response clicked = quarn::button(b, body);
                    if (shown.shortened) clicked.on_hover_text(label);
                    if (clicked.primary_clicked()) {
                        // The path is taken from the entry itself, not from the label, which may
                        // have been cut.
                        actions.emplace_back(action::OpenRecent{recents[i].path});
                        dismiss = true;
                    }
                }
            }
            soft_frame(theme, quarn::Margin{10.0f, 10.0f, 7.0f, 7.0f})
                .show(body, [&](quarn::Ui& f) {
                    f.set_min_width(f.available_width());
                    f.horizontal([&](quarn::Ui& row) {
                        row.label(quarn::lookup_text(cat, "startup.examples_hint"),
                                  quarn::FontId::proportional(11.0f), theme.text_muted, false);
                        // Pairs each button label with the capture it opens. The labels are fixed
                        // text, not catalog lookups, so they read the same in every language.
                        constexpr std::array<std::pair<std::string_view, LabCapture>, 4> kExamples{{
                            {"STM32 STALL", LabCapture::Stm32EnumStall},
                            {"HID Keyboard", LabCapture::HidKeyboardJitter},
                            {"CDC Serial", LabCapture::CdcAtModem},
                            {"MSC SCSI", LabCapture::MscScsiSense},
                        }};
                        for (const auto& [label, selector] : kExamples) {
                            if (quarn::button(small_button(label, quarn::ButtonVariant::Secondary,
                                                           quarn::kNoIcon),
                                              row)
                                    .primary_clicked()) {
                                actions.emplace_back(action::OpenExample{selector});
                                dismiss = true;
                            }
                        }
                    });
                });
        },
        [&](quarn::Ui& footer) {
            footer.horizontal([&](quarn::Ui& row) {
                // The badge dot has a radius of 3 in a cell 8 wide, which leaves 1 on either side;
                // the cell's 16 height sets where its centre falls in the row.
                auto [dot, unused] = row.allocate_exact_size({8.0f, 16.0f}, quarn::Sense::hover());
                row.painter().circle_filled(dot.center(), 3.0f, theme.success);
                row.label(quarn::lookup_text(cat, "startup.offline_badge"),
                          quarn::FontId::proportional(11.0f), theme.text_muted, false);
                row.with_layout(quarn::Layout::right_to_left(quarn::Align::Center),
                                [&](quarn::Ui& right) {
                                    // Uses the same catalog text as the modal's close label and
                                    // has the same effect: it hides the dialog without queuing an
                                    // action.
                                    quarn::ButtonSpec open;
                                    open.label = quarn::lookup_text(cat, "startup.inspect_btn");
                                    open.variant = quarn::ButtonVariant::Primary;
                                    open.leading_icon = quarn::IconKind::Activity;
                                    if (quarn::button(open, right).primary_clicked())
                                        dismiss = true;
                                });
            });
        });
    // The modal's own close and the buttons above end here alike; this is the one place where the
    // dialog is hidden.
    if (result.closed || dismiss) pass.draft.startup_visible = false;
}

}  // namespace korvane::shell
