// The writer: texts, numbers and the two layouts.
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>

#include "base/huge_pages.hpp"
#include "base/utf8.hpp"
#include "json/json.hpp"
#include "text.hpp"

namespace korvane::json {

namespace {

// 0: copied as is; 1: escaped; 2: first byte of a multi-byte sequence (checked).
constexpr std::array<std::uint8_t, 256> kStringClass = [] {
    // Zero-initialising the table makes class 0 the default, so only the exceptions are set below.
    // DEL (0x7F) stays in class 0 and is copied as it is, since JSON demands escapes only below
    // 0x20 and for the quote and the backslash.
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = 1;
    table['"'] = 1;
    table['\\'] = 1;
    // Bytes that can never start a sequence, such as 0x80 or 0xFF, are class 2 as well; the decode
    // step in append_json_string() tells them from real lead bytes.
    for (int c = 0x80; c < 0x100; ++c)
        table[c] = 2;
    return table;
}();

constexpr char kHexDigits[] = "0123456789abcdef";

void append_escape(std::string& out, unsigned char c) {
    // Every byte that reaches here is '"', '\\' or a control character.
    const std::size_t at = detail::kEscapedBytes.find(static_cast<char>(c));
    if (at != std::string_view::npos) {
        const char pair[2] = {'\\', detail::kEscapeLetters[at]};
        out.append(pair, 2);
        return;
    }
    const char u[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0x0F]};
    out.append(u, sizeof u);
}

// Lays out the shortest round-trip digits of `value` in the plain notation when
// its decimal exponent lies in [lo, hi], in the exponent notation otherwise.
template <typename F>
void append_float(std::string& out, F value, int lo, int hi) {
    // JSON has no spelling for NaN or the infinities. Leaving here also guarantees that the
    // parsing below finds a digit and an 'e'.
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    // "[-]d[.ddd]e(+|-)xx": the shortest digits and the exponent of the first.
    char sci[48];
    // F is kept as float or double up to this call, because the shortest digits depend on the
    // width: 0.1f gives 1e-01 here, but widened to double it would give many more digits.
    const auto end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
    const char* p = sci;
    char text[64];
    char* o = text;
    if (*p == '-') *o++ = *p++;
    char digits[24];
    int count = 0;
    digits[count++] = *p++;
    if (*p == '.') {
        ++p;
        while (*p != 'e')
            digits[count++] = *p++;
    }
    ++p;  // 'e'
    const bool negative_exponent = *p++ == '-';
    int exponent = 0;
    while (p != end)
        exponent = exponent * 10 + (*p++ - '0');
    if (negative_exponent) exponent = -exponent;

    // For 12.5 the digits are "125" and the exponent is 1, so two digits go before the point. For
    // 0.00125 the exponent is -3: two zeros follow the point, then "125".
    if (exponent >= lo && exponent <= hi) {
        if (exponent >= 0) {
            const int whole = exponent + 1;
            for (int i = 0; i < whole; ++i)
                *o++ = i < count ? digits[i] : '0';
            *o++ = '.';
            // With no digits left for the fraction, a zero is written so that the text still reads
            // as a floating-point number: 6 becomes "6.0", and 100 becomes "100.0" after the loop
            // above has padded it.
            if (count <= whole) {
                *o++ = '0';
            } else {
                for (int i = whole; i < count; ++i)
                    *o++ = digits[i];
            }
        } else {
            *o++ = '0';
            *o++ = '.';
            for (int i = 1; i < -exponent; ++i)
                *o++ = '0';
            for (int i = 0; i < count; ++i)
                *o++ = digits[i];
        }
    } else {
        *o++ = digits[0];
        // A single digit gets no point here, so 1e16 as a double is written "1e+16", while 1.5e-7
        // becomes "1.5e-7" without a padded exponent.
        if (count > 1) {
            *o++ = '.';
            for (int i = 1; i < count; ++i)
                *o++ = digits[i];
        }
        *o++ = 'e';
        *o++ = exponent < 0 ? '-' : '+';
        o = std::to_chars(o, text + sizeof text, exponent < 0 ? -exponent : exponent).ptr;
    }
    out.append(text, o);
}

// The plain-notation exponent ranges of the two widths.
void append_f64(std::string& out, double value) {
    // Both bounds are inclusive: 1e15 is still written out in full with ".0", and 1e16 takes the
    // exponent form.
    append_float(out, value, -5, 15);
}

void append_f32(std::string& out, float value) {
    append_float(out, value, -6, 12);
}

template <typename I>
void append_integer(std::string& out, I value) {
    // The longest 64-bit values, 18446744073709551615 and -9223372036854775808, take 20
    // characters, so to_chars cannot run out of room.
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

}  // namespace

std::string format_json_f64(double value) {
    std::string out;
    append_f64(out, value);
    return out;
}

std::string format_json_f32(float value) {
    std::string out;
    append_f32(out, value);
    return out;
}

// Plain bytes and valid sequences are only stepped over; they are copied in one append when an
// escape, a replacement or the end of the text is reached. The bytes from `run` up to `p` are
// therefore always the ones still owed to `out`.
void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    const auto* run = p;  // start of the bytes not yet appended
    while (p != end) {
        const std::uint8_t kind = kStringClass[*p];
        if (kind == 0) {
            ++p;
            continue;
        }
        if (kind == 2) {
            const auto at =
                static_cast<std::size_t>(reinterpret_cast<const char*>(p) - text.data());
            const utf8::Decoded d = utf8::decode(text, at);
            if (d.valid) {
                p += d.length;
                continue;
            }
            out.append(reinterpret_cast<const char*>(run), p - run);
            out.append(utf8::kReplacementText);
            p += d.length;
            // The run restarts after the malformed bytes, otherwise the next append would copy
            // them behind their replacement.
            run = p;
            continue;
        }
        out.append(reinterpret_cast<const char*>(run), p - run);
        append_escape(out, *p);
        run = ++p;
    }
    out.append(reinterpret_cast<const char*>(run), p - run);
    out.push_back('"');
}

// ---- Writer -------------------------------------------------------------------

namespace {
// The kinds fit in the two low bits, with 0 for the top level, because open() packs them into one
// byte with the first_ flag.
constexpr std::uint8_t kObject = 1;
constexpr std::uint8_t kArray = 2;
}  // namespace

Writer::Writer(Style style, std::size_t depth) : style_(style), depth_(depth) {}

// The style, the spill callback and its threshold survive a reset; only the text and the nesting
// state start again.
void Writer::reset(std::size_t depth) {
    out_.clear();
    stack_.clear();
    depth_ = depth;
    kind_ = 0;
    first_ = true;
    after_key_ = false;
}

void Writer::reserve(std::size_t bytes) {
    if (bytes <= out_.capacity()) return;
    out_.reserve(bytes);
    advise_huge_pages(out_.data(), out_.capacity());
}

void Writer::spill_into(std::size_t threshold, Spill spill) {
    spill_ = std::move(spill);
    // Without a callback the threshold is the largest size_t. The member is tested because the
    // parameter has already been moved from.
    spill_threshold_ = spill_ ? threshold : static_cast<std::size_t>(-1);
}

void Writer::spill_rest() {
    if (!spill_ || out_.empty()) return;
    spill_(out_);
    out_.clear();
}

// The separator before a member or element of the innermost container.
void Writer::separator() {
    if (style_ == Style::Compact) {
        if (!first_) out_.push_back(',');
    } else {
        out_.append(first_ ? "\n" : ",\n");
        out_.append(2 * depth_, ' ');
    }
    first_ = false;
}

// A value after a key needs no separator, since key() has already written it. An array element
// writes its own, and a top-level value has none.
void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    assert(kind_ != kObject && "a member value needs its key first");
    if (kind_ == kArray) separator();
}

void Writer::open(char bracket, std::uint8_t kind) {
    before_value();
    out_.push_back(bracket);
    // The byte holds the outer kind in bits 0 and 1 and first_ in bit 2, saved after
    // before_value() has updated first_. The outermost container of a fresh writer saves 4, an
    // array nested in an array saves 2.
    stack_.push_back(static_cast<char>(kind_ | (first_ ? 4 : 0)));
    kind_ = kind;
    first_ = true;
    ++depth_;
}

void Writer::close(char bracket, [[maybe_unused]] std::uint8_t kind) {
    assert(kind_ == kind && !after_key_ && !stack_.empty());
    --depth_;
    // first_ is still set when nothing was written inside, so an empty container stays "{}" or
    // "[]" in the indented layout too.
    if (style_ == Style::Indented && !first_) {
        out_.push_back('\n');
        out_.append(2 * depth_, ' ');
    }
    out_.push_back(bracket);
    const auto saved = static_cast<std::uint8_t>(stack_.back());
    stack_.pop_back();
    kind_ = saved & 3;
    first_ = (saved & 4) != 0;
    spill_when_full();
}

void Writer::begin_object() {
    open('{', kObject);
}
void Writer::end_object() {
    close('}', kObject);
}
void Writer::begin_array() {
    open('[', kArray);
}
void Writer::end_array() {
    close(']', kArray);
}

// The separator belongs to the key, and after_key_ tells the next value not to write another.
// Returning the writer allows key(name).string(value).
Writer& Writer::key(std::string_view key) {
    assert(kind_ == kObject && !after_key_);
    separator();
    append_json_string(out_, key);
    if (style_ == Style::Compact) {
        out_.push_back(':');
    } else {
        out_.append(": ");
    }
    after_key_ = true;
    return *this;
}

void Writer::null() {
    before_value();
    out_.append("null");
}

void Writer::boolean(bool value) {
    before_value();
    out_.append(value ? "true" : "false");
}

void Writer::u64(std::uint64_t value) {
    before_value();
    append_integer(out_, value);
}

void Writer::i64(std::int64_t value) {
    before_value();
    append_integer(out_, value);
}

void Writer::f32(float value) {
    before_value();
    append_f32(out_, value);
}

void Writer::f64(double value) {
    before_value();
    append_f64(out_, value);
}

void Writer::string(std::string_view value) {
    before_value();
    append_json_string(out_, value);
    spill_when_full();
}

// std::map iterates in sorted key order, so equal maps give equal text whatever order they were
// filled in.
void Writer::text_map(const std::map<std::string, std::string>& map) {
    begin_object();
    for (const auto& [name, value] : map)
        key(name).string(value);
    end_object();
}

void Writer::count_map(const std::map<std::string, std::uint64_t>& map) {
    begin_object();
    for (const auto& [name, value] : map)
        key(name).u64(value);
    end_object();
}

}  // namespace korvane::json
