// The kit gallery: a window with one page per kit area, a dark/light switch and a language
// choice, and a screenshot mode that renders a page and writes the back buffer as PNG together
// with a map of every entry's rectangle (JSON), for reviewers and the gallery's own checks.
//
// Adding a page: write gallery/page_<area>.cpp with a draw function
// `void draw_<area>_page(quarn::Ui&, PageContext&)` and add one line to register_pages
// (pages.cpp). A page records each thing it shows with PageContext::entry, which puts its
// rectangle into the map; entries of kind Text carry the shown text (the checks compare the
// languages by it).
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "quarn/theme/theme.hpp"
#include "quarn/ui.hpp"

namespace quarn::gallery {

// ---- entries -----------------------------------------------------------------------------------

enum class EntryKind : uint8_t {
    Text,     // a text of a catalog in the active language
    Sample,   // a text sample that is the same in every language (font families)
    Swatch,   // a named colour
    Graphic,  // a painted element (gradient, focus ring, transition frame)
    Control,  // a control of the gallery's own chrome
};
std::string_view entry_kind_name(EntryKind kind);

struct Entry {
    std::string name;
    EntryKind kind = EntryKind::Graphic;
    Rect rect;
    std::string text;
};

// What a page draws with: the theme and language of the pass, and the entry recorder.
class PageContext {
  public:
    PageContext(const Theme& theme, std::string language_tag)
        : theme_(theme), language_tag_(std::move(language_tag)) {}
    const Theme& theme() const { return theme_; }
    const std::string& language_tag() const { return language_tag_; }
    // Records a named entry of this pass (a name recorded twice keeps the last rectangle).
    void entry(std::string_view name, EntryKind kind, const Rect& rect, std::string_view text = {});
    const std::vector<Entry>& entries() const { return entries_; }

  private:
    Theme theme_;
    std::string language_tag_;
    std::vector<Entry> entries_;
};

// ---- pages -------------------------------------------------------------------------------------

using PageDraw = void (*)(Ui& ui, PageContext& page);

// One step of a page's screenshot script, run by take_shot once the page has settled: Tab
// until the entry of that name holds the keyboard focus, or one press of a key; the page
// settles again after every step.
struct ShotStep {
    enum class Kind : uint8_t { FocusEntry, Press };
    Kind kind = Kind::Press;
    std::string entry;
    Key key = Key::None;
    static ShotStep focus(std::string entry) {
        return {Kind::FocusEntry, std::move(entry), Key::None};
    }
    static ShotStep press(Key key) { return {Kind::Press, {}, key}; }
};

struct Page {
    std::string name;   // as --page takes it
    std::string title;  // as the page list shows it
    PageDraw draw = nullptr;
    std::vector<ShotStep> shot_script;  // what a screenshot does before it is taken
};

class PageList {
  public:
    void add(std::string name, std::string title, PageDraw draw,
             std::vector<ShotStep> shot_script = {}) {
        pages_.push_back({std::move(name), std::move(title), draw, std::move(shot_script)});
    }
    const std::vector<Page>& pages() const { return pages_; }
    const Page* find(std::string_view name) const;

  private:
    std::vector<Page> pages_;
};

// The registration list: one line per page (pages.cpp).
void register_pages(PageList& pages);

// ---- the gallery window ------------------------------------------------------------------------

// The languages the gallery offers: English, Simplified Chinese and Japanese, in which both the
// kit's texts and the gallery's sample texts are shown.
inline constexpr std::string_view kGalleryLanguages[] = {"en", "zh-CN", "ja"};

struct GalleryState {
    size_t page = 0;
    bool dark = true;
    bool compact = false;  // the kit's compact density instead of the comfortable one
    std::string language;  // a tag of kGalleryLanguages; empty: the language the kit started in
};

// Draws one pass: the header (pages, theme switch, languages) and the current page.
// Entries of the pass (page and header) land in `entries`.
void draw_gallery(Ui& ui, const PageList& pages, GalleryState& state, std::vector<Entry>& entries);

// ---- screenshots -------------------------------------------------------------------------------

struct ShotOptions {
    std::string png_path;
    std::string page;
    bool dark = true;
    bool compact = false;
    std::string language = "en";
    std::optional<std::string> map_path;
};

struct ShotResult {
    int width = 0;
    int height = 0;
    std::vector<Entry> entries;
};

// Opens the gallery window, renders a few frames of the page and writes the PNG (and the map).
korvane::Result<ShotResult, std::string> take_shot(const PageList& pages,
                                                   const ShotOptions& options);

// The map's JSON text.
std::string entry_map_json(const ShotOptions& options, const ShotResult& shot);

// Runs the interactive window until it is closed.
korvane::Result<bool, std::string> run_gallery_window(const PageList& pages, GalleryState state);

}  // namespace quarn::gallery
