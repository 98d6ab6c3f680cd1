// Fuzzes the reader through a field list: one record of every kind of field,
// nested to any depth. Whatever reads must write and read back to the same
// record in both layouts (a float too large for its width being the one loss:
// it comes back as null).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "json/fields.hpp"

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

void write_item(Writer& w, const Item& item);
bool read_item(Reader& r, Item& item);

// clang-format off
constexpr auto kItemForm = form<Item>(
    "struct Item",
    text("text", &Item::text),
    u16("small", &Item::small),
    enumeration("kind", &Item::kind, kKinds),
    enumeration("maybeKind", &Item::maybe_kind, kKinds),
    i32("status", &Item::status),
    usize("size", &Item::size).defaulted(),
    f32("ratio", &Item::ratio, 0.75f).defaulted(),
    f64("rate", &Item::rate, 0.0).defaulted(),
    boolean("flag", &Item::flag).defaulted(),
    text_map("labels", &Item::labels).defaulted(),
    count_map("counts", &Item::counts).defaulted(),
    list("children", &Item::children, write_item, read_item).defaulted());
// clang-format on

void write_item(Writer& w, const Item& item) {
    write_form<kItemForm>(w, item);
}

bool read_item(Reader& r, Item& item) {
    return read_form<kItemForm>(r, item);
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
