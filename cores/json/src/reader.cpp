// The pull reader: tokens, typed values, records, containers and skipping.
//
// Positions follow one rule: an error "here" names the last byte consumed, an
// error "at the peek" names the byte the reader was looking at (the last byte
// of the text when it had ended). Errors of a whole record (missing, duplicate,
// length) are placed when the record's reader returns: after the white space
// that follows and, when it is there, the record's closing bracket.
#include <array>
#include <cassert>
#include <charconv>
#include <limits>

#include "base/utf8.hpp"
#include "json/json.hpp"
#include "text.hpp"

namespace korvane::json {

// Turns JSON text into typed C++ values in one forward pass: the caller asks for the value it
// expects, and the cursor pos_ moves over the text as it is read. Typed readers peek past white
// space, check the first byte and leave the rest to parse_number or scan_string; lists, maps and
// records call back for their contents. Failure travels up as false or -1, while the first error
// stays in the reader until error() works out its line and column. Strings with escapes are built
// in the shared scratch_ buffer, so such a view must be copied before the next string is read.
// finish() belongs after the outermost value.
enum class Reader::Code : std::uint8_t {
    EofList,
    EofObject,
    EofString,
    EofValue,
    ExpectedColon,
    ExpectedListCommaOrEnd,
    ExpectedObjectCommaOrEnd,
    ExpectedIdent,
    ExpectedValue,
    InvalidEscape,
    InvalidNumber,
    NumberOutOfRange,
    InvalidUnicode,
    ControlCharacter,
    KeyMustBeString,
    LoneLeadingSurrogate,
    UnexpectedEndOfHexEscape,
    TrailingComma,
    TrailingCharacters,
    RecursionLimit,
};

// kind tells which of u, i and f holds the value. Signed is used for integers below zero alone,
// which lets read_i32 test just the lower bound for it. Float also carries "-0" and integers that
// fit neither 64-bit form.
struct Reader::Number {
    enum Kind : std::uint8_t { Unsigned, Signed, Float } kind = Unsigned;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
};

namespace {

// The texts stand in the order of Reader::Code, whose values index this table without a check. A
// code added or moved there needs the same change here, or errors would show the text of another
// code.
std::string_view message_of(int code) {
    static constexpr std::string_view kMessages[] = {
        "EOF while parsing a list",
        "EOF while parsing an object",
        "EOF while parsing a string",
        "EOF while parsing a value",
        "expected `:`",
        "expected `,` or `]`",
        "expected `,` or `}`",
        "expected ident",
        "expected value",
        "invalid escape",
        "invalid number",
        "number out of range",
        "invalid unicode code point",
        "control character (\\u0000-\\u001F) found while parsing a string",
        "key must be a string",
        "lone leading surrogate in hex escape",
        "unexpected end of hex escape",
        "trailing comma",
        "trailing characters",
        "recursion limit exceeded",
    };
    return kMessages[code];
}

// '"', '\\', control characters and the first bytes of multi-byte sequences.
constexpr std::array<bool, 256> kStringSpecial = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = true;
    table['"'] = true;
    table['\\'] = true;
    // Bytes from 0x80 up must stop the fast loop in scan_string, because each multi-byte sequence
    // there has to pass the UTF-8 decoder.
    for (int c = 0x80; c < 0x100; ++c)
        table[c] = true;
    return table;
}();

// Differs from both -1, which means an error, and the byte values 0 to 255, so next_item can
// return all three kinds of answer in one int.
constexpr int kEndOfItems = -2;

// Takes an int so that a peeked byte can be tested directly; the negative value for the end of the
// text is simply not a digit.
constexpr bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// Both letter cases count; -1 marks any other character, and decode_hex relies on that sign.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A text in double quotes with backslash escapes, as error texts show it.
std::string quote_for_message(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    // The length is given because the list ends in a zero byte, which a plain C string constructor
    // would take as the terminator. Each byte has its escape letter at the same index in kLetters.
    static constexpr std::string_view kBytes("\"\\\n\r\t\0", 6);
    static constexpr std::string_view kLetters = "\"\\nrt0";
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (const std::size_t at = kBytes.find(ch); at != std::string_view::npos) {
            out.push_back('\\');
            out.push_back(kLetters[at]);
        } else if (c < 0x20 || c == 0x7F) {
            out.append("\\u{");
            if (c >= 0x10) out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
            out.push_back('}');
        } else {
            out.push_back(ch);
        }
    }
    out.push_back('"');
    return out;
}

// Whether a number text that does not fit a double lies above its range
// (rather than below it): the decimal exponent of its first significant digit.
bool exceeds_double(std::string_view text) {
    // Meant for texts that from_chars found out of range, so the result is far from zero and a
    // rough exponent is enough. "0.001e400" has position -3 and gives 397, above the range;
    // "123e-400" has position 2 and gives -398, below it.
    std::size_t i = text.front() == '-' ? 1 : 0;
    long long position = 0;  // decimal exponent of the first significant digit, so far
    bool seen_point = false, seen_digit = false;
    long long digits_before_point = 0, zeros_after_point = 0;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        const char c = text[i];
        if (c == '.') {
            seen_point = true;
        } else if (c != '0' || seen_digit) {
            // Zeros ahead of the first significant digit count only after the point: in "0.001"
            // two were seen, so the digit 1 stands at exponent -3.
            if (!seen_digit) position = seen_point ? -(zeros_after_point + 1) : 0;
            seen_digit = true;
            if (!seen_point) ++digits_before_point;
        } else if (seen_point) {
            ++zeros_after_point;
        }
    }
    // Digits before the point decide when there are some: "123.4" has three, so its first digit
    // stands at exponent 2.
    if (digits_before_point > 0) position = digits_before_point - 1;
    long long exponent = 0;
    if (i < text.size()) {
        ++i;
        bool negative = false;
        if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
        // Stops collecting once the exponent reaches a billion, so a very long run of exponent
        // digits cannot overflow the long long. The sign of the sum is normally settled long
        // before that.
        for (; i < text.size() && exponent < 1'000'000'000; ++i)
            exponent = exponent * 10 + (text[i] - '0');
        if (negative) exponent = -exponent;
    }
    return position + exponent > 0;
}

}  // namespace

std::string format_json_error(const JsonError& error) {
    std::string out = error.message;
    out.append(" at line ");
    out.append(std::to_string(error.line));
    out.append(" column ");
    out.append(std::to_string(error.column));
    return out;
}

// Tries the hinted field first, so keys that come in table order cost one comparison each;
// otherwise the whole table is searched. A hint at or past the end is allowed, as after the last
// field. A key with no match gives kIgnoredKey.
std::size_t match_key(const RecordTable& table, std::string_view key, std::size_t hint) {
    const auto fields = table.fields;
    if (hint < fields.size() && fields[hint].key == key) return hint;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key.size() == key.size() && fields[i].key == key) return i;
    }
    return kIgnoredKey;
}

// ---- state and errors ---------------------------------------------------------

Reader::Reader(std::string_view text)
    : begin_(text.data()), pos_(text.data()), end_(text.data() + text.size()) {}

JsonError Reader::error() const {
    assert(failed_);
    const std::string_view before(begin_, error_at_);
    const std::size_t last_break = before.rfind('\n');
    const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
    JsonError out;
    out.message = error_message_;
    out.line = 1;
    for (std::size_t i = 0; i < line_start; ++i)
        out.line += before[i] == '\n';
    out.column = error_at_ - line_start;
    return out;
}

bool Reader::fail_at(std::string message, std::size_t at) {
    // The first error wins. Callers may pass a failure up through several levels, and a later
    // report must not replace the cause or its place.
    if (!failed_) {
        failed_ = true;
        positioned_ = true;
        error_message_ = std::move(message);
        error_at_ = at;
    }
    return false;
}

bool Reader::fail_here(Code code) {
    return fail_at(std::string(message_of(static_cast<int>(code))),
                   static_cast<std::size_t>(pos_ - begin_));
}

bool Reader::fail_peek(Code code) {
    const auto index = static_cast<std::size_t>(pos_ - begin_);
    const auto size = static_cast<std::size_t>(end_ - begin_);
    // The byte looked at has index pos_ - begin_, so its 1-based count is one more; the limit to
    // size covers a cursor already at the end.
    return fail_at(std::string(message_of(static_cast<int>(code))),
                   index + 1 < size ? index + 1 : size);
}

// Records a message without a place, since the record's reader is the one that knows where it
// ends. positioned_ stays false until settle_unpositioned fills in error_at_.
bool Reader::fail_data(std::string message) {
    if (!failed_) {
        failed_ = true;
        positioned_ = false;
        error_message_ = std::move(message);
    }
    return false;
}

// Acts only on an error from fail_data that has no place yet, so the innermost record settles it
// and outer records leave it alone. With "{"a":1 }" and a required field missing, the cursor steps
// over the brace and the error is at column 8. A duplicate key is followed by its colon, so there
// no bracket is consumed.
void Reader::settle_unpositioned(char close) {
    if (!failed_ || positioned_) return;
    if (peek_ws() == static_cast<unsigned char>(close)) ++pos_;
    positioned_ = true;
    error_at_ = static_cast<std::size_t>(pos_ - begin_);
}

// Call it after the outermost value has been read; white space may follow that value, but no other
// byte.
bool Reader::finish() {
    if (peek_ws() >= 0) return fail_peek(Code::TrailingCharacters);
    return true;
}

bool Reader::enter() {
    // The level that brings the budget to 0 is refused, so a budget of 3 allows two nested levels.
    // Callers do this before they consume the bracket, so the error names the bracket itself.
    if (--budget_ == 0) return fail_peek(Code::RecursionLimit);
    return true;
}

// ---- tokens -------------------------------------------------------------------

bool Reader::parse_ident(std::string_view rest) {
    for (const char expected : rest) {
        if (pos_ == end_) return fail_here(Code::EofValue);
        if (*pos_++ != expected) return fail_here(Code::ExpectedIdent);
    }
    return true;
}

bool Reader::read_null_literal() {
    ++pos_;
    return parse_ident("ull");
}

// A number at pos_ ('-' or a digit). When skipping, a number cut off by the end
// of the text is "invalid number" and no value is made.
bool Reader::parse_number(Number& out, bool skipping) {
    const char* const start = pos_;
    // The end of the text right after a sign, a point or an exponent mark gets this code; which
    // one depends on whether a value is wanted.
    const Code cut_off = skipping ? Code::InvalidNumber : Code::EofValue;
    const bool negative = *pos_ == '-';
    if (negative) ++pos_;
    if (pos_ == end_) return fail_here(cut_off);
    const char first = *pos_++;
    std::uint64_t significand = 0;
    bool overflow = false;
    if (first == '0') {
        // A leading zero must stand alone: "01" fails at its second digit, while "0", "0.5" and
        // "0e1" go on.
        if (pos_ != end_ && is_digit(*pos_)) return fail_peek(Code::InvalidNumber);
    } else if (is_digit(first)) {
        significand = static_cast<std::uint64_t>(first - '0');
        while (pos_ != end_ && is_digit(*pos_)) {
            const auto digit = static_cast<std::uint64_t>(*pos_ - '0');
            // Tests before multiplying whether the next digit still fits. At 1844674407370955161 a
            // digit 5 gives the largest 64-bit value and passes, and a digit 6 sets the flag. The
            // significand may wrap after that, which does no harm because the value is then made
            // from the text.
            if (significand > (UINT64_MAX - digit) / 10) overflow = true;
            significand = significand * 10 + digit;
            ++pos_;
        }
    } else {
        return fail_here(Code::InvalidNumber);
    }
    // An integer beyond 64 bits becomes a float instead of an error, so 18446744073709551616 can
    // be read as f64, while read_u64 reports it as a floating point value of the wrong type.
    bool is_float = overflow;
    if (pos_ != end_ && *pos_ == '.') {
        ++pos_;
        is_float = true;
        if (pos_ == end_) return fail_peek(cut_off);
        if (!is_digit(*pos_)) return fail_peek(Code::InvalidNumber);
        while (pos_ != end_ && is_digit(*pos_))
            ++pos_;
    }
    if (pos_ != end_ && (*pos_ == 'e' || *pos_ == 'E')) {
        ++pos_;
        is_float = true;
        if (pos_ != end_ && (*pos_ == '+' || *pos_ == '-')) ++pos_;
        if (pos_ == end_) return fail_here(cut_off);
        if (!is_digit(*pos_++)) return fail_here(Code::InvalidNumber);
        while (pos_ != end_ && is_digit(*pos_))
            ++pos_;
    }
    // Ends before any conversion, so a skipped number is held to the grammar but not to a range:
    // 1e999 passes here.
    if (skipping) return true;

    if (!is_float) {
        if (!negative) {
            out.kind = Number::Unsigned;
            out.u = significand;
        } else if (significand == 0) {
            out.kind = Number::Float;  // "-0" is the float -0.0
            // An integer zero would lose the sign. As a consequence the integer readers refuse
            // "-0" as a floating point value.
            out.f = -0.0;
        } else if (significand <= (std::uint64_t{1} << 63)) {
            out.kind = Number::Signed;
            // The negation is done in unsigned arithmetic because the magnitude may be 2^63, whose
            // negative fits int64_t although the positive number does not.
            out.i = static_cast<std::int64_t>(0 - significand);
        } else {
            out.kind = Number::Float;
            // Between 2^63 and the unsigned limit the magnitude is still exact in the significand,
            // so it can be converted directly without going through the text.
            out.f = -static_cast<double>(significand);
        }
        return true;
    }
    out.kind = Number::Float;
    const std::string_view text(start, static_cast<std::size_t>(pos_ - start));
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars uses the same code for too large and too small and leaves value unchanged.
        // Too large is an error; too small becomes a zero that keeps its sign, so -1e-400 reads as
        // -0.0.
        if (exceeds_double(text)) return fail_here(Code::NumberOutOfRange);
        value = negative ? -0.0 : 0.0;
    }
    out.f = value;
    return true;
}

// ---- strings ------------------------------------------------------------------

bool Reader::decode_hex(std::uint16_t& out) {
    if (end_ - pos_ < 4) {
        // Moves to the end first so that the error names the last byte of the text, not the start
        // of the incomplete escape.
        pos_ = end_;
        return fail_here(Code::EofString);
    }
    int value = 0;
    bool valid = true;
    for (int i = 0; i < 4; ++i) {
        const int digit = hex_value(pos_[i]);
        valid = valid && digit >= 0;
        value = value * 16 + digit;
    }
    pos_ += 4;
    if (!valid) return fail_here(Code::InvalidEscape);
    out = static_cast<std::uint16_t>(value);
    return true;
}

bool Reader::parse_unicode_escape() {
    std::uint16_t first = 0;
    if (!decode_hex(first)) return false;
    if (first >= 0xDC00 && first <= 0xDFFF) return fail_here(Code::LoneLeadingSurrogate);
    if (first < 0xD800 || first > 0xDBFF) {
        utf8::append(scratch_, first);
        return true;
    }
    // A leading surrogate: a trailing one must follow as a second \u escape.
    for (const char expected : {'\\', 'u'}) {
        if (pos_ == end_) return fail_here(Code::EofString);
        if (*pos_++ != expected) return fail_here(Code::UnexpectedEndOfHexEscape);
    }
    std::uint16_t second = 0;
    if (!decode_hex(second)) return false;
    if (second < 0xDC00 || second > 0xDFFF) return fail_here(Code::LoneLeadingSurrogate);
    // Each half gives ten bits: D83D and DE00 give 0x3D and 0x200, joined to 0xF600, and adding
    // 0x10000 makes U+1F600.
    utf8::append(scratch_, 0x10000 + ((static_cast<std::uint32_t>(first - 0xD800) << 10) |
                                      static_cast<std::uint32_t>(second - 0xDC00)));
    return true;
}

bool Reader::parse_escape() {
    if (pos_ == end_) return fail_here(Code::EofString);
    const char letter = *pos_++;
    if (letter == 'u') return parse_unicode_escape();
    // The two tables in detail run in parallel: the index of the letter in one selects the byte to
    // append from the other.
    const std::size_t at = detail::kEscapeLetters.find(letter);
    if (at == std::string_view::npos) return fail_here(Code::InvalidEscape);
    scratch_.push_back(detail::kEscapedBytes[at]);
    return true;
}

// The rest of a string after its opening quote. `out` views the input when the
// string has no escape, the scratch buffer otherwise (until the next string).
bool Reader::scan_string(std::string_view& out) {
    // Ends the life of any view that an earlier call returned into this buffer, which is why
    // callers copy text they want to keep.
    scratch_.clear();
    bool copied = false;
    // Start of the stretch not yet copied to scratch_. It stays put across ordinary and multi-byte
    // characters and moves only after an escape, so a string without escapes needs no copy at all.
    const char* run = pos_;
    for (;;) {
        // The table is indexed by byte value, and a plain char may be negative for bytes from 0x80
        // up, hence the unsigned view.
        const auto* p = reinterpret_cast<const unsigned char*>(pos_);
        const auto* end = reinterpret_cast<const unsigned char*>(end_);
        while (p != end && !kStringSpecial[*p])
            ++p;
        pos_ = reinterpret_cast<const char*>(p);
        if (p == end) return fail_here(Code::EofString);
        const unsigned char c = *p;
        if (c == '"') {
            if (copied) {
                scratch_.append(run, pos_);
                out = scratch_;
            } else {
                out = std::string_view(run, static_cast<std::size_t>(pos_ - run));
            }
            ++pos_;
            return true;
        }
        if (c == '\\') {
            // Saves the plain stretch before the escape, since parse_escape appends right behind
            // it. For a\nb the buffer receives "a", then the line break, and "b" follows at the
            // closing quote.
            scratch_.append(run, pos_);
            copied = true;
            ++pos_;
            if (!parse_escape()) return false;
            run = pos_;
            continue;
        }
        if (c < 0x20) {
            ++pos_;
            return fail_here(Code::ControlCharacter);
        }
        const utf8::Decoded d =
            utf8::decode(std::string_view(pos_, static_cast<std::size_t>(end_ - pos_)), 0);
        // The cursor is still on the first byte of the sequence, so the error names that byte. A
        // valid sequence is stepped over as a whole and stays part of the current stretch.
        if (!d.valid) return fail_peek(Code::InvalidUnicode);
        pos_ += d.length;
    }
}

// A skipped string: escapes are checked for their form only.
bool Reader::skip_string() {
    for (;;) {
        const auto* p = reinterpret_cast<const unsigned char*>(pos_);
        const auto* end = reinterpret_cast<const unsigned char*>(end_);
        // Bytes from 0x80 up pass without decoding, so malformed UTF-8 is accepted in skipped
        // text, while scan_string refuses it.
        while (p != end && (*p >= 0x20 && *p != '"' && *p != '\\'))
            ++p;
        pos_ = reinterpret_cast<const char*>(p);
        if (p == end) return fail_here(Code::EofString);
        if (*p == '"') {
            ++pos_;
            return true;
        }
        // The cursor has not moved onto the control character, so the column is one less than
        // scan_string would give for it.
        if (*p != '\\') return fail_here(Code::ControlCharacter);
        ++pos_;
        if (pos_ == end_) return fail_here(Code::EofString);
        const char letter = *pos_++;
        if (letter == 'u') {
            std::uint16_t unit = 0;
            if (!decode_hex(unit)) return false;
        } else if (detail::kEscapeLetters.find(letter) == std::string_view::npos) {
            return fail_here(Code::InvalidEscape);
        }
    }
}

// ---- wrong types --------------------------------------------------------------

// "integer `300`", "integer `-1`" or "floating point `5.0`".
std::string Reader::describe(const Number& n) {
    if (n.kind == Number::Float) return "floating point `" + format_json_f64(n.f) + "`";
    char digits[24];
    const bool negative = n.kind == Number::Signed;
    // Taking the magnitude in unsigned arithmetic also works for the lowest int64_t, which has no
    // positive counterpart. The longest result has 20 digits and fits the buffer.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(n.i) : n.u;
    const auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    std::string out = "integer `";
    if (negative) out.push_back('-');
    out.append(digits, end);
    out.push_back('`');
    return out;
}

// A number just read that the field cannot take: an integer out of its range
// is a wrong value, a float a wrong type.
bool Reader::fail_number(const Number& n, std::string_view expected) {
    std::string message = n.kind == Number::Float ? "invalid type: " : "invalid value: ";
    message.append(describe(n)).append(", expected ").append(expected);
    // The cursor stands behind the number, so the error names its last character. Reading 300 as
    // u8 gives "invalid value: integer `300`, expected u8".
    return fail_at(std::move(message), static_cast<std::size_t>(pos_ - begin_));
}

// Needs the cursor on the first byte of the unwanted value. A scalar is read in full, so its
// content can be quoted and the error placed at its end; if it is malformed, that error is
// reported instead. A list or map is only named, with its bracket left unread.
bool Reader::fail_invalid_type(std::string_view expected) {
    std::string found;
    // The end of the text counts as byte 0, which no case accepts, and so ends as "expected
    // value".
    const int c = pos_ != end_ ? static_cast<unsigned char>(*pos_) : 0;
    switch (c) {
        case 'n':
            if (!read_null_literal()) return false;
            found = "null";
            break;
        case 't':
            ++pos_;
            if (!parse_ident("rue")) return false;
            found = "boolean `true`";
            break;
        case 'f':
            ++pos_;
            if (!parse_ident("alse")) return false;
            found = "boolean `false`";
            break;
        case '"': {
            ++pos_;
            std::string_view text;
            if (!scan_string(text)) return false;
            found = "string " + quote_for_message(text);
            break;
        }
        case '[':
            found = "sequence";
            break;
        case '{':
            found = "map";
            break;
        default: {
            if (c != '-' && !is_digit(c)) return fail_peek(Code::ExpectedValue);
            Number n;
            if (!parse_number(n, false)) return false;
            found = describe(n);
            break;
        }
    }
    found.insert(0, "invalid type: ");
    found.append(", expected ");
    found.append(expected);
    return fail_at(std::move(found), static_cast<std::size_t>(pos_ - begin_));
}

// ---- single values ------------------------------------------------------------

bool Reader::read_bool(bool& out) {
    const int c = peek_ws();
    if (c < 0) return fail_peek(Code::EofValue);
    if (c == 't') {
        ++pos_;
        // Set before the literal is checked, so out may have changed even when the call fails;
        // callers must go by the return value.
        out = true;
        return parse_ident("rue");
    }
    if (c == 'f') {
        ++pos_;
        out = false;
        return parse_ident("alse");
    }
    return fail_invalid_type("a boolean");
}

// A number where the field wants one; any other value is a wrong type.
bool Reader::read_number(Number& n, std::string_view expected) {
    const int c = peek_ws();
    if (c < 0) return fail_peek(Code::EofValue);
    if (c != '-' && !is_digit(c)) return fail_invalid_type(expected);
    return parse_number(n, false);
}

// An integer of 0..max of T.
template <typename T>
bool Reader::read_unsigned(T& out, std::string_view expected) {
    Number n;
    if (!read_number(n, expected)) return false;
    // The kind is tested first because u means nothing for the other kinds. A float is refused
    // even when it is whole, so 5.0 is not accepted for an integer.
    if (n.kind != Number::Unsigned || n.u > std::numeric_limits<T>::max()) {
        return fail_number(n, expected);
    }
    out = static_cast<T>(n.u);
    return true;
}

bool Reader::read_u8(std::uint8_t& out) {
    return read_unsigned(out, "u8");
}
bool Reader::read_u16(std::uint16_t& out) {
    return read_unsigned(out, "u16");
}
bool Reader::read_u32(std::uint32_t& out) {
    return read_unsigned(out, "u32");
}
bool Reader::read_u64(std::uint64_t& out) {
    return read_unsigned(out, "u64");
}
// Holds 64 bits on every platform; it differs from read_u64 just in the type name shown in errors.
bool Reader::read_usize(std::uint64_t& out) {
    return read_unsigned(out, "usize");
}

bool Reader::read_i32(std::int32_t& out) {
    Number n;
    if (!read_number(n, "i32")) return false;
    // Each kind needs one bound: Unsigned cannot be too low and Signed cannot be too high. So
    // -2147483648 is accepted and 2147483648 is not.
    const bool fits = n.kind == Number::Unsigned ? n.u <= static_cast<std::uint64_t>(INT32_MAX)
                      : n.kind == Number::Signed ? n.i >= INT32_MIN
                                                 : false;
    if (!fits) return fail_number(n, "i32");
    out = n.kind == Number::Unsigned ? static_cast<std::int32_t>(n.u)
                                     : static_cast<std::int32_t>(n.i);
    return true;
}

// Any JSON number; `if_null`, when given, is the value of a null.
bool Reader::read_float(double& out, std::string_view expected, const double* if_null) {
    // Any value that begins with n takes this path, so a misspelt null fails as a bad literal and
    // not as a wrong type.
    if (if_null && peek_ws() == 'n') {
        out = *if_null;
        return read_null_literal();
    }
    Number n;
    if (!read_number(n, expected)) return false;
    // Integers above 2^53 are rounded to a nearby double, as 9007199254740993 has no exact one.
    out = n.kind == Number::Unsigned ? static_cast<double>(n.u)
          : n.kind == Number::Signed ? static_cast<double>(n.i)
                                     : n.f;
    return true;
}

bool Reader::read_f64(double& out) {
    return read_float(out, "f64", nullptr);
}

bool Reader::read_f64_or_null(double& out, double if_null) {
    return read_float(out, "f64", &if_null);
}

bool Reader::read_f32(float& out) {
    double value = 0;
    if (!read_float(value, "f32", nullptr)) return false;
    out = static_cast<float>(value);
    return true;
}

bool Reader::read_f32_or_null(float& out, float if_null) {
    // read_float takes its null value as a pointer to double. Every float has an exact double, so
    // the value survives the way there and back.
    const double null_value = if_null;
    double value = 0;
    if (!read_float(value, "f32", &null_value)) return false;
    out = static_cast<float>(value);
    return true;
}

bool Reader::read_string(std::string& out) {
    const int c = peek_ws();
    if (c < 0) return fail_peek(Code::EofValue);
    if (c != '"') return fail_invalid_type("a string");
    ++pos_;
    std::string_view text;
    if (!scan_string(text)) return false;
    // Copies the text, because the view may point into scratch_, which the next string overwrites.
    out.assign(text);
    return true;
}

// The optional readers hand on the plain ones, so a value that is present meets the same range
// checks and error texts.
bool Reader::read_optional_u8(std::optional<std::uint8_t>& out) {
    return read_optional(out, [this](std::uint8_t& v) { return read_u8(v); });
}
bool Reader::read_optional_u16(std::optional<std::uint16_t>& out) {
    return read_optional(out, [this](std::uint16_t& v) { return read_u16(v); });
}
bool Reader::read_optional_i32(std::optional<std::int32_t>& out) {
    return read_optional(out, [this](std::int32_t& v) { return read_i32(v); });
}
bool Reader::read_optional_u64(std::optional<std::uint64_t>& out) {
    return read_optional(out, [this](std::uint64_t& v) { return read_u64(v); });
}
bool Reader::read_optional_usize(std::optional<std::uint64_t>& out) {
    return read_optional(out, [this](std::uint64_t& v) { return read_usize(v); });
}
bool Reader::read_optional_text(std::optional<std::string>& out) {
    return read_optional(out, [this](std::string& v) { return read_string(v); });
}

// ---- enumerations -------------------------------------------------------------

bool Reader::match_variant(Spellings names, std::string_view text, std::size_t& out) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text) {
            out = i;
            return true;
        }
    }
    assert(!names.empty());
    std::string message = "unknown variant `";
    message.append(text);
    message.append("`, expected ");
    if (names.size() == 1) {
        message.append("`").append(names[0]).append("`");
    } else if (names.size() == 2) {
        message.append("`").append(names[0]).append("` or `").append(names[1]).append("`");
    } else {
        message.append("one of ");
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) message.append(", ");
            message.append("`").append(names[i]).append("`");
        }
    }
    return fail_at(std::move(message), static_cast<std::size_t>(pos_ - begin_));
}

bool Reader::read_variant_text(Spellings names, std::size_t& out) {
    std::string_view text;
    if (!scan_string(text)) return false;
    return match_variant(names, text, out);
}

// Reads the single key of the object form of a variant, up to and including its colon. An empty
// object fails here, as a variant must be named.
bool Reader::read_variant_key(Spellings names, std::size_t& out) {
    const int c = peek_ws();
    if (c < 0) return fail_peek(Code::EofObject);
    if (c == '}') return fail_peek(Code::ExpectedValue);
    if (c != '"') return fail_peek(Code::KeyMustBeString);
    ++pos_;
    return read_variant_text(names, out) && object_colon();
}

bool Reader::read_unit_null() {
    const int c = peek_ws();
    if (c < 0) return fail_peek(Code::EofValue);
    if (c == 'n') return read_null_literal();
    return fail_invalid_type("unit");
}

// Accepts a variant without data as "Name" or as {"Name": null} and gives its index in names.
// Values of other types get "expected value", not a wrong-type message.
bool Reader::read_enum_index(Spellings names, std::size_t& out) {
    const int c = peek_ws();
    if (c == '"') {
        ++pos_;
        return read_variant_text(names, out);
    }
    if (c == '{') {
        if (!enter()) return false;
        ++pos_;
        if (!read_variant_key(names, out) || !read_unit_null()) return false;
        leave();
        const int close = peek_ws();
        if (close == '}') {
            ++pos_;
            return true;
        }
        // Just one member is allowed, so a comma after the null is refused as well. The error
        // names the last byte consumed, not the byte found.
        return fail_here(close < 0 ? Code::EofObject : Code::ExpectedValue);
    }
    return fail_peek(c < 0 ? Code::EofValue : Code::ExpectedValue);
}

// ---- containers ---------------------------------------------------------------

int Reader::fail_element(Code code) {
    fail_peek(code);
    return -1;
}

// Before an element or member: its first byte (pos_ there), kEndOfItems at the
// closing bracket (not consumed), -1 on error.
int Reader::next_item(bool& first, char close) {
    const bool list = close == ']';
    int c = peek_ws();
    if (c == close) return kEndOfItems;
    if (c == ',' && !first) {
        ++pos_;
        c = peek_ws();
    } else if (c >= 0) {
        if (!first) {
            return fail_element(list ? Code::ExpectedListCommaOrEnd
                                     : Code::ExpectedObjectCommaOrEnd);
        }
        // A comma right after the opening bracket also comes through here and is returned as if it
        // began an item; the reader of that item then refuses it.
        first = false;
    } else {
        return fail_element(list ? Code::EofList : Code::EofObject);
    }
    // A closing bracket without a comma before it has returned above, so one seen here must follow
    // a comma.
    if (c == close) return fail_element(Code::TrailingComma);
    if (c < 0) return fail_element(Code::EofValue);
    return c;
}

// 1 when an element follows, 0 at the closing bracket, -1 on error.
int Reader::next_element(bool& first) {
    const int c = next_item(first, ']');
    return c == kEndOfItems ? 0 : c < 0 ? -1 : 1;
}

// 1 when a key follows (pos_ at its quote), 0 at the closing brace, -1 on error.
int Reader::next_key(bool& first) {
    const int c = next_item(first, '}');
    if (c == kEndOfItems) return 0;
    if (c < 0) return -1;
    return c == '"' ? 1 : fail_element(Code::KeyMustBeString);
}

bool Reader::object_colon() {
    const int c = peek_ws();
    if (c == ':') {
        ++pos_;
        return true;
    }
    return fail_peek(c < 0 ? Code::EofObject : Code::ExpectedColon);
}

// Lists read by read_list_impl arrive here at their bracket. A record in list form may have
// elements left: with two fields, "[1,2,3]" gives trailing characters and "[1,2,]" a trailing
// comma.
bool Reader::end_list() {
    const int c = peek_ws();
    if (c == ']') {
        ++pos_;
        return true;
    }
    if (c == ',') {
        ++pos_;
        return fail_peek(peek_ws() == ']' ? Code::TrailingComma : Code::TrailingCharacters);
    }
    return fail_peek(c < 0 ? Code::EofList : Code::TrailingCharacters);
}

bool Reader::end_object() {
    const int c = peek_ws();
    if (c == '}') {
        ++pos_;
        return true;
    }
    if (c == ',') return fail_peek(Code::TrailingComma);
    return fail_peek(c < 0 ? Code::EofObject : Code::TrailingCharacters);
}

// The opening bracket of a value that must be a list or a map: consumed, with
// one level of the budget; any other value is a wrong type.
bool Reader::open_container(char bracket, std::string_view expected) {
    const int c = peek_ws();
    if (c < 0) return fail_peek(Code::EofValue);
    if (c != bracket) return fail_invalid_type(expected);
    if (!enter()) return false;
    ++pos_;
    return true;
}

bool Reader::read_list_impl(detail::FunctionRef<bool()> fn) {
    if (!open_container('[', "a sequence")) return false;
    bool first = true;
    for (;;) {
        const int next = next_element(first);
        if (next < 0) return false;
        if (next == 0) break;
        // The callback must consume exactly one element and return false if it fails; its error is
        // already stored in the reader.
        if (!fn()) return false;
    }
    leave();
    return end_list();
}

bool Reader::read_map_impl(detail::FunctionRef<bool(std::string&&)> fn) {
    if (!open_container('{', "a map")) return false;
    bool first = true;
    for (;;) {
        const int next = next_key(first);
        if (next < 0) return false;
        if (next == 0) break;
        ++pos_;
        std::string_view key;
        if (!scan_string(key)) return false;
        // The callback will read a value, and a string there would overwrite scratch_, where the
        // key may lie, so the key needs its own copy.
        std::string owned(key);
        if (!object_colon() || !fn(std::move(owned))) return false;
    }
    leave();
    return end_object();
}

bool Reader::read_text_map(std::map<std::string, std::string>& out) {
    return read_map([&](std::string&& key) {
        std::string value;
        if (!read_string(value)) return false;
        // A repeated key keeps its last value: {"a":"x","a":"y"} leaves "y". Entries already in
        // out before the call stay, as the map is not cleared.
        out.insert_or_assign(std::move(key), std::move(value));
        return true;
    });
}

bool Reader::read_count_map(std::map<std::string, std::uint64_t>& out) {
    return read_map([&](std::string&& key) {
        std::uint64_t value = 0;
        if (!read_u64(value)) return false;
        out.insert_or_assign(std::move(key), value);
        return true;
    });
}

// ---- records ------------------------------------------------------------------

bool Reader::read_keyed(const RecordTable& table,
                        detail::FunctionRef<bool(std::size_t)> read_field) {
    // One bit of seen stands for each field, so 64 is the limit; a larger table would shift past
    // the width of the mask.
    assert(table.fields.size() <= 64);
    std::uint64_t seen = 0;
    std::size_t hint = 0;
    bool first = true;
    for (;;) {
        const int next = next_key(first);
        if (next < 0) return false;
        if (next == 0) break;
        ++pos_;
        std::string_view key;
        if (!scan_string(key)) return false;
        const std::size_t field = match_key(table, key, hint);
        if (field == kIgnoredKey) {
            // Unknown keys are checked for syntax and dropped. They leave the hint alone, so the
            // next known key can still match at once, and they may repeat.
            if (!object_colon() || !skip_value()) return false;
            continue;
        }
        const std::uint64_t bit = std::uint64_t{1} << field;
        // Found before the colon and the second value are read, so the first value remains as
        // read_field stored it.
        if (seen & bit) {
            return fail_data("duplicate field `" + std::string(table.fields[field].key) + "`");
        }
        seen |= bit;
        // Expects the next field in table order. With fields a, b and c, the input c, a sets the
        // hint to 3 and then 1, and leaves seen at binary 101, which shows b as absent.
        hint = field + 1;
        if (!object_colon() || !read_field(field)) return false;
    }
    for (std::size_t i = 0; i < table.fields.size(); ++i) {
        // The first absent required field in table order is reported. Other absent fields pass
        // without a call to read_field, so their targets keep the values they had.
        if (!(seen & (std::uint64_t{1} << i)) && table.fields[i].presence == Presence::Required) {
            return fail_data("missing field `" + std::string(table.fields[i].key) + "`");
        }
    }
    return true;
}

// List form of a record: elements fill the fields in table order. Surplus elements are not looked
// at here; end_list refuses them.
bool Reader::read_positional(const RecordTable& table,
                             detail::FunctionRef<bool(std::size_t)> read_field) {
    bool first = true;
    for (std::size_t i = 0; i < table.fields.size(); ++i) {
        const int next = next_element(first);
        if (next < 0) return false;
        if (next == 0) {
            // next_element does not consume the bracket, so the following rounds meet it again and
            // each remaining field gets the same test. A list of 2 for four fields, with the third
            // not defaulted, gives "invalid length 2".
            if (table.fields[i].presence == Presence::Defaulted) continue;
            return fail_data("invalid length " + std::to_string(i) + ", expected " +
                             std::string(table.name) + " with " +
                             std::to_string(table.fields.size()) + " elements");
        }
        if (!read_field(i)) return false;
    }
    return true;
}

bool Reader::read_record_impl(const RecordTable& table,
                              detail::FunctionRef<bool(std::size_t)> read_field) {
    const int c = peek_ws();
    if (c < 0) return fail_peek(Code::EofValue);
    if (c != '{' && c != '[') return fail_invalid_type(table.name);
    if (!enter()) return false;
    ++pos_;
    const bool keyed = c == '{';
    const bool ok = keyed ? read_keyed(table, read_field) : read_positional(table, read_field);
    // The level is given back on failure too, before the error is placed.
    leave();
    if (!ok) {
        settle_unpositioned(keyed ? '}' : ']');
        return false;
    }
    return keyed ? end_object() : end_list();
}

// ---- skipping -----------------------------------------------------------------

// Iterative: the open brackets live in skip_stack_, so depth costs memory only.
bool Reader::skip_value(std::string_view* span) {
    // A skip that failed returns with brackets still on the stack, so old entries must go first.
    skip_stack_.clear();
    // Moves over leading white space so that the span begins at the first byte of the value.
    peek_ws();
    const char* const start = pos_;
    for (;;) {
        const int c = peek_ws();
        bool opened = false;
        switch (c) {
            case -1:
                return fail_peek(Code::EofValue);
            case 'n':
                if (!read_null_literal()) return false;
                break;
            case 't':
                ++pos_;
                if (!parse_ident("rue")) return false;
                break;
            case 'f':
                ++pos_;
                if (!parse_ident("alse")) return false;
                break;
            case '"':
                ++pos_;
                if (!skip_string()) return false;
                break;
            case '[':
            case '{':
                skip_stack_.push_back(static_cast<char>(c));
                ++pos_;
                opened = true;
                break;
            default: {
                if (c != '-' && !is_digit(c)) return fail_peek(Code::ExpectedValue);
                Number unused;
                if (!parse_number(unused, true)) return false;
                break;
            }
        }
        // With no bracket open, the value just read was the whole one, such as a single number.
        if (skip_stack_.empty()) break;
        // After a value: a comma, or closing brackets; after an opening: a
        // closing bracket or the first member.
        bool accept_comma = !opened;
        bool done = false;
        // Closes as many brackets as follow one another. In {"a":[1,2]} the 2 is followed by both
        // closings in this loop, and the empty stack then ends the skip.
        for (;;) {
            const int d = peek_ws();
            const char open = skip_stack_.back();
            // Just one comma is taken before the next item. In "[1,]" the bracket is then met
            // where a value must start, so skipping reports "expected value" where the list reader
            // reports a trailing comma.
            if (d == ',' && accept_comma) {
                ++pos_;
                break;
            }
            if ((d == ']' && open == '[') || (d == '}' && open == '{')) {
                ++pos_;
                skip_stack_.pop_back();
                if (skip_stack_.empty()) {
                    done = true;
                    break;
                }
                // A closed container is itself a finished value, so in its parent a comma may
                // follow.
                accept_comma = true;
                continue;
            }
            if (d < 0) return fail_peek(open == '[' ? Code::EofList : Code::EofObject);
            if (accept_comma) {
                return fail_peek(open == '[' ? Code::ExpectedListCommaOrEnd
                                             : Code::ExpectedObjectCommaOrEnd);
            }
            break;
        }
        if (done) break;
        // Reached after an opening brace or a comma; in an object a key and colon must come before
        // the next value, in a list the value comes directly.
        if (skip_stack_.back() == '{') {
            const int d = peek_ws();
            if (d != '"') return fail_peek(d < 0 ? Code::EofObject : Code::KeyMustBeString);
            ++pos_;
            if (!skip_string()) return false;
            const int colon = peek_ws();
            if (colon != ':') return fail_peek(colon < 0 ? Code::EofObject : Code::ExpectedColon);
            ++pos_;
        }
    }
    // The span runs from the first to the last byte of the value and points into the input, so it
    // is valid just as long as that text.
    if (span) *span = std::string_view(start, static_cast<std::size_t>(pos_ - start));
    return true;
}

}  // namespace korvane::json
