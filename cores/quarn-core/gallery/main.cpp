// quarn-gallery: the kit gallery window, or one screenshot of a page.
//
//   quarn-gallery [--page NAME] [--theme dark|light] [--lang TAG] [--density D]
//   quarn-gallery --shot FILE.png --page NAME --theme dark|light --lang TAG [--density D]
//                 [--map FILE.json]
//   quarn-gallery --list-pages
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "gallery.hpp"

namespace {

using quarn::gallery::PageList;

// Turns the command line into one of three runs: print the page names, take one screenshot, or
// open the gallery window. main registers the pages first, since listing, checking --page and
// drawing all read the same PageList, and it parses the flags before it checks their values. Exit
// status is 0 on success, 2 for a bad command line and 1 when the screenshot or the window fails.
constexpr const char* kUsage =
    "Usage: quarn-gallery [--page NAME] [--theme dark|light] [--lang en|zh-CN|ja]\n"
    "                     [--density comfortable|compact]\n"
    "       quarn-gallery --shot FILE.png --page NAME --theme dark|light --lang TAG "
    "[--density comfortable|compact] [--map FILE.json]\n"
    "       quarn-gallery --list-pages\n";

// Returns the exit status and does not exit itself, so callers must write return fail(...).
int fail(const std::string& message) {
    std::fprintf(stderr, "quarn-gallery: %s\n%s", message.c_str(), kUsage);
    return 2;
}

bool known_language(std::string_view tag) {
    // The comparison is exact, case included, so zh-cn does not match zh-CN.
    for (std::string_view l : quarn::gallery::kGalleryLanguages)
        if (l == tag) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    PageList pages;
    quarn::gallery::register_pages(pages);

    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<std::string> shot, map, page, theme, lang, density;
    bool list = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument and moves i onto it, so the loop's own ++i steps past it: with
        // --page at 0 and its name at 1, the loop resumes at 2. A following flag is taken as a
        // value too, and a repeated flag keeps its last value.
        auto value = [&](std::optional<std::string>& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        bool ok = true;
        if (a == "--shot")
            ok = value(shot);
        else if (a == "--map")
            ok = value(map);
        else if (a == "--page")
            ok = value(page);
        else if (a == "--theme")
            ok = value(theme);
        else if (a == "--lang")
            ok = value(lang);
        else if (a == "--density")
            ok = value(density);
        else if (a == "--list-pages")
            list = true;
        else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else
            return fail("unknown argument \"" + a + "\"");
        // a still names the flag here: value() moved only i, and args is not resized.
        if (!ok) return fail(a + " needs a value");
    }
    // Comes before the value checks below, so a bad --theme value does not stop the listing.
    if (list) {
        for (const auto& p : pages.pages())
            std::printf("%s\n", p.name.c_str());
        return 0;
    }
    if (theme && *theme != "dark" && *theme != "light")
        return fail("--theme takes dark or light, not \"" + *theme + "\"");
    if (lang && !known_language(*lang)) return fail("unknown language \"" + *lang + "\"");
    if (density && *density != "comfortable" && *density != "compact")
        return fail("--density takes comfortable or compact, not \"" + *density + "\"");
    const bool compact = density && *density == "compact";
    if (page && !pages.find(*page)) return fail("unknown page \"" + *page + "\"");

    if (shot) {
        // --density stays optional: without it compact is false.
        if (!page || !theme || !lang) return fail("--shot needs --page, --theme and --lang");
        quarn::gallery::ShotOptions o;
        o.png_path = *shot;
        o.page = *page;
        o.dark = *theme == "dark";
        o.compact = compact;
        o.language = *lang;
        o.map_path = map;
        auto r = quarn::gallery::take_shot(pages, o);
        if (!r) {
            std::fprintf(stderr, "quarn-gallery: %s\n", r.error().c_str());
            return 1;
        }
        return 0;
    }
    if (map) return fail("--map goes with --shot");

    quarn::gallery::GalleryState state;
    if (page) {
        // The name was checked above, so the loop finds an index; without --page the default in
        // state stands.
        for (size_t i = 0; i < pages.pages().size(); ++i)
            if (pages.pages()[i].name == *page) state.page = i;
    }
    if (theme) state.dark = *theme == "dark";
    state.compact = compact;
    if (lang) state.language = *lang;
    auto r = quarn::gallery::run_gallery_window(pages, state);
    if (!r) {
        std::fprintf(stderr, "quarn-gallery: %s\n", r.error().c_str());
        return 1;
    }
    return 0;
}
