/*
 * Turns a gallery shot into pass or fail counts. The JSON entry map is parsed into named
 * rectangles, and those rectangles select the pixels of the decoded image that are measured
 * against their own most frequent colour. Every verdict goes through check, which updates two
 * counters for the whole process, so finish must come last to report them.
 */
#include "shot_support.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "json/json.hpp"

namespace quarn::shots {

namespace {

// Plain ints without locking: checks must run on one thread.
int passed = 0;
int failed = 0;

// Half-open pixel range: x1 and y1 are excluded.
struct Span {
    int x0, y0, x1, y1;
};

Span span_of(const quarn::testing::Image& img, const float rect[4]) {
    return {std::max(0, static_cast<int>(rect[0])), std::max(0, static_cast<int>(rect[1])),
            std::min(img.width, static_cast<int>(rect[2] + 0.999f)),
            std::min(img.height, static_cast<int>(rect[3] + 0.999f))};
}

}  // namespace

// A failure does not stop the run, so callers must still guard what they use next.
void check(bool ok, const std::string& what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

int finish(const std::filesystem::path& dir) {
    std::error_code ec;
    // The shots stay for inspection after a failure. The error_code overload keeps a failed
    // removal from throwing or changing the result.
    if (!failed) std::filesystem::remove_all(dir, ec);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}

// Fills `out` while reading, so a false result can leave it partly filled. Unknown keys are
// skipped, and absent ones keep their defaults.
bool read_map(const std::string& text, EntryMap& out) {
    korvane::json::Reader r(text);
    bool ok = r.read_map([&](std::string&& key) {
        if (key == "page") return r.read_string(out.page);
        if (key == "theme") return r.read_string(out.theme);
        if (key == "lang") return r.read_string(out.lang);
        if (key == "width") return r.read_u64(out.width);
        if (key == "height") return r.read_u64(out.height);
        if (key == "entries")
            return r.read_list([&] {
                MapEntry e;
                bool ok = r.read_map([&](std::string&& k) {
                    if (k == "name") return r.read_string(e.name);
                    if (k == "kind") return r.read_string(e.kind);
                    if (k == "text") return r.read_string(e.text);
                    if (k == "rect") {
                        int i = 0;
                        // A fifth number returns false instead of writing past the array.
                        return r.read_list([&] { return i < 4 ? r.read_f32(e.rect[i++]) : false; });
                    }
                    return r.skip_value();
                });
                out.entries.push_back(std::move(e));
                return ok;
            });
        return r.skip_value();
    });
    return ok && r.finish();
}

// The first of duplicate names wins; the pointer refers into map.entries.
const MapEntry* find_entry(const EntryMap& map, std::string_view name) {
    for (const MapEntry& e : map.entries)
        if (e.name == name) return &e;
    return nullptr;
}

// Depends on the wording of the gallery's error output: both fragments must appear.
bool no_display(const korvane::testing::ToolResult& run) {
    return run.status != 0 && run.error_output.find("could not") != std::string::npos &&
           run.error_output.find("display") != std::string::npos;
}

uint32_t colour_at(const quarn::testing::Image& img, int x, int y) {
    const uint8_t* p = img.pixel(x, y);
    return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
}

std::optional<uint32_t> dominant_colour(const quarn::testing::Image& img, const float rect[4]) {
    const Span s = span_of(img, rect);
    std::map<uint32_t, int> counts;
    for (int y = s.y0; y < s.y1; ++y)
        for (int x = s.x0; x < s.x1; ++x)
            ++counts[colour_at(img, x, y)];
    if (counts.empty()) return std::nullopt;
    uint32_t dominant = 0;
    int best = -1;
    // The map runs in ascending colour order and the comparison is strict, so a tie goes to the
    // smaller value.
    for (auto [c, n] : counts)
        if (n > best) best = n, dominant = c;
    return dominant;
}

// Counts a pixel once however many channels differ; at the default of 40 a difference of 41 counts
// and 40 does not.
int ink(const quarn::testing::Image& img, const float rect[4], int contrast) {
    const std::optional<uint32_t> found = dominant_colour(img, rect);
    if (!found) return 0;
    const int d[3] = {static_cast<int>(*found & 0xFF), static_cast<int>((*found >> 8) & 0xFF),
                      static_cast<int>((*found >> 16) & 0xFF)};
    const Span s = span_of(img, rect);
    int count = 0;
    for (int y = s.y0; y < s.y1; ++y)
        for (int x = s.x0; x < s.x1; ++x) {
            const uint8_t* p = img.pixel(x, y);
            if (std::abs(p[0] - d[0]) > contrast || std::abs(p[1] - d[1]) > contrast ||
                std::abs(p[2] - d[2]) > contrast)
                ++count;
        }
    return count;
}

// For example, a pixel F8 F9 FC on 0E 0F 14 gives 234 + 234 + 232 = 700.
int contrast(const quarn::testing::Image& img, const float rect[4]) {
    const std::optional<uint32_t> found = dominant_colour(img, rect);
    if (!found) return 0;
    const int d[3] = {static_cast<int>(*found & 0xFF), static_cast<int>((*found >> 8) & 0xFF),
                      static_cast<int>((*found >> 16) & 0xFF)};
    const Span s = span_of(img, rect);
    int best = 0;
    for (int y = s.y0; y < s.y1; ++y)
        for (int x = s.x0; x < s.x1; ++x) {
            const uint8_t* p = img.pixel(x, y);
            best = std::max(best,
                            std::abs(p[0] - d[0]) + std::abs(p[1] - d[1]) + std::abs(p[2] - d[2]));
        }
    return best;
}

// Samples one pixel without clamping, so the page rect must lie inside the image: a page ending at
// 800, 600 is read at 796, 596.
bool shows_background(const quarn::testing::Image& img, const MapEntry& page,
                      const uint8_t background[3]) {
    const uint8_t* p =
        img.pixel(static_cast<int>(page.rect[2]) - 4, static_cast<int>(page.rect[3]) - 4);
    return p[0] == background[0] && p[1] == background[1] && p[2] == background[2];
}

// Driven by `en`: an entry missing from `zh` fails, one found only in `zh` goes unnoticed, and an
// empty `en` makes no checks and returns 0.
int check_translated(const EntryMap& en, const EntryMap& zh, const std::string& label) {
    int texts = 0;
    for (const MapEntry& e : en.entries) {
        if (e.kind != "text") continue;
        ++texts;
        const MapEntry* other = find_entry(zh, e.name);
        check(other && other->text != e.text && !other->text.empty(),
              label + ": " + e.name + " differs in zh-CN");
    }
    return texts;
}

}  // namespace quarn::shots
