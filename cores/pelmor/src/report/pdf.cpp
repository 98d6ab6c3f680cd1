// The PDF object writer.
#include "report/pdf.hpp"

#include <zlib.h>

#include <cmath>
#include <cstdio>

#include "report/bytes.hpp"
#include "report/utf8.hpp"

namespace pelmor::pdf {
namespace {

using Out = std::vector<std::uint8_t>;

// Turns the object model into PDF bytes and manages a document's table of numbered objects. Values
// go through write_object, which hands the variant to Writer; arrays and dictionaries recurse, and
// a false from any depth travels up until serialize or encode_content makes it an error. A slot's
// index plus one is its object number, and a slot stays empty between reserve and set. The trailer
// is the root for prune_and_renumber, so it must be filled before that call. Pruning rewrites the
// references inside the document only, so a Ref kept elsewhere may afterwards name another object.
void put(Out& out, std::string_view s) {
    out.insert(out.end(), s.begin(), s.end());
}

// '#' is included because it starts an escape inside a name; written plainly, it would be read
// together with the next two characters.
bool is_delimiter(unsigned char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%' || c == '#';
}

void put_hex_byte(Out& out, std::uint8_t b) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out.push_back(std::uint8_t(kDigits[b >> 4]));
    out.push_back(std::uint8_t(kDigits[b & 15]));
}

// Writes one direct object; false when the value cannot be expressed.
bool write_object(Out& out, const Object& object);

// At most four decimals, trailing zeros dropped: 0.4 for 20 × 0.02 in single
// precision, 159.68 for the float nearest to 159.68.
bool write_real(Out& out, float v) {
    // PDF has no notation for infinity or NaN, and snprintf would print them as words.
    if (!std::isfinite(v)) return false;
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.4f", double(v));
    if (n <= 0 || std::size_t(n) >= sizeof buf) return false;
    std::string_view text(buf, std::size_t(n));
    // The point stops this loop, so zeros before it survive: "100.0000" becomes "100." here and
    // "100" below.
    while (text.back() == '0')
        text.remove_suffix(1);
    if (text.back() == '.') text.remove_suffix(1);
    // A tiny negative such as -0.00001 prints as "-0.0000" and is trimmed to "-0".
    if (text == "-0") text = "0";
    put(out, text);
    return true;
}

struct Writer {
    Out& out;
    bool operator()(Null) const {
        put(out, "null");
        return true;
    }
    bool operator()(bool b) const {
        put(out, b ? "true" : "false");
        return true;
    }
    bool operator()(std::int64_t v) const {
        put(out, std::to_string(v));
        return true;
    }
    bool operator()(float v) const { return write_real(out, v); }
    bool operator()(const Name& n) const {
        out.push_back('/');
        for (const char ch : n.value) {
            const auto c = static_cast<unsigned char>(ch);
            // Anything outside the visible ASCII range, and any delimiter, becomes # and two
            // hexadecimal digits: "A B" is written /A#20B.
            if (c < 0x21 || c > 0x7E || is_delimiter(c)) {
                out.push_back('#');
                put_hex_byte(out, c);
            } else {
                out.push_back(c);
            }
        }
        return true;
    }
    bool operator()(const LiteralString& s) const {
        out.push_back('(');
        for (const char ch : s.bytes) {
            const auto c = static_cast<unsigned char>(ch);
            // Parentheses are escaped even when balanced, so the string needs no count of nesting
            // levels.
            if (c == '(' || c == ')' || c == '\\') {
                out.push_back('\\');
                out.push_back(c);
            } else if (c == '\n') {
                put(out, "\\n");
            } else if (c == '\r') {
                // A reader takes a raw carriage return in a literal string as a line feed, so the
                // escape is needed to keep the byte.
                put(out, "\\r");
            } else if (c < 0x20 || c >= 0x7F) {
                char buf[8];
                // Three octal digits are written even for small values, so that a digit following
                // in the text is not read as part of the escape: byte 7 and then "1" give \0071.
                std::snprintf(buf, sizeof buf, "\\%03o", unsigned(c));
                put(out, buf);
            } else {
                out.push_back(c);
            }
        }
        out.push_back(')');
        return true;
    }
    bool operator()(const HexString& s) const {
        out.push_back('<');
        for (const auto b : s.bytes)
            put_hex_byte(out, b);
        out.push_back('>');
        return true;
    }
    bool operator()(Ref r) const {
        put(out, std::to_string(r.number) + " 0 R");
        return true;
    }
    bool operator()(const Array& a) const {
        out.push_back('[');
        for (std::size_t i = 0; i < a.items.size(); ++i) {
            if (i) out.push_back(' ');
            if (!write_object(out, a.items[i])) return false;
        }
        out.push_back(']');
        return true;
    }
    bool operator()(const Dict& d) const {
        put(out, "<<");
        for (std::size_t i = 0; i < d.entries.size(); ++i) {
            const auto& e = d.entries[i];
            if (i) out.push_back(' ');
            // Keys take the same path as name values, so they get the same escaping.
            if (!(*this)(Name{e.key})) return false;
            out.push_back(' ');
            if (!write_object(out, e.value)) return false;
        }
        put(out, ">>");
        return true;
    }
};

bool write_object(Out& out, const Object& object) {
    return std::visit(Writer{out}, object.value);
}

// Calls f on every reference inside an object, allowing it to rewrite it.
template <typename F>
void visit_refs(Object& object, F& f) {
    if (auto* r = std::get_if<Ref>(&object.value)) {
        // The callback receives the reference and the object holding it, so it can replace the
        // whole object. After such a replacement the reference no longer exists and must not be
        // touched.
        f(*r, object);
    } else if (auto* a = std::get_if<Array>(&object.value)) {
        for (auto& item : a->items)
            visit_refs(item, f);
    } else if (auto* d = std::get_if<Dict>(&object.value)) {
        for (auto& e : d->entries)
            visit_refs(e.value, f);
    }
}
template <typename F>
void visit_refs(Dict& dict, F& f) {
    for (auto& e : dict.entries)
        visit_refs(e.value, f);
}
template <typename F>
void visit_refs(Indirect& object, F& f) {
    if (auto* o = std::get_if<Object>(&object)) {
        visit_refs(*o, f);
    } else {
        // Only the dictionary of a stream is searched; references written inside its data would
        // not be seen.
        visit_refs(std::get<Stream>(object).dict, f);
    }
}

}  // namespace

Dict& Dict::set(std::string_view key, Object value) {
    for (auto& e : entries) {
        if (e.key == key) {
            e.value = std::move(value);
            return *this;
        }
    }
    entries.push_back({std::string(key), std::move(value)});
    return *this;
}

// The pointer refers into `entries`, so a later set() that appends a key may invalidate it.
const Object* Dict::get(std::string_view key) const {
    for (const auto& e : entries) {
        if (e.key == key) return &e.value;
    }
    return nullptr;
}

Object text_string(std::string_view utf8) {
    bool ascii = true;
    for (const char c : utf8)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return LiteralString{std::string(utf8)};
    // FE FF marks the text as UTF-16BE. "é" becomes <FEFF00E9>.
    HexString s{{0xFE, 0xFF}};
    detail::for_each_code_point(utf8, [&](char32_t c) {
        detail::for_each_utf16_unit(c, [&](std::uint16_t u) { detail::append_u16(s.bytes, u); });
    });
    return s;
}

Stream make_stream(Dict dict, std::vector<std::uint8_t> data) {
    // The size is read before `data` is moved away on the next line. A Length already present is
    // replaced where it stands.
    dict.set("Length", data.size());
    return Stream{std::move(dict), std::move(data)};
}

Ref Document::reserve() {
    // The new slot holds nothing yet, so get() returns null for this number until set() fills it.
    objects_.emplace_back();
    return Ref{std::uint32_t(objects_.size())};
}

Ref Document::add(Indirect object) {
    objects_.emplace_back(std::move(object));
    return Ref{std::uint32_t(objects_.size())};
}

void Document::set(Ref ref, Indirect object) {
    // Number 0 is the default Ref and names no object, so the call does nothing. A number past the
    // end grows the table with empty slots.
    if (ref.number == 0) return;
    if (ref.number > objects_.size()) objects_.resize(ref.number);
    objects_[ref.number - 1] = std::move(object);
}

const Indirect* Document::get(Ref ref) const {
    if (ref.number == 0 || ref.number > objects_.size() || !objects_[ref.number - 1])
        return nullptr;
    return &*objects_[ref.number - 1];
}

void Document::prune_and_renumber() {
    std::vector<bool> reached(objects_.size() + 1, false);
    std::vector<std::uint32_t> pending;
    // Testing `reached` before pushing makes cycles end, such as a page and its parent that refer
    // to each other. Numbers outside the table are ignored.
    auto mark = [&](Ref& r, Object&) {
        if (r.number >= 1 && r.number <= objects_.size() && !reached[r.number]) {
            reached[r.number] = true;
            pending.push_back(r.number);
        }
    };
    visit_refs(trailer_, mark);
    while (!pending.empty()) {
        const std::uint32_t n = pending.back();
        pending.pop_back();
        if (objects_[n - 1]) visit_refs(*objects_[n - 1], mark);
    }
    std::vector<std::uint32_t> new_number(objects_.size() + 1, 0);
    std::vector<std::optional<Indirect>> kept;
    for (std::uint32_t n = 1; n <= objects_.size(); ++n) {
        // A slot that is referenced but was never filled is dropped as well. With slots 1 to 4,
        // all but 2 reached and 3 empty, object 1 stays 1, 4 becomes 2, and references to 3 become
        // null.
        if (reached[n] && objects_[n - 1]) {
            kept.push_back(std::move(objects_[n - 1]));
            new_number[n] = std::uint32_t(kept.size());
        }
    }
    // An entry of 0 means the target was not kept, so the reference turns into null instead of
    // pointing at some other object.
    auto rewrite = [&](Ref& r, Object& holder) {
        const std::uint32_t n = r.number < new_number.size() ? new_number[r.number] : 0;
        if (n == 0) {
            holder = Null{};
        } else {
            r.number = n;
        }
    };
    // Runs only once all new numbers are known, since references may point forward. Each reference
    // is visited once; a second pass would translate a number that is already new.
    for (auto& object : kept)
        visit_refs(*object, rewrite);
    visit_refs(trailer_, rewrite);
    objects_ = std::move(kept);
}

void Document::compress_streams() {
    for (auto& object : objects_) {
        if (!object) continue;
        auto* stream = std::get_if<Stream>(&*object);
        if (!stream || stream->dict.get("Filter")) continue;
        // compress2 needs the output capacity in `size` and replaces it with the packed length;
        // compressBound gives a capacity that suffices for any input.
        uLongf size = compressBound(uLong(stream->data.size()));
        std::vector<std::uint8_t> packed(size);
        if (compress2(packed.data(), &size, stream->data.data(), uLong(stream->data.size()), 9) !=
            Z_OK) {
            continue;
        }
        // With 100 bytes of data, a packed size of 80 is taken (99 < 100) but 81 is not. Otherwise
        // the stream keeps its data and gets no Filter.
        if (size + 19 < stream->data.size()) {
            packed.resize(size);
            stream->data = std::move(packed);
            stream->dict.set("Length", stream->data.size());
            stream->dict.set("Filter", name("FlateDecode"));
        }
    }
}

korvane::Result<std::vector<std::uint8_t>, std::string> Document::serialize() const {
    Out out;
    // The comment line of four bytes above 127 tells transfer tools that the file is binary.
    put(out, "%PDF-" + version_ + "\n%\xBB\xAD\xC0\xDE\n");
    const auto fail = [](std::uint32_t n) {
        return korvane::make_error("object " + std::to_string(n) +
                                   " holds a value PDF cannot express");
    };
    std::vector<std::size_t> offsets(objects_.size() + 1, 0);
    const auto write_stream = [&](const Dict& dict, const std::vector<std::uint8_t>& data) {
        if (!write_object(out, dict)) return false;
        put(out, "\nstream\n");
        out.insert(out.end(), data.begin(), data.end());
        // The line feed before endstream is not part of the data and is not counted in Length.
        put(out, "\nendstream");
        return true;
    };
    for (std::uint32_t n = 1; n <= objects_.size(); ++n) {
        const auto& object = objects_[n - 1];
        if (!object) continue;
        // The offset must point at the object's number, so it is taken before "n 0 obj" is
        // written.
        offsets[n] = out.size();
        put(out, std::to_string(n) + " 0 obj\n");
        bool ok = false;
        if (const auto* o = std::get_if<Object>(&*object)) {
            ok = write_object(out, *o);
        } else {
            const auto& s = std::get<Stream>(*object);
            ok = write_stream(s.dict, s.data);
        }
        if (!ok) return fail(n);
        put(out, "\nendobj\n");
    }

    // Cross-reference stream: W [1 4 2], one entry per number 0 .. xref number.
    const std::uint32_t xref_number = std::uint32_t(objects_.size()) + 1;
    const std::size_t xref_offset = out.size();
    // Offsets are stored in four bytes. They grow with the file and this is the largest, so one
    // test covers the casts below.
    if (xref_offset > 0xFFFFFFFFu) return korvane::make_error(std::string("file too large"));
    detail::ByteWriter table;
    const auto entry = [&](std::uint8_t type, std::uint32_t field2, std::uint16_t field3) {
        table.u8(type);
        table.u32(field2);
        table.u16(field3);
    };
    // Entry 0 is the head of the list of free numbers. Each entry takes 1 + 4 + 2 bytes, as the W
    // array declares.
    entry(0, 0, 0xFFFF);
    for (std::uint32_t n = 1; n <= objects_.size(); ++n) {
        if (objects_[n - 1]) {
            entry(1, std::uint32_t(offsets[n]), 0);
        } else {
            entry(0, 0, 0);
        }
    }
    // The cross-reference stream lists itself too. With 5 objects it is number 6, Size is 7 and
    // the table has 49 bytes.
    entry(1, std::uint32_t(xref_offset), 0);
    Dict xref;
    xref.set("Type", name("XRef"));
    xref.set("Size", std::int64_t(xref_number) + 1);
    xref.set("W", Array{{1, 4, 2}});
    xref.set("Index", Array{{0, std::int64_t(xref_number) + 1}});
    // A cross-reference stream also serves as the trailer, so the trailer's keys are copied in.
    // Length follows them, so a trailer key of that name cannot replace it.
    for (const auto& e : trailer_.entries)
        xref.set(e.key, e.value);
    xref.set("Length", table.size());
    put(out, std::to_string(xref_number) + " 0 obj\n");
    if (!write_stream(xref, table.bytes())) return fail(xref_number);
    put(out, "\nendobj\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF\n");
    return out;
}

korvane::Result<std::vector<std::uint8_t>, std::string> encode_content(
    const std::vector<ContentOperation>& operations) {
    Out out;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        // The line feed goes between operations, so none trails the last one, and an empty list
        // gives an empty buffer.
        if (i) out.push_back('\n');
        for (const auto& operand : operations[i].operands) {
            if (!write_object(out, operand)) {
                return korvane::make_error("operand of \"" + operations[i].op +
                                           "\" cannot be written");
            }
            out.push_back(' ');
        }
        put(out, operations[i].op);
    }
    return out;
}

}  // namespace pelmor::pdf
