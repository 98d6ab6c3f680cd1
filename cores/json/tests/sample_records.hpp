// Small records read through the core the way the data model's readers are,
// so that the tests can show each rule on a record of their own.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"

namespace korvane::json::samples {

enum class Dir : std::uint8_t { In, Out, Unknown };
// Names stand in the order of the enumerators, since a name's position is what ties it to a value:
// "out" at index 1 is Dir::Out. Reorder both together.
inline constexpr std::string_view kDirNames[] = {"in", "out", "unknown"};
enum class Mode : std::uint8_t { Paired, RawUrbs };
inline constexpr std::string_view kModeNames[] = {"paired", "raw-urbs"};

struct SetupPacket {
    std::uint8_t bm_request_type = 0;
    std::uint8_t b_request = 0;
    std::uint16_t w_value = 0;
    std::uint16_t w_index = 0;
    std::uint16_t w_length = 0;
    friend bool operator==(const SetupPacket&, const SetupPacket&) = default;
};

// The position in this array is the index read_setup receives and also the place of the value in
// the list form, so the order is part of the accepted format.
inline constexpr Field kSetupFields[] = {
    {"bmRequestType"}, {"bRequest"}, {"wValue"}, {"wIndex"}, {"wLength"}};
// The name appears word for word in error texts, as in "expected struct UsbSetupPacket", and the
// tests compare it.
inline constexpr RecordTable kSetupTable{"struct UsbSetupPacket", kSetupFields};

// read_record picks the field, from a key or from a list position, and the callback stores its
// value. The switch must follow the order of kSetupFields, and a sixth field would need a case of
// its own because default takes every index above 3.
inline bool read_setup(Reader& r, SetupPacket& s) {
    return r.read_record(kSetupTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_u8(s.bm_request_type);
            case 1:
                return r.read_u8(s.b_request);
            case 2:
                return r.read_u16(s.w_value);
            case 3:
                return r.read_u16(s.w_index);
            default:
                return r.read_u16(s.w_length);
        }
    });
}

// Transfer-like: required, optional and enumeration fields and a nested record.
struct Sample {
    std::string id;
    std::optional<std::uint16_t> bus;
    Dir direction = Dir::Unknown;
    std::uint8_t endpoint = 0;
    std::optional<std::int32_t> status;
    std::uint64_t length = 0;
    std::optional<SetupPacket> setup;
    std::optional<std::string> data_ref;
    std::optional<Dir> filter;
    friend bool operator==(const Sample&, const Sample&) = default;
};

// An Optional field may be missing from the keyed form, but the list form needs all nine elements,
// with null for the empty ones. The others must be present in both.
inline constexpr Field kSampleFields[] = {
    {"id"},
    {"bus", Presence::Optional},
    {"direction"},
    {"endpoint"},
    {"status", Presence::Optional},
    {"length"},
    {"setup", Presence::Optional},
    {"dataRef", Presence::Optional},
    {"filter", Presence::Optional},
};
inline constexpr RecordTable kSampleTable{"struct Sample", kSampleFields};

// Cases follow kSampleFields by index, with filter as the default. Returning the result of each
// read is what passes a failure up to read_record.
inline bool read_sample(Reader& r, Sample& s) {
    return r.read_record(kSampleTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_string(s.id);
            case 1:
                return r.read_optional_u16(s.bus);
            case 2:
                return r.read_enum(kDirNames, s.direction);
            case 3:
                return r.read_u8(s.endpoint);
            case 4:
                return r.read_optional_i32(s.status);
            case 5:
                return r.read_usize(s.length);
            case 6:
                // read_optional expects a callback that takes just the value, so the lambda
                // supplies the reader.
                return r.read_optional(s.setup, [&](SetupPacket& v) { return read_setup(r, v); });
            case 7:
                return r.read_optional_text(s.data_ref);
            default:
                return r.read_optional_enum(kDirNames, s.filter);
        }
    });
}

// Writes the keyed form under the same names and in the same order as kSampleFields. A field added
// there has to be added here too, or the round trip loses it.
inline void write_sample(Writer& w, const Sample& s) {
    w.begin_object();
    w.key("id").string(s.id);
    w.key("bus").u64(s.bus);
    w.key("direction").enumeration(s.direction, kDirNames);
    w.key("endpoint").u64(s.endpoint);
    w.key("status").i64(s.status);
    w.key("length").u64(s.length);
    // The key is already written at this point, so each branch below must write exactly one value.
    w.key("setup");
    if (s.setup) {
        w.begin_object();
        w.key("bmRequestType").u64(s.setup->bm_request_type);
        w.key("bRequest").u64(s.setup->b_request);
        w.key("wValue").u64(s.setup->w_value);
        w.key("wIndex").u64(s.setup->w_index);
        w.key("wLength").u64(s.setup->w_length);
        w.end_object();
    } else {
        w.null();
    }
    w.key("dataRef").string(s.data_ref);
    w.key("filter").enumeration(s.filter, kDirNames);
    w.end_object();
}

struct Ref {
    std::string kind;
    std::string id;
    friend bool operator==(const Ref&, const Ref&) = default;
};

inline constexpr Field kRefFields[] = {{"kind"}, {"id"}};
inline constexpr RecordTable kRefTable{"struct EvidenceRef", kRefFields};

// Diagnostic-like: two defaulted fields in the middle and a float that reads
// null as its default.
struct Finding {
    std::string id;
    Mode mode = Mode::Paired;
    std::string rule_id;
    // The same 0.75 is passed to read_f32_or_null in read_finding. The initializer covers a
    // missing field and the argument covers null, so the two have to agree.
    float confidence = 0.75f;
    std::string title;
    std::vector<Ref> related;
    friend bool operator==(const Finding&, const Finding&) = default;
};

// Defaulted fields may be missing even from the list form, where the length check passes over
// them. That differs from Optional fields, which need a null there.
inline constexpr Field kFindingFields[] = {
    {"id"},    {"mode"},    {"ruleId", Presence::Defaulted}, {"confidence", Presence::Defaulted},
    {"title"}, {"related"},
};
inline constexpr RecordTable kFindingTable{"struct Diagnostic", kFindingFields};

inline bool read_finding(Reader& r, Finding& f) {
    return r.read_record(kFindingTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_string(f.id);
            case 1:
                return r.read_enum(kModeNames, f.mode);
            case 2:
                return r.read_string(f.rule_id);
            case 3:
                return r.read_f32_or_null(f.confidence, 0.75f);
            case 4:
                return r.read_string(f.title);
            default:
                return r.read_list([&] {
                    // The reference stays valid while the record is read, because the vector does
                    // not grow again until the next element starts.
                    Ref& ref = f.related.emplace_back();
                    return r.read_record(kRefTable, [&](std::size_t i) {
                        return r.read_string(i == 0 ? ref.kind : ref.id);
                    });
                });
        }
    });
}

// Descriptor-like: a tree of nodes, each with a text map.
struct Node {
    std::string id;
    std::map<std::string, std::string> fields;
    // A vector of the type being defined is allowed since C++17, and it lets a node own its whole
    // subtree by value.
    std::vector<Node> children;
    friend bool operator==(const Node&, const Node&) = default;
};

inline constexpr Field kNodeFields[] = {{"id"}, {"fields"}, {"children"}};
inline constexpr RecordTable kNodeTable{"struct UsbDescriptorNode", kNodeFields};

inline bool read_node(Reader& r, Node& n) {
    return r.read_record(kNodeTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_string(n.id);
            case 1:
                return r.read_text_map(n.fields);
            default:
                // Calls itself for each child, so call depth follows the nesting of the text and
                // is bounded by the reader's level limit. A nested call appends to the child's own
                // vector, which leaves the reference passed here valid.
                return r.read_list([&] { return read_node(r, n.children.emplace_back()); });
        }
    });
}

// Recurses over the children without a limit of its own, so it can write a tree too deep for
// read_node to read back, as the 64-level test does. A leaf still gets an empty children list,
// since read_node requires that field.
inline void write_node(Writer& w, const Node& n) {
    w.begin_object();
    w.key("id").string(n.id);
    w.key("fields").text_map(n.fields);
    w.key("children").begin_array();
    for (const Node& child : n.children)
        write_node(w, child);
    w.end_array();
    w.end_object();
}

}  // namespace korvane::json::samples
