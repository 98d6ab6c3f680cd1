// Fuzzes the reader: one record of every kind of field, nested to any depth.
// Whatever reads must write and read back to the same record in both layouts
// (a float too large for its width being the one loss: it comes back as null).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "json/json.hpp"

namespace {

using namespace korvane::json;

enum class Kind : std::uint8_t { A, B, C };
constexpr std::string_view kKinds[] = {"a", "b", "c"};

struct Item {
    std::string text;
    std::optional<std::uint16_t> small;
    Kind kind = Kind::A;
    std::optional<Kind> maybe_kind;
    std::optional<std::int32_t> status;
    std::uint64_t size = 0;
    float ratio = 0.75f;
    double rate = 0;
    bool flag = false;
    std::map<std::string, std::string> labels;
    std::map<std::string, std::uint64_t> counts;
    std::vector<Item> children;
    bool operator==(const Item&) const = default;
};

constexpr Field kFields[] = {
    {"text"},
    {"small", Presence::Optional},
    {"kind"},
    {"maybeKind", Presence::Optional},
    {"status", Presence::Optional},
    {"size", Presence::Defaulted},
    {"ratio", Presence::Defaulted},
    {"rate", Presence::Defaulted},
    {"flag", Presence::Defaulted},
    {"labels", Presence::Defaulted},
    {"counts", Presence::Defaulted},
    {"children", Presence::Defaulted},
};
constexpr RecordTable kTable{"struct Item", kFields};

bool read_item(Reader& r, Item& item) {
    return r.read_record(kTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_string(item.text);
            case 1:
                return r.read_optional_u16(item.small);
            case 2:
                return r.read_enum(kKinds, item.kind);
            case 3:
                return r.read_optional_enum(kKinds, item.maybe_kind);
            case 4:
                return r.read_optional_i32(item.status);
            case 5:
                return r.read_usize(item.size);
            case 6:
                return r.read_f32_or_null(item.ratio, 0.75f);
            case 7:
                return r.read_f64_or_null(item.rate, 0.0);
            case 8:
                return r.read_bool(item.flag);
            case 9:
                return r.read_text_map(item.labels);
            case 10:
                return r.read_count_map(item.counts);
            default:
                return r.read_list([&] { return read_item(r, item.children.emplace_back()); });
        }
    });
}

void write_item(Writer& w, const Item& item) {
    w.begin_object();
    w.key("text").string(item.text);
    w.key("small").u64(item.small);
    w.key("kind").enumeration(item.kind, kKinds);
    w.key("maybeKind").enumeration(item.maybe_kind, kKinds);
    w.key("status").i64(item.status);
    w.key("size").u64(item.size);
    w.key("ratio").f32(item.ratio);
    w.key("rate").f64(item.rate);
    w.key("flag").boolean(item.flag);
    w.key("labels").text_map(item.labels);
    w.key("counts").count_map(item.counts);
    w.key("children").begin_array();
    for (const Item& child : item.children)
        write_item(w, child);
    w.end_array();
    w.end_object();
}

// What a written record reads back as: a float that narrowed to infinity is
// written as null, which reads as the field's null value.
void settle_floats(Item& item) {
    if (!std::isfinite(item.ratio)) item.ratio = 0.75f;
    for (Item& child : item.children)
        settle_floats(child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    Reader skipper(text);
    if (skipper.skip_value()) (void)skipper.finish();
    if (skipper.failed()) (void)format_json_error(skipper.error());

    auto read = read_document<Item>(text, read_item);
    if (!read.ok()) {
        (void)format_json_error(read.error());
        return 0;
    }
    settle_floats(read.value());
    for (Style style : {Style::Compact, Style::Indented}) {
        Writer w(style);
        write_item(w, read.value());
        if (!korvane::utf8::is_valid(w.text())) std::abort();
        auto back = read_document<Item>(w.text(), read_item);
        if (!back.ok() || !(back.value() == read.value())) std::abort();
    }
    return 0;
}
