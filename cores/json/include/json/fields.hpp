// Field lists: the one declaration of a JSON record form, from which its key
// table, its writer and its readers follow.
//
// A form is a constexpr list of fields in key order, at namespace scope. Each
// field names its key, where its value lives and its codec (the function that
// makes the field names the codec):
//
//   constexpr auto kSetupForm = json::form<UsbSetupPacket>(
//       "struct UsbSetupPacket",
//       json::u8("bmRequestType", &UsbSetupPacket::bm_request_type),
//       ...);
//   json::write_form<kSetupForm>(writer, setup);
//   json::read_form<kSetupForm>(reader, setup);
//
// A value lives in a data member (read and written) or is given by a function
// of the record, a member function or a callable taking the record (written
// only). A value of type std::optional<V> is written as V or null and read
// from V or null. Codecs: text, u8, u16, u32, u64, usize, i32, f32, f64,
// boolean, enumeration, record, list, text_map, count_map.
//
// Invariants: (1) table() holds the keys in list order: a field is Optional
// when its value is an std::optional, Defaulted when declared .defaulted(),
// Required otherwise; (2) write_form writes every key in list order, an absent
// value as null, through the Writer's own calls (the bytes are the Writer's);
// (3) read_form is Reader::read_record over table(): the keyed and positional
// forms, unknown keys and every error text and position are the reader's;
// (4) a form with a value that a function gives is written only: read_form
// does not take it; (5) read_compact reads only the compact text that
// write_form makes with plain texts and integers, and declines anything else,
// so that the caller reads that text again with read_form; (6) a form has 1
// to 64 fields, each written and read by code made for it alone, with its
// key, place and codec as constants.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/json.hpp"

namespace korvane::json {

namespace detail {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
inline constexpr bool kIsOptional = IsOptional<std::remove_cvref_t<T>>::value;

// ---- the compact text ------------------------------------------------------------

// A compact text as the form writers make it, read without the general reader:
// texts of printable ASCII without escapes, integers without a sign (an i32
// excepted), fraction or exponent. Every step returns false at anything else.
class CompactText {
  public:
    explicit CompactText(std::string_view text)
        : pos_(text.data()), end_(text.data() + text.size()) {}

    bool at_end() const { return pos_ == end_; }
    bool at_null() const { return pos_ != end_ && *pos_ == 'n'; }

    bool literal(std::string_view expected) {
        if (static_cast<std::size_t>(end_ - pos_) < expected.size() ||
            std::memcmp(pos_, expected.data(), expected.size()) != 0) {
            return false;
        }
        pos_ += expected.size();
        return true;
    }
    bool null() { return literal("null"); }

    // A quoted text of printable ASCII, viewed where it lies.
    bool plain_text(std::string_view& out) {
        if (pos_ == end_ || *pos_ != '"') return false;
        const char* const start = ++pos_;
        while (pos_ != end_ && kPlain[static_cast<unsigned char>(*pos_)])
            ++pos_;
        if (pos_ == end_ || *pos_ != '"') return false;
        out = std::string_view(start, static_cast<std::size_t>(pos_ - start));
        ++pos_;
        return true;
    }
    bool text(std::string& out) {
        std::string_view view;
        if (!plain_text(view)) return false;
        out.assign(view);
        return true;
    }
    template <typename E>
    bool enumeration(Spellings names, E& out) {
        std::string_view view;
        if (!plain_text(view)) return false;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == view) {
                out = static_cast<E>(i);
                return true;
            }
        }
        return false;
    }

    // The digits of an unsigned integer that fits 64 bits and goes on with no
    // fraction or exponent: "0" alone, or up to 19 digits without a leading zero.
    bool digits(std::uint64_t& out) {
        if (pos_ == end_ || *pos_ < '0' || *pos_ > '9') return false;
        std::uint64_t value = 0;
        if (*pos_ == '0') {
            ++pos_;
        } else {
            int count = 0;
            for (; pos_ != end_ && *pos_ >= '0' && *pos_ <= '9'; ++pos_) {
                if (++count > 19) return false;
                value = value * 10 + static_cast<std::uint64_t>(*pos_ - '0');
            }
        }
        out = value;
        return pos_ == end_ ||
               (*pos_ != '.' && *pos_ != 'e' && *pos_ != 'E' && (*pos_ < '0' || *pos_ > '9'));
    }
    template <typename T>
    bool unsigned_value(T& out) {
        std::uint64_t value = 0;
        if (!digits(value) || value > std::numeric_limits<T>::max()) return false;
        out = static_cast<T>(value);
        return true;
    }
    bool i32(std::int32_t& out) {
        const bool negative = pos_ != end_ && *pos_ == '-';
        if (negative) ++pos_;
        std::uint64_t value = 0;
        if (!digits(value)) return false;
        // "-0" is a float to the general reader.
        if (negative && (value == 0 || value > std::uint64_t{1} << 31)) return false;
        if (!negative && value > static_cast<std::uint64_t>(INT32_MAX)) return false;
        out = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(value))
                       : static_cast<std::int32_t>(value);
        return true;
    }

  private:
    static constexpr std::array<bool, 256> kPlain = [] {
        std::array<bool, 256> table{};
        for (int c = 0x20; c < 0x80; ++c)
            table[c] = c != '"' && c != '\\';
        return table;
    }();

    const char* pos_;
    const char* end_;
};

// ---- codecs: how one value is written and read -------------------------------------

struct TextCodec {
    static void write(Writer& w, std::string_view value) { w.string(value); }
    static bool read(Reader& r, std::string& value) { return r.read_string(value); }
    static bool read_compact(CompactText& c, std::string& value) { return c.text(value); }
};

template <typename I, bool (Reader::*kRead)(I&)>
struct UnsignedCodec {
    template <std::unsigned_integral V>
    static void write(Writer& w, V value) {
        w.u64(value);
    }
    static bool read(Reader& r, I& value) { return (r.*kRead)(value); }
    static bool read_compact(CompactText& c, I& value) { return c.unsigned_value(value); }
};

struct I32Codec {
    static void write(Writer& w, std::int32_t value) { w.i64(value); }
    static bool read(Reader& r, std::int32_t& value) { return r.read_i32(value); }
    static bool read_compact(CompactText& c, std::int32_t& value) { return c.i32(value); }
};

// A float; with kNullable a null (which the writer makes of NaN and infinity)
// reads as `if_null`.
template <typename V, bool kNullable>
struct FloatCodec {
    V if_null{};
    void write(Writer& w, V value) const {
        if constexpr (std::is_same_v<V, float>) {
            w.f32(value);
        } else {
            w.f64(value);
        }
    }
    bool read(Reader& r, V& value) const {
        if constexpr (std::is_same_v<V, float>) {
            return kNullable ? r.read_f32_or_null(value, if_null) : r.read_f32(value);
        } else {
            return kNullable ? r.read_f64_or_null(value, if_null) : r.read_f64(value);
        }
    }
};

struct BoolCodec {
    static void write(Writer& w, bool value) { w.boolean(value); }
    static bool read(Reader& r, bool& value) { return r.read_bool(value); }
};

// The spellings of the values in order; a value past them is written as
// names[past_end] when that is given, else it asserts (Writer::enumeration).
inline constexpr std::size_t kNoSpelling = static_cast<std::size_t>(-1);
struct EnumerationCodec {
    Spellings names;
    std::size_t past_end;  // kNoSpelling when not given
    template <typename E>
    void write(Writer& w, E value) const {
        const auto index = static_cast<std::size_t>(value);
        if (past_end < names.size()) {
            w.string(names[index < names.size() ? index : past_end]);
        } else {
            w.enumeration(value, names);
        }
    }
    template <typename E>
    bool read(Reader& r, E& value) const {
        return r.read_enum(names, value);
    }
    template <typename E>
    bool read_compact(CompactText& c, E& value) const {
        return c.enumeration(names, value);
    }
};

// A record of another form (whose compact text is read too).
template <typename FormT>
struct FormCodec {
    const FormT* form;
};

// A record written and read by functions of its own (a form of another file,
// or the record's own form when it nests itself). Without `read` it is
// written only.
template <typename R, typename ReadFn>
struct FunctionsCodec {
    void (*write_fn)(Writer&, const R&);
    ReadFn read_fn;
    void write(Writer& w, const R& value) const { write_fn(w, value); }
    bool read(Reader& r, R& value) const requires(!std::is_same_v<ReadFn, std::nullptr_t>) {
        return read_fn(r, value);
    }
};

// An array of values of the item codec; read into a vector, appended.
template <typename Item>
struct ListCodec {
    Item item;
};

struct TextMapCodec {
    static void write(Writer& w, const std::map<std::string, std::string>& map) { w.text_map(map); }
    static bool read(Reader& r, std::map<std::string, std::string>& map) {
        return r.read_text_map(map);
    }
};

struct CountMapCodec {
    static void write(Writer& w, const std::map<std::string, std::uint64_t>& map) {
        w.count_map(map);
    }
    static bool read(Reader& r, std::map<std::string, std::uint64_t>& map) {
        return r.read_count_map(map);
    }
};

}  // namespace detail

// ---- fields and forms --------------------------------------------------------------

// One field of a form: its key, where its value lives (`Access`: a data member
// pointer, or a function of the record) and its codec.
template <typename Access, typename Codec>
class FormField {
  public:
    // Whether the value can be read: it lives in a data member.
    static constexpr bool kReadable = std::is_member_object_pointer_v<Access>;

    constexpr FormField(std::string_view key, Access access, Codec codec)
        : key_(key), access_(access), codec_(codec) {}

    // The same field, taking the record's default when its key is absent (or
    // the positional form ends before it).
    constexpr FormField defaulted() const {
        FormField out = *this;
        out.defaulted_ = true;
        return out;
    }

    constexpr std::string_view key() const { return key_; }
    constexpr const Access& access() const { return access_; }
    constexpr const Codec& codec() const { return codec_; }

    template <typename T>
    constexpr Presence presence() const {
        using Value = std::invoke_result_t<const Access&, const T&>;
        return defaulted_                   ? Presence::Defaulted
               : detail::kIsOptional<Value> ? Presence::Optional
                                            : Presence::Required;
    }

  private:
    std::string_view key_;
    Access access_;
    Codec codec_;
    bool defaulted_ = false;
};

// The fields of one record of type T in key order, with the record's
// description ("struct UsbTransfer") for the reader's errors. Declared
// constexpr at namespace scope; write_form, read_form and read_compact take
// it as their template argument, so that each field's key, place and codec
// are constants of the code made for it.
template <typename T, typename... F>
class Form {
  public:
    using Record = T;
    static constexpr std::size_t kSize = sizeof...(F);
    static constexpr bool kReadable = (F::kReadable && ...);
    static_assert(kSize >= 1 && kSize <= 64, "a form has 1 to 64 fields");

    constexpr Form(std::string_view name, F... fields)
        : name_(name),
          fields_(fields...),
          keys_{Field{fields.key(), fields.template presence<T>()}...} {}

    // The key table of the record (Reader::read_record, match_key).
    constexpr RecordTable table() const { return {name_, keys_}; }
    constexpr const std::tuple<F...>& fields() const { return fields_; }

  private:
    std::string_view name_;
    std::tuple<F...> fields_;
    std::array<Field, sizeof...(F)> keys_;
};

template <typename T, typename... F>
constexpr Form<T, F...> form(std::string_view name, F... fields) {
    return Form<T, F...>(name, fields...);
}

// ---- the field makers: one per codec -------------------------------------------------

template <typename A>
constexpr auto text(std::string_view key, A access) {
    return FormField(key, access, detail::TextCodec{});
}
template <typename A>
constexpr auto u8(std::string_view key, A access) {
    return FormField(key, access, detail::UnsignedCodec<std::uint8_t, &Reader::read_u8>{});
}
template <typename A>
constexpr auto u16(std::string_view key, A access) {
    return FormField(key, access, detail::UnsignedCodec<std::uint16_t, &Reader::read_u16>{});
}
template <typename A>
constexpr auto u32(std::string_view key, A access) {
    return FormField(key, access, detail::UnsignedCodec<std::uint32_t, &Reader::read_u32>{});
}
template <typename A>
constexpr auto u64(std::string_view key, A access) {
    return FormField(key, access, detail::UnsignedCodec<std::uint64_t, &Reader::read_u64>{});
}
// An unsigned 64-bit size ("usize" in the reader's errors).
template <typename A>
constexpr auto usize(std::string_view key, A access) {
    return FormField(key, access, detail::UnsignedCodec<std::uint64_t, &Reader::read_usize>{});
}
template <typename A>
constexpr auto i32(std::string_view key, A access) {
    return FormField(key, access, detail::I32Codec{});
}
template <typename A>
constexpr auto f32(std::string_view key, A access) {
    return FormField(key, access, detail::FloatCodec<float, false>{});
}
// A null reads as `if_null`.
template <typename A>
constexpr auto f32(std::string_view key, A access, float if_null) {
    return FormField(key, access, detail::FloatCodec<float, true>{if_null});
}
template <typename A>
constexpr auto f64(std::string_view key, A access) {
    return FormField(key, access, detail::FloatCodec<double, false>{});
}
// A null reads as `if_null`.
template <typename A>
constexpr auto f64(std::string_view key, A access, double if_null) {
    return FormField(key, access, detail::FloatCodec<double, true>{if_null});
}
template <typename A>
constexpr auto boolean(std::string_view key, A access) {
    return FormField(key, access, detail::BoolCodec{});
}
// "name" or {"name": null}, by the spellings of the values in order.
template <typename A>
constexpr auto enumeration(std::string_view key, A access, Spellings names) {
    return FormField(key, access, detail::EnumerationCodec{names, detail::kNoSpelling});
}
// As above; a value past the spellings is written as the spelling of `past_end`.
template <typename A, typename E>
requires std::is_enum_v<E>
constexpr auto enumeration(std::string_view key, A access, Spellings names, E past_end) {
    return FormField(key, access,
                     detail::EnumerationCodec{names, static_cast<std::size_t>(past_end)});
}
// A record of another form.
template <typename A, typename R, typename... F>
constexpr auto record(std::string_view key, A access, const Form<R, F...>& form) {
    return FormField(key, access, detail::FormCodec<Form<R, F...>>{&form});
}
// A record written (and read) by functions of its own.
template <typename A, typename R>
constexpr auto record(std::string_view key, A access, void (*write)(Writer&, const R&)) {
    return FormField(key, access, detail::FunctionsCodec<R, std::nullptr_t>{write, nullptr});
}
template <typename A, typename R>
constexpr auto record(std::string_view key, A access, void (*write)(Writer&, const R&),
                      bool (*read)(Reader&, R&)) {
    return FormField(key, access, detail::FunctionsCodec<R, bool (*)(Reader&, R&)>{write, read});
}
// An array of records ([] when there is none), read into a vector.
template <typename A, typename R, typename... F>
constexpr auto list(std::string_view key, A access, const Form<R, F...>& form) {
    using Item = detail::FormCodec<Form<R, F...>>;
    return FormField(key, access, detail::ListCodec<Item>{Item{&form}});
}
template <typename A, typename R>
constexpr auto list(std::string_view key, A access, void (*write)(Writer&, const R&)) {
    using Item = detail::FunctionsCodec<R, std::nullptr_t>;
    return FormField(key, access, detail::ListCodec<Item>{Item{write, nullptr}});
}
template <typename A, typename R>
constexpr auto list(std::string_view key, A access, void (*write)(Writer&, const R&),
                    bool (*read)(Reader&, R&)) {
    using Item = detail::FunctionsCodec<R, bool (*)(Reader&, R&)>;
    return FormField(key, access, detail::ListCodec<Item>{Item{write, read}});
}
// Objects of texts and of u64 counts, members in ascending byte order.
template <typename A>
constexpr auto text_map(std::string_view key, A access) {
    return FormField(key, access, detail::TextMapCodec{});
}
template <typename A>
constexpr auto count_map(std::string_view key, A access) {
    return FormField(key, access, detail::CountMapCodec{});
}

// ---- what follows from a form ----------------------------------------------------------

namespace detail {

// Field I of the form and its codec, or with kItem the codec of its items.
// The code below takes the form and an index, not a field, as its template
// arguments: g++ 12 gives fields of one tuple, as arguments, the same symbol.
template <const auto& kForm, std::size_t I>
constexpr const auto& field_of() {
    return std::get<I>(kForm.fields());
}
template <const auto& kForm, std::size_t I, bool kItem>
constexpr const auto& codec_of() {
    if constexpr (kItem) {
        return field_of<kForm, I>().codec().item;
    } else {
        return field_of<kForm, I>().codec();
    }
}

template <const auto& kForm>
inline constexpr bool kReadableForm = std::remove_cvref_t<decltype(kForm)>::kReadable;

template <typename C>
concept NestsForm = requires(const C& codec) {
    codec.form;
};
template <typename C>
concept NestsItems = requires(const C& codec) {
    codec.item;
};

template <const auto& kForm, typename T>
void write_record(Writer& w, const T& record);
template <const auto& kForm, typename T>
bool read_record(Reader& r, T& out);

template <const auto& kForm, std::size_t I, bool kItem, typename V>
void write_value(Writer& w, const V& value) {
    static constexpr const auto& kCodec = codec_of<kForm, I, kItem>();
    using C = std::remove_cvref_t<decltype(kCodec)>;
    if constexpr (kIsOptional<V>) {
        if (value) {
            write_value<kForm, I, kItem>(w, *value);
        } else {
            w.null();
        }
    } else if constexpr (NestsForm<C>) {
        write_record<*kCodec.form>(w, value);
    } else if constexpr (NestsItems<C>) {
        w.begin_array();
        for (const auto& item : value)
            write_value<kForm, I, true>(w, item);
        w.end_array();
    } else {
        kCodec.write(w, value);
    }
}

template <const auto& kForm, std::size_t I, bool kItem, typename V>
bool read_value(Reader& r, V& value) {
    static constexpr const auto& kCodec = codec_of<kForm, I, kItem>();
    using C = std::remove_cvref_t<decltype(kCodec)>;
    if constexpr (kIsOptional<V>) {
        using Present = typename V::value_type;
        return r.read_optional(
            value, [&](Present& present) { return read_value<kForm, I, kItem>(r, present); });
    } else if constexpr (NestsForm<C>) {
        return read_record<*kCodec.form>(r, value);
    } else if constexpr (NestsItems<C>) {
        return r.read_list([&] { return read_value<kForm, I, true>(r, value.emplace_back()); });
    } else {
        return kCodec.read(r, value);
    }
}

template <const auto& kForm, std::size_t I, typename T>
void write_field(Writer& w, const T& record) {
    static constexpr const auto& kField = field_of<kForm, I>();
    w.key(kField.key());
    write_value<kForm, I, false>(w, std::invoke(kField.access(), record));
}

template <const auto& kForm, std::size_t I, typename T>
bool read_field(Reader& r, T& record) {
    static constexpr const auto& kField = field_of<kForm, I>();
    return read_value<kForm, I, false>(r, record.*kField.access());
}

template <const auto& kForm, typename T, std::size_t... I>
void write_fields(Writer& w, const T& record, std::index_sequence<I...>) {
    (write_field<kForm, I>(w, record), ...);
}

// Field `index` of the form: a chain of comparisons, which the compiler makes
// a jump table.
template <const auto& kForm, typename T, std::size_t... I>
bool read_field_at(Reader& r, T& record, std::size_t index, std::index_sequence<I...>) {
    bool ok = false;
    (void)((index == I && (ok = read_field<kForm, I>(r, record), true)) || ...);
    return ok;
}

template <const auto& kForm, typename T>
void write_record(Writer& w, const T& record) {
    using FormT = std::remove_cvref_t<decltype(kForm)>;
    static_assert(std::is_same_v<T, typename FormT::Record>);
    w.begin_object();
    write_fields<kForm>(w, record, std::make_index_sequence<FormT::kSize>{});
    w.end_object();
}

template <const auto& kForm, typename T>
bool read_record(Reader& r, T& out) {
    using FormT = std::remove_cvref_t<decltype(kForm)>;
    static_assert(std::is_same_v<T, typename FormT::Record>);
    static_assert(FormT::kReadable, "a form with a value that a function gives is written only");
    static constexpr RecordTable kTable = kForm.table();
    return r.read_record(kTable, [&](std::size_t index) {
        return read_field_at<kForm>(r, out, index, std::make_index_sequence<FormT::kSize>{});
    });
}

// ---- the compact reader

// The bytes before a value in the compact text: `{"key":` for the first
// field, `,"key":` for the others.
template <std::size_t N>
constexpr std::array<char, N> compact_key(std::string_view key, bool first) {
    std::array<char, N> out{};
    out[0] = first ? '{' : ',';
    out[1] = '"';
    for (std::size_t i = 0; i < key.size(); ++i)
        out[2 + i] = key[i];
    out[N - 2] = '"';
    out[N - 1] = ':';
    return out;
}

// A key that the writer writes as it is: printable ASCII without '"' or '\\'.
constexpr bool plain_key(std::string_view key) {
    for (const char c : key) {
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
    }
    return true;
}

template <const auto& kForm, typename T>
bool read_compact_record(CompactText& c, T& out);

template <typename C, typename V>
concept CompactValue = requires(const C& codec, CompactText& c, V& value) {
    codec.read_compact(c, value);
};

template <const auto& kForm, std::size_t I, typename V>
bool read_compact_value(CompactText& c, V& value) {
    static constexpr const auto& kCodec = codec_of<kForm, I, false>();
    using C = std::remove_cvref_t<decltype(kCodec)>;
    if constexpr (kIsOptional<V>) {
        if (c.at_null()) return c.null();
        return read_compact_value<kForm, I>(c, value.emplace());
    } else if constexpr (NestsForm<C>) {
        return read_compact_record<*kCodec.form>(c, value);
    } else {
        static_assert(CompactValue<C, V>,
                      "the compact reader takes texts, integers, enumerations and records");
        return kCodec.read_compact(c, value);
    }
}

template <const auto& kForm, std::size_t I, typename T>
bool read_compact_field(CompactText& c, T& record) {
    static constexpr const auto& kField = field_of<kForm, I>();
    static_assert(plain_key(kField.key()), "a key of a compact form is plain ASCII");
    static constexpr auto kKey = compact_key<kField.key().size() + 4>(kField.key(), I == 0);
    return c.literal(std::string_view(kKey.data(), kKey.size())) &&
           read_compact_value<kForm, I>(c, record.*kField.access());
}

template <const auto& kForm, typename T, std::size_t... I>
bool read_compact_fields(CompactText& c, T& record, std::index_sequence<I...>) {
    return (read_compact_field<kForm, I>(c, record) && ...);
}

template <const auto& kForm, typename T>
bool read_compact_record(CompactText& c, T& out) {
    using FormT = std::remove_cvref_t<decltype(kForm)>;
    return read_compact_fields<kForm>(c, out, std::make_index_sequence<FormT::kSize>{}) &&
           c.literal("}");
}

}  // namespace detail

// One record object at the writer's position, either layout: every key in
// list order, an absent value as null.
template <const auto& kForm, typename T>
void write_form(Writer& w, const T& record) {
    detail::write_record<kForm>(w, record);
}

// One record at the reader's position, an object read key by key against
// kForm.table() or an array of the values in key order, into `out` (whose
// fields keep their values where the text leaves them out). Errors as
// Reader::read_record. Only a form whose values all live in members is read.
template <const auto& kForm, typename T>
[[nodiscard]] bool read_form(Reader& r, T& out) requires(detail::kReadableForm<kForm>) {
    return detail::read_record<kForm>(r, out);
}

// Reads the whole of `text` into `out` when it is the compact text that
// write_form makes with texts of printable ASCII without escapes, integers
// without sign (an i32 excepted), fraction or exponent, and nothing after the
// closing brace. Anything else returns false with `out` partly filled: the
// caller resets it and reads the text with read_form, which gives every other
// text what it always gave, the same record or the same error.
template <const auto& kForm, typename T>
[[nodiscard]] bool read_compact(std::string_view text, T& out) {
    detail::CompactText c(text);
    return detail::read_compact_record<kForm>(c, out) && c.at_end();
}

}  // namespace korvane::json
