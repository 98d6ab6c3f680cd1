// The JSON text core: one streaming writer (compact or indented) and one pull
// reader that reads straight into typed records, with the exact error texts and
// positions that stored files and their users rely on.
//
// Invariants: (1) the writer never fails and always produces valid UTF-8 JSON
// (a NaN or infinite float is written as null, bytes that are not UTF-8 as
// U+FFFD); (2) a reader stops at the first error and keeps it: a call that
// returns false must make its caller return false too; (3) nested
// values that are read cost one level of a budget of 128 (the 128th level
// fails), skipped values cost nothing and are scanned without recursion;
// (4) a text read without escapes is copied once, from the input into its field.
// Any thread may use its own Writer or Reader; neither is shared.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/result.hpp"

namespace korvane::json {

// ---- errors -------------------------------------------------------------------

// The error of every reader: a message and where reading stopped.
struct JsonError {
    std::string message;
    std::size_t line = 1;    // counted from 1
    std::size_t column = 0;  // bytes into the line, the first byte is column 1
    friend bool operator==(const JsonError&, const JsonError&) = default;
};

// "{message} at line {line} column {column}".
std::string format_json_error(const JsonError& error);

// ---- numbers and texts --------------------------------------------------------

// The float notations of the writer: shortest digits that read back as the same
// value at the float's own width, plain notation for decimal exponents -5..15
// (f64) or -6..12 (f32) with at least one digit on each side of the point,
// exponent notation ("1e+16", "1.5e-7") otherwise; "null" for NaN and infinity.
std::string format_json_f64(double value);
std::string format_json_f32(float value);

// Appends the text as a quoted JSON string: '"' '\\' and control characters
// escaped, everything else as UTF-8; bytes that are not UTF-8 become U+FFFD.
void append_json_string(std::string& out, std::string_view text);

// ---- writer -------------------------------------------------------------------

enum class Style : std::uint8_t {
    Compact,   // no blank or line break outside strings
    Indented,  // two blanks per level, ": " after keys, no final line break
};

// The spellings of an enumeration in the order of its in-memory values.
using Spellings = std::span<const std::string_view>;

// Writes one JSON text into its own growable buffer, in one pass.
//
// Inside an object call key() before each member's value; inside an array call
// a value function for each element. key() returns the writer so that a member
// reads as w.key("id").string(id). Misuse (a value in an object without a key,
// a close without an open) is a programming error and asserts.
class Writer {
  public:
    // `depth` is the nesting level at which the first value is written: a value
    // opened at depth d puts its members at d + 1 and closes at d.
    explicit Writer(Style style = Style::Compact, std::size_t depth = 0);

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    Writer& key(std::string_view key);

    void null();
    void boolean(bool value);
    void u64(std::uint64_t value);
    void i64(std::int64_t value);
    void f32(float value);   // null when not finite
    void f64(double value);  // null when not finite
    void string(std::string_view value);
    // names[index of value]; the value must lie inside the table (a value past
    // it asserts, and without assertions writes the table's last spelling).
    template <typename E>
    requires std::is_enum_v<E>
    void enumeration(E value, Spellings names) { string(names[enum_index(value, names)]); }

    // Optional values: null when absent.
    template <typename T>
    requires std::is_unsigned_v<T>
    void u64(const std::optional<T>& value) { value ? u64(*value) : null(); }
    template <typename T>
    requires std::is_signed_v<T>
    void i64(const std::optional<T>& value) { value ? i64(*value) : null(); }
    template <typename S>
    requires std::is_same_v<S, std::string>
    void string(const std::optional<S>& value) { value ? string(*value) : null(); }
    template <typename E>
    void enumeration(const std::optional<E>& value, Spellings names) {
        value ? enumeration(*value, names) : null();
    }

    // Maps as objects, members in the map's (ascending byte) order.
    void text_map(const std::map<std::string, std::string>& map);
    void count_map(const std::map<std::string, std::uint64_t>& map);

    // A text given away in pieces: each time the buffer holds `threshold` bytes
    // or more at the end of a string or of an object or array, all of it goes
    // to `spill` and the buffer is emptied; spill_rest() hands on what is left.
    // The pieces in order are the text. Without a spill the whole text stays.
    using Spill = std::function<void(std::string_view)>;
    void spill_into(std::size_t threshold, Spill spill);
    void spill_rest();

    const std::string& text() const { return out_; }
    std::string take() && { return std::move(out_); }
    // Empties the buffer (keeping its capacity) for the next text at `depth`.
    void reset(std::size_t depth = 0);
    // Room for a text of about `bytes` bytes, so that a large one is not copied as
    // it grows; a large buffer is backed by huge pages.
    void reserve(std::size_t bytes);

  private:
    template <typename E>
    requires std::is_enum_v<E>
    static std::size_t enum_index(E value, Spellings names);
    void before_value();
    void separator();
    void open(char bracket, std::uint8_t kind);
    void close(char bracket, std::uint8_t kind);
    void spill_when_full() {
        if (out_.size() >= spill_threshold_) spill_rest();
    }

    std::string out_;
    Spill spill_;
    std::size_t spill_threshold_ = static_cast<std::size_t>(-1);
    std::string stack_;  // kind and first-member flag of each enclosing container
    Style style_;
    std::size_t depth_;
    std::uint8_t kind_ = 0;  // innermost container: 0 none, 1 object, 2 array
    bool first_ = true;      // the innermost container has no member yet
    bool after_key_ = false;
};

// ---- reader: record tables ----------------------------------------------------

// What a record field gives when its key is absent.
enum class Presence : std::uint8_t {
    Required,   // "missing field `{}`"; in an array every element up to it must be present
    Optional,   // none when the key is absent; in an array the element must be present
    Defaulted,  // the record's default when the key is absent or the array ends before it
};

struct Field {
    std::string_view key;
    Presence presence = Presence::Required;
};

// The key table of one record: its description ("struct UsbTransfer") and its
// fields in declaration order (the element order of the positional form). A
// record's field list (json/fields.hpp) makes its table.
struct RecordTable {
    std::string_view name;
    std::span<const Field> fields;  // at most 64
};

inline constexpr std::size_t kIgnoredKey = static_cast<std::size_t>(-1);

// The field a key names, compared byte for byte, or kIgnoredKey. `hint` is the
// field tried first (keys usually come in table order).
std::size_t match_key(const RecordTable& table, std::string_view key, std::size_t hint = 0);

inline constexpr int kNestingBudget = 128;

namespace detail {
// A borrowed callable, so that the reading loops stay out of the header.
template <typename Sig>
class FunctionRef;
template <typename R, typename... A>
class FunctionRef<R(A...)> {
  public:
    template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>)
        FunctionRef(F&& f)  // NOLINT: implicit on purpose
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* object, A... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<A>(args)...);
          }) {}
    R operator()(A... args) const { return call_(object_, std::forward<A>(args)...); }

  private:
    void* object_;
    R (*call_)(void*, A...);
};
}  // namespace detail

// ---- reader -------------------------------------------------------------------

// Pulls typed values out of one JSON text held in memory.
//
// Every read_* call skips white space (blank, tab, line feed, carriage return),
// reads one value and returns true, or records the error and returns false.
// Errors name what was found and what was expected, in the texts of the data
// model ("invalid type: null, expected a string", "missing field `id`", ...).
class Reader {
  public:
    explicit Reader(std::string_view text);

    // ---- document and error
    // Only white space may follow the value: else "trailing characters".
    bool finish();
    bool failed() const { return failed_; }
    // The recorded error with its line and column; only after a failure.
    JsonError error() const;

    // ---- single values ("expected" names in error texts in parentheses)
    bool read_bool(bool& out);            // "a boolean"
    bool read_u8(std::uint8_t& out);      // "u8"
    bool read_u16(std::uint16_t& out);    // "u16"
    bool read_u32(std::uint32_t& out);    // "u32"
    bool read_u64(std::uint64_t& out);    // "u64"
    bool read_usize(std::uint64_t& out);  // unsigned 64-bit, "usize"
    bool read_i32(std::int32_t& out);     // "i32"
    bool read_f64(double& out);           // any number, "f64"
    bool read_f32(float& out);            // nearest double narrowed, "f32"
    bool read_string(std::string& out);   // "a string"
    // Like read_f64/read_f32, but null (which the writer makes of NaN and
    // infinity) gives `if_null`.
    bool read_f64_or_null(double& out, double if_null);
    bool read_f32_or_null(float& out, float if_null);

    // ---- optional values: null gives none, anything else goes to read_value
    template <typename T, typename F>
    bool read_optional(std::optional<T>& out, F&& read_value);
    bool read_optional_u8(std::optional<std::uint8_t>& out);
    bool read_optional_u16(std::optional<std::uint16_t>& out);
    bool read_optional_i32(std::optional<std::int32_t>& out);
    bool read_optional_u64(std::optional<std::uint64_t>& out);
    bool read_optional_usize(std::optional<std::uint64_t>& out);
    bool read_optional_text(std::optional<std::string>& out);

    // ---- enumerations: "name" or {"name": null} (one nesting level)
    template <typename E>
    bool read_enum(Spellings names, E& out);
    template <typename E>
    bool read_optional_enum(Spellings names, std::optional<E>& out);
    bool read_enum_index(Spellings names, std::size_t& out);
    // The pieces of the two shapes. After the opening quote: the string matched
    // against the names ("unknown variant `{}`, expected {}").
    bool read_variant_text(Spellings names, std::size_t& out);
    // After the opening brace: the member key matched as above, then its colon.
    bool read_variant_key(Spellings names, std::size_t& out);
    // The member value of the object shape: only null ("unit").
    bool read_unit_null();

    // ---- records: an object read key by key against the table, or an array
    // holding the values in key order. read_field(i) reads the value of field i
    // into the caller's record; the caller fills defaults before the call.
    // Unknown keys are skipped with their values; "duplicate field `{}`",
    // "missing field `{}`", "invalid length {}, expected {} with {} elements".
    template <typename F>
    bool read_record(const RecordTable& table, F&& read_field) {
        return read_record_impl(table, detail::FunctionRef<bool(std::size_t)>(read_field));
    }

    // ---- containers
    // An array: read_element() once per element ("a sequence").
    template <typename F>
    bool read_list(F&& read_element) {
        return read_list_impl(detail::FunctionRef<bool()>(read_element));
    }
    // An object: read_value(key) once per member, keys decoded ("a map"). A
    // repeated key is handed over again.
    template <typename F>
    bool read_map(F&& read_value) {
        return read_map_impl(detail::FunctionRef<bool(std::string &&)>(read_value));
    }
    // Maps of texts and of u64 counts; a later member replaces an earlier one.
    bool read_text_map(std::map<std::string, std::string>& out);
    bool read_count_map(std::map<std::string, std::uint64_t>& out);

    // ---- skipping: one well-formed value of any depth, without the budget;
    // `span`, when given, receives its text.
    bool skip_value(std::string_view* span = nullptr);

  private:
    struct Number;
    enum class Code : std::uint8_t;

    bool read_record_impl(const RecordTable& table, detail::FunctionRef<bool(std::size_t)> fn);
    bool read_keyed(const RecordTable& table, detail::FunctionRef<bool(std::size_t)> fn);
    bool read_positional(const RecordTable& table, detail::FunctionRef<bool(std::size_t)> fn);
    bool read_list_impl(detail::FunctionRef<bool()> fn);
    bool read_map_impl(detail::FunctionRef<bool(std::string&&)> fn);
    bool read_number(Number& n, std::string_view expected);
    template <typename T>
    bool read_unsigned(T& out, std::string_view expected);
    bool read_float(double& out, std::string_view expected, const double* if_null);
    bool read_null_literal();

    int peek_ws() {
        while (pos_ != end_) {
            const char c = *pos_;
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
                return static_cast<unsigned char>(c);
            ++pos_;
        }
        return -1;
    }
    bool enter();
    bool open_container(char bracket, std::string_view expected);
    void leave() { ++budget_; }
    int next_item(bool& first, char close);
    int next_element(bool& first);
    int next_key(bool& first);
    bool object_colon();
    bool end_list();
    bool end_object();
    bool parse_ident(std::string_view rest);
    bool parse_number(Number& out, bool skipping);
    bool scan_string(std::string_view& out);
    bool skip_string();
    bool parse_escape();
    bool parse_unicode_escape();
    bool decode_hex(std::uint16_t& out);
    bool match_variant(Spellings names, std::string_view text, std::size_t& out);

    bool fail_peek(Code code);
    int fail_element(Code code);
    bool fail_here(Code code);
    bool fail_at(std::string message, std::size_t at);
    bool fail_data(std::string message);
    bool fail_invalid_type(std::string_view expected);
    bool fail_number(const Number& n, std::string_view expected);
    static std::string describe(const Number& n);
    void settle_unpositioned(char close);

    const char* begin_;
    const char* pos_;
    const char* end_;
    int budget_ = kNestingBudget;
    std::string scratch_;     // decoded texts with escapes, reused
    std::string skip_stack_;  // open brackets of a skipped value
    std::string error_message_;
    std::size_t error_at_ = 0;
    bool failed_ = false;
    bool positioned_ = false;
};

// Reads one whole text into `value`: the value by read_value(reader, value),
// then only white space. `value` is left as read_value left it on failure.
template <typename T, typename F>
Status<JsonError> read_document_into(std::string_view text, T& value, F&& read_value) {
    Reader reader(text);
    if (!read_value(reader, value) || !reader.finish()) return make_error(reader.error());
    return Unit{};
}

// Reads one whole text: the value by read_value(reader, value), then only white
// space. read_value starts from a value-initialised T.
template <typename T, typename F>
Result<T, JsonError> read_document(std::string_view text, F&& read_value) {
    T value{};
    if (auto read = read_document_into(text, value, read_value); !read)
        return make_error(std::move(read).error());
    return value;
}

// ---- template definitions -----------------------------------------------------

template <typename E>
requires std::is_enum_v<E> std::size_t Writer::enum_index(E value,
                                                          [[maybe_unused]] Spellings names) {
    const auto index = static_cast<std::size_t>(value);
    assert(index < names.size());
    return index < names.size() ? index : names.size() - 1;  // never read past the table
}

template <typename T, typename F>
bool Reader::read_optional(std::optional<T>& out, F&& read_value) {
    if (peek_ws() == 'n') {
        out.reset();
        return read_null_literal();
    }
    T value{};
    if (!read_value(value)) return false;
    out = std::move(value);
    return true;
}

template <typename E>
bool Reader::read_enum(Spellings names, E& out) {
    std::size_t index = 0;
    if (!read_enum_index(names, index)) return false;
    out = static_cast<E>(index);
    return true;
}

template <typename E>
bool Reader::read_optional_enum(Spellings names, std::optional<E>& out) {
    return read_optional(out, [&](E& value) { return read_enum(names, value); });
}

}  // namespace korvane::json
