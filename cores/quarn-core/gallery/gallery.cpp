// The gallery window: header, pages, screenshots and the entry map.
#include "gallery.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>

#include "json/json.hpp"
#include "quarn/containers.hpp"
#include "quarn/host.hpp"
#include "quarn/testing/png.hpp"
#include "startup.hpp"

namespace quarn::gallery {

namespace {

// Draws the gallery and runs it in two ways: as an interactive window and as a one-off screenshot
// of a page. Both go through draw_gallery, which builds a theme from the GalleryState, draws the
// header and then the current page, and hands back the entries recorded in that pass's
// PageContext. Header clicks write into the GalleryState, which lives across passes, while the
// PageContext is built anew each pass. Both ways call start_kit and then choose_language before
// the first pass. A screenshot steps frames until they settle, plays the page's script, reads the
// pixels, then writes the PNG and, on request, the entry map.
constexpr Vec2 kWindowSize{1380.0f, 860.0f};
constexpr float kHeaderHeight = 48.0f;
// Frames a shot renders before it reads the back buffer: the first lays areas out and finds
// missing glyphs, the atlas is rebuilt before the next, the last ones draw settled.
constexpr int kShotMinFrames = 4;
// Upper bound for one settle call; when it is reached the shot goes on with the frame it has and
// reports no error.
constexpr int kShotMaxFrames = 24;
// Tab presses a shot script may take to reach the entry it focuses.
constexpr int kShotMaxTabs = 64;

// Scales 8-bit channels to 0..1, so 51 becomes 0.2. Alpha is fixed at 1 whatever the theme's
// background carries.
std::array<float, 4> clear_of(const Theme& t) {
    return {t.background.r / 255.0f, t.background.g / 255.0f, t.background.b / 255.0f, 1.0f};
}

// Derived from the state on each call, so the panels and the clear colour agree as long as both
// pass the same state.
Theme theme_of(const GalleryState& s) {
    Theme t = s.dark ? dark_theme_defaults() : light_theme_defaults();
    t.comfortable = !s.compact;
    return t;
}

// A flat button of the gallery's chrome: label, filled while selected or hovered.
Response chrome_button(Ui& ui, const Theme& t, std::string_view label, bool selected,
                       PageContext& page, std::string_view entry_name) {
    // The text colour is baked in at layout, so the selected state has to be known before the
    // button is allocated; hover changes the fill alone.
    const FontId font = FontId::proportional(12.5f);
    GalleyPtr g =
        ui.ctx().layout_no_wrap(std::string(label), font, selected ? t.accent_strong : t.text);
    // The 20 extra points are the 10 left of the text, applied when the galley is painted, and 10
    // right of it: a 40 wide label gives a 60 wide button.
    const Vec2 size{g->size.x + 20.0f, 28.0f};
    auto [rect, r] = ui.allocate_exact_size(size, Sense::click());
    if (ui.is_rect_visible(rect)) {
        Color32 fill = selected ? t.accent_soft : r.hovered ? t.hover : Color32::transparent();
        ui.painter().rect(rect, CornerRadius::same(6), fill,
                          selected ? Stroke(1.0f, t.accent) : Stroke(1.0f, t.border),
                          StrokeKind::Inside);
        ui.painter().galley({rect.min.x + 10.0f, rect.center().y - g->size.y * 0.5f}, g);
    }
    // Recorded outside the visibility test, so a button that is clipped away still has its
    // rectangle in the map.
    page.entry(entry_name, EntryKind::Control, rect, label);
    return r;
}

void draw_header(Ui& ui, const PageList& pages, GalleryState& state, PageContext& page) {
    const Theme& t = page.theme();
    // The vertical margin of 10 on both sides leaves 48 - 20 = 28 of the header, exactly the
    // height of a chrome button; change the three numbers together.
    Frame f = Frame::none().with_fill(t.surface).with_inner_margin(Margin::symmetric(14, 10));
    Panel::top("gallery-header").exact_size(kHeaderHeight).frame(f).show_inside(ui, [&](Ui& bar) {
        bar.horizontal([&](Ui& row) {
            row.label("quarn gallery", FontId::proportional(15.0f), t.text, false);
            row.add_space(16.0f);
            for (size_t i = 0; i < pages.pages().size(); ++i) {
                const Page& p = pages.pages()[i];
                // A click changes state.page while the header is still being drawn. draw_gallery
                // reads it afterwards, so the new page appears in the same pass, though buttons
                // already drawn keep their old highlight until the next one.
                if (chrome_button(row, t, p.title, i == state.page, page, "page." + p.name)
                        .primary_clicked())
                    state.page = i;
            }
        });
        // Theme and language on the right.
        Rect right = bar.max_rect();
        // Laid over the same bar rectangle as the page buttons, but filled from the right edge.
        bar.allocate_new_ui(
            UiBuilder{}.with_max_rect(right).with_layout(Layout::right_to_left(Align::Center)),
            [&](Ui& row) {
                // The layout places the first widget rightmost, so the tags are walked backwards
                // to read en, zh-CN, ja. The theme buttons follow and land further left, with Dark
                // left of Light.
                for (auto it = std::rbegin(kGalleryLanguages); it != std::rend(kGalleryLanguages);
                     ++it) {
                    std::string tag(*it);
                    if (chrome_button(row, t, tag, state.language == tag, page, "lang." + tag)
                            .primary_clicked() &&
                        state.language != tag) {
                        // Reached only when the tag changes, so clicking the active language does
                        // not call choose_language again. The page context copied the old tag
                        // before the header ran, so language_tag() gives the new one from the next
                        // pass on.
                        state.language = tag;
                        choose_language(row.ctx(), tag);
                    }
                }
                row.add_space(12.0f);
                if (chrome_button(row, t, "Light", !state.dark, page, "theme.light")
                        .primary_clicked())
                    state.dark = false;
                if (chrome_button(row, t, "Dark", state.dark, page, "theme.dark").primary_clicked())
                    state.dark = true;
            });
    });
}

}  // namespace

// ---- entries and pages -----------------------------------------------------------------------

std::string_view entry_kind_name(EntryKind kind) {
    switch (kind) {
        case EntryKind::Text:
            return "text";
        case EntryKind::Sample:
            return "sample";
        case EntryKind::Swatch:
            return "swatch";
        case EntryKind::Graphic:
            return "graphic";
        case EntryKind::Control:
            return "control";
    }
    // Reached for a value outside the enumerators. These names go into the map, where the inputs
    // check compares against "text", so renaming one means changing its readers too.
    return "graphic";
}

void PageContext::entry(std::string_view name, EntryKind kind, const Rect& rect,
                        std::string_view text) {
    // A repeated name is overwritten in place: it keeps its first position in the list but takes
    // the new kind, rectangle and text. Names are therefore unique, which lets take_shot stop at
    // the first match.
    for (auto& e : entries_) {
        if (e.name == name) {
            e = Entry{std::string(name), kind, rect, std::string(text)};
            return;
        }
    }
    entries_.push_back(Entry{std::string(name), kind, rect, std::string(text)});
}

// The pointer refers into the list's vector, so a later add may invalidate it. An unknown name
// gives nullptr.
const Page* PageList::find(std::string_view name) const {
    for (const auto& p : pages_)
        if (p.name == name) return &p;
    return nullptr;
}

// The live drop overlay and the resize bands of the frameless window (page_chrome.cpp).
void draw_window_chrome_frame(Ui& ui, PageContext& page, const Rect& page_rect);

// ---- the window -----------------------------------------------------------------------------

void draw_gallery(Ui& ui, const PageList& pages, GalleryState& state, std::vector<Entry>& entries) {
    // The theme is fixed before the header runs, so a click on Dark or Light shows from the next
    // pass on.
    const Theme theme = theme_of(state);
    apply_theme(theme, ui);
    PageContext page(theme, state.language);
    draw_header(ui, pages, state, page);
    Rect page_rect;
    central_panel(ui, Frame::none().with_fill(theme.background), [&](Ui& area) {
        // Kept outside the lambda because the window chrome is drawn after the panel has closed
        // and needs the page's rectangle.
        page_rect = area.max_rect();
        page.entry("page", EntryKind::Graphic, area.max_rect());
        // With an index past the end, or an empty page list, the area stays blank and just the
        // "page" entry is recorded for it.
        if (state.page >= pages.pages().size()) return;
        const Page& p = pages.pages()[state.page];
        // Salted with the page name so that the scroll areas of different pages do not share one
        // id.
        ScrollArea::vertical()
            .id_salt(p.name)
            .auto_shrink(false, false)
            .show(area, [&](Ui& content) {
                Frame::none().with_inner_margin(Margin::same(18)).show(content, [&](Ui& inner) {
                    p.draw(inner, page);
                });
            });
    });
    draw_window_chrome_frame(ui, page, page_rect);
    // Replaces the caller's list as a whole, so an entry that was not drawn in this pass
    // disappears from it.
    entries = page.entries();
}

namespace {

class GalleryApp final : public ShellApplication {
  public:
    GalleryApp(const PageList& pages, GalleryState state)
        : pages_(pages), state_(std::move(state)) {}
    void update(Ui& ui, WindowFrame&) override { draw_gallery(ui, pages_, state_, entries_); }
    std::array<float, 4> clear_color() const override { return clear_of(theme_of(state_)); }

  private:
    // Held by reference: the page list must outlive the application. The state is the window's own
    // copy, so choices made in it do not reach the caller.
    const PageList& pages_;
    GalleryState state_;
    std::vector<Entry> entries_;
};

}  // namespace

korvane::Result<bool, std::string> run_gallery_window(const PageList& pages, GalleryState state) {
    WindowOptions o;
    o.title = "quarn gallery";
    o.app_id = "quarn-gallery";
    o.inner_size = kWindowSize;
    return run_window(
        o,
        [&](CreationContext& cc)
            -> korvane::Result<std::unique_ptr<ShellApplication>, std::string> {
            start_kit(cc.ctx);
            if (state.language.empty()) {
                // As started: the restored or the system's language, when the gallery has it.
                std::string tag = active_language_tag(cc.ctx);
                // A tag outside the offered list falls back to English: "ja" is kept, while "de"
                // becomes "en". Without this no language button would be highlighted.
                bool offered = std::find(std::begin(kGalleryLanguages), std::end(kGalleryLanguages),
                                         tag) != std::end(kGalleryLanguages);
                state.language = offered ? tag : "en";
            }
            // Called for a given language and a detected one alike, so that after the fallback the
            // kit's texts match the header's selection.
            choose_language(cc.ctx, state.language);
            return std::unique_ptr<ShellApplication>(std::make_unique<GalleryApp>(pages, state));
        });
}

// ---- screenshots -------------------------------------------------------------------------------

korvane::Result<ShotResult, std::string> take_shot(const PageList& pages,
                                                   const ShotOptions& options) {
    GalleryState state;
    state.dark = options.dark;
    state.compact = options.compact;
    state.language = options.language;
    const auto& list = pages.pages();
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const Page& p) { return p.name == options.page; });
    // Checked before the window is opened, so a mistyped page name fails without needing a
    // display.
    if (it == list.end()) return korvane::make_error("unknown page \"" + options.page + "\"");
    // The iterator stays in use below for the page's script, so the page list must not change
    // during the shot.
    state.page = static_cast<size_t>(it - list.begin());

    WindowOptions o;
    o.title = "quarn gallery";
    o.app_id = "quarn-gallery";
    o.inner_size = kWindowSize;
    o.read_back_pixels = true;
    o.persistence_dir = std::string();  // a shot reads and writes no UI memory
    auto opened = WindowHost::open(o);
    if (!opened) return korvane::make_error(opened.error());
    std::unique_ptr<WindowHost> host = std::move(opened.value());
    start_kit(host->ctx());
    choose_language(host->ctx(), state.language);

    ShotResult shot;
    // Every drawn frame rewrites shot.entries. Since no frame is drawn after the last settle, the
    // rectangles belong to the pixels read back at the end.
    auto draw = [&](Ui& ui) { draw_gallery(ui, pages, state, shot.entries); };
    // Frames until the atlas and the layout settled (and, after a script step, until nothing
    // moves any more: a highlight fades in over a tenth of a second).
    auto settle = [&](int min_frames, bool until_still) {
        for (int frame = 0; frame < kShotMaxFrames; ++frame) {
            FrameOutput out = host->step(draw, clear_of(theme_of(state)));
            // A repaint due in less than 0.05 counts as motion; one due in 0.5 does not and lets
            // the loop end.
            const bool moving = until_still && out.repaint_after && *out.repaint_after < 0.05;
            // The frame index starts at 0, so a minimum of 4 can stop at index 3 at the earliest.
            // A font change, newly added font rows or a discarded pass each force another frame.
            if (frame + 1 >= min_frames && !out.fonts_changed && out.font_rows_added.empty() &&
                out.discard_reasons.empty() && !moving)
                break;
        }
    };
    // Passes false, so a pending repaint does not hold up this first settle.
    settle(kShotMinFrames, false);
    for (const ShotStep& step : it->shot_script) {
        if (step.kind == ShotStep::Kind::Press) {
            // Press and release are queued together before the next step, so the key is not left
            // held down for later steps.
            host->push_events(
                {KeyEvent{step.key, true, false, {}}, KeyEvent{step.key, false, false, {}}});
            settle(2, true);
            continue;
        }
        // Tab through the window until the entry's widget holds the focus.
        auto focused_on_entry = [&] {
            // Matches focus to an entry by exact rectangle equality. A page must record a
            // focusable entry with the widget's own response rectangle; one grown by even a pixel
            // never matches and the script fails.
            auto focus = host->ctx().focused();
            auto r = focus ? host->ctx().read_response(*focus) : std::nullopt;
            if (!r) return false;
            for (const Entry& e : shot.entries)
                if (e.name == step.entry) return e.rect == r->rect;
            return false;
        };
        // Focus is tested before each Tab, so an entry that already has it costs no key press. One
        // frame is drawn per press, which also refreshes the entries compared against.
        for (int tabs = 0; tabs < kShotMaxTabs && !focused_on_entry(); ++tabs) {
            host->push_events(
                {KeyEvent{Key::Tab, true, false, {}}, KeyEvent{Key::Tab, false, false, {}}});
            host->step(draw, clear_of(theme_of(state)));
        }
        // Tested once more because the loop can also end on its limit, and the 64th press may be
        // the one that reached the entry.
        if (!focused_on_entry())
            return korvane::make_error("the shot script could not focus \"" + step.entry + "\"");
        settle(2, true);
    }
    int w = 0, h = 0;
    std::vector<uint8_t> px = host->read_pixels(&w, &h);
    testing::Image img = testing::image_from_gl_rows(px, w, h);
    // Stops before any output, so a failed read-back does not produce a PNG or a map.
    if (img.rgba.empty()) return korvane::make_error(std::string("the window gave no pixels"));
    shot.width = w;
    shot.height = h;
    auto written = testing::write_png(options.png_path, img);
    if (!written) return korvane::make_error(written.error());
    // Written after the PNG, so an error here leaves the image already on disk.
    if (options.map_path) {
        std::ofstream out(*options.map_path, std::ios::binary | std::ios::trunc);
        out << entry_map_json(options, shot) << '\n';
        // One test covers opening, writing and flushing: a stream that failed to open ignores the
        // output and is still in its failed state here.
        if (!out.flush()) return korvane::make_error("could not write " + *options.map_path);
    }
    return shot;
}

std::string entry_map_json(const ShotOptions& options, const ShotResult& shot) {
    korvane::json::Writer w(korvane::json::Style::Indented);
    w.begin_object();
    w.key("page").string(options.page);
    w.key("theme").string(options.dark ? "dark" : "light");
    w.key("lang").string(options.language);
    // Clamped before the unsigned cast, as -1 would otherwise turn into 18446744073709551615.
    w.key("width").u64(static_cast<uint64_t>(std::max(shot.width, 0)));
    w.key("height").u64(static_cast<uint64_t>(std::max(shot.height, 0)));
    w.key("entries").begin_array();
    for (const Entry& e : shot.entries) {
        w.begin_object();
        w.key("name").string(e.name);
        w.key("kind").string(entry_kind_name(e.kind));
        w.key("rect").begin_array();
        // Corner order is left, top, right, bottom, not position and size. The shot checks index
        // it that way: the icons check takes [2] - [0] as the width and expects 96 for
        // "picked.96".
        for (float v : {e.rect.min.x, e.rect.min.y, e.rect.max.x, e.rect.max.y})
            w.f32(v);
        w.end_array();
        w.key("text").string(e.text);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return std::move(w).take();
}

}  // namespace quarn::gallery
