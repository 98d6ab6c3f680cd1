// A minimal PDF object model and writer: ordered dictionaries, arrays, numbers,
// names, strings, references and streams; Flate compression; serialisation as
// PDF 1.5 with a cross-reference stream.
//
// Invariants: (1) dictionaries keep insertion order and setting an existing key
// replaces its value in place; (2) object numbers are 1-based and a new object
// takes the highest number so far plus one; (3) serialising writes the objects in
// number order and fails by value (never a partial buffer) on a value PDF cannot
// express, such as a non-finite real. Single-threaded per document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace pelmor::pdf {

struct Object;
struct DictEntry;

struct Null {
    friend bool operator==(Null, Null) = default;
};
struct Name {
    std::string value;  // without the slash
    friend bool operator==(const Name&, const Name&) = default;
};
struct LiteralString {
    std::string bytes;
    friend bool operator==(const LiteralString&, const LiteralString&) = default;
};
struct HexString {
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const HexString&, const HexString&) = default;
};
struct Ref {
    std::uint32_t number = 0;  // generation 0
    friend bool operator==(Ref, Ref) = default;
};
struct Array {
    std::vector<Object> items;
};
struct Dict {
    std::vector<DictEntry> entries;

    // Replaces the value of an existing key, else appends the key.
    Dict& set(std::string_view key, Object value);
    const Object* get(std::string_view key) const;
};

struct Object {
    std::variant<Null, bool, std::int64_t, float, Name, LiteralString, HexString, Ref, Array, Dict>
        value;

    // Defined below, once DictEntry is complete.
    Object();
    Object(Null);
    Object(bool b);
    Object(int v);
    Object(std::int64_t v);
    Object(std::size_t v);
    Object(float v);
    Object(Name n);
    Object(LiteralString s);
    Object(HexString s);
    Object(Ref r);
    Object(Array a);
    Object(Dict d);
};

struct DictEntry {
    std::string key;
    Object value;
};

inline Object::Object() = default;
inline Object::Object(Null) {}
inline Object::Object(bool b) : value(b) {}
inline Object::Object(int v) : value(std::int64_t(v)) {}
inline Object::Object(std::int64_t v) : value(v) {}
inline Object::Object(std::size_t v) : value(std::int64_t(v)) {}
inline Object::Object(float v) : value(v) {}
inline Object::Object(Name n) : value(std::move(n)) {}
inline Object::Object(LiteralString s) : value(std::move(s)) {}
inline Object::Object(HexString s) : value(std::move(s)) {}
inline Object::Object(Ref r) : value(r) {}
inline Object::Object(Array a) : value(std::move(a)) {}
inline Object::Object(Dict d) : value(std::move(d)) {}

inline Name name(std::string_view n) {
    return Name{std::string(n)};
}

// A text as a PDF text string: a literal string of its bytes when it is all ASCII,
// else FE FF and its UTF-16BE code units as a hexadecimal string.
Object text_string(std::string_view utf8);

struct Stream {
    Dict dict;  // "Length" is its last key when made by make_stream
    std::vector<std::uint8_t> data;
};
// A stream whose dictionary gets "Length" appended.
Stream make_stream(Dict dict, std::vector<std::uint8_t> data);

using Indirect = std::variant<Object, Stream>;

class Document {
  public:
    explicit Document(std::string version) : version_(std::move(version)) {}

    // A fresh number for an object stored later with set().
    Ref reserve();
    Ref add(Indirect object);
    void set(Ref ref, Indirect object);
    const Indirect* get(Ref ref) const;
    std::uint32_t highest_number() const { return std::uint32_t(objects_.size()); }

    Dict& trailer() { return trailer_; }
    const Dict& trailer() const { return trailer_; }

    // Drops objects not reachable from the trailer and numbers the rest densely
    // from 1 in their present order, rewriting every reference.
    void prune_and_renumber();
    // Flate (zlib level 9) for every stream without "Filter", kept only when the
    // result is more than 19 bytes shorter.
    void compress_streams();
    // The whole file: header, objects, cross-reference stream, startxref, %%EOF.
    korvane::Result<std::vector<std::uint8_t>, std::string> serialize() const;

  private:
    std::string version_;
    std::vector<std::optional<Indirect>> objects_;  // index = number - 1
    Dict trailer_;
};

// One content-stream operation: operands, each followed by a blank, then the operator.
struct ContentOperation {
    std::string op;
    std::vector<Object> operands;
};
// Operations separated by line feeds; fails on a value PDF cannot express.
korvane::Result<std::vector<std::uint8_t>, std::string> encode_content(
    const std::vector<ContentOperation>& operations);

}  // namespace pelmor::pdf
