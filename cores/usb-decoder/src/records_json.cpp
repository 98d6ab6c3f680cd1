#include "usb/records_json.hpp"

#include <array>
#include <cstring>
#include <limits>

namespace korvane {

using json::Field;
using json::Presence;
using json::Reader;
using json::RecordTable;
using json::Writer;

namespace {

constexpr Field kSetupFields[] = {
    {"bmRequestType"}, {"bRequest"}, {"wValue"}, {"wIndex"}, {"wLength"},
};

constexpr Field kTransferFields[] = {
    {"id"},
    {"timestamp"},
    {"urbId"},
    {"eventType"},
    {"deviceKey"},
    {"bus", Presence::Optional},
    {"address", Presence::Optional},
    {"direction"},
    {"endpoint"},
    {"endpointLabel"},
    {"transferType"},
    {"status", Presence::Optional},
    {"requestedLength"},
    {"actualLength"},
    {"capturedLength"},
    {"setup", Presence::Optional},
    {"dataRef", Presence::Optional},
};

constexpr Field kNodeFields[] = {
    {"id"},     {"deviceKey"}, {"packetId", Presence::Optional}, {"kind"}, {"title"},
    {"fields"}, {"children"},
};

constexpr Field kEventFields[] = {
    {"id"},    {"timestamp"}, {"packetId"}, {"deviceKey"}, {"decoder"},
    {"event"}, {"summary"},   {"detail"},   {"severity"},
};

}  // namespace

const RecordTable kUsbSetupPacketTable{"struct UsbSetupPacket", kSetupFields};
const RecordTable kUsbTransferTable{"struct UsbTransfer", kTransferFields};
const RecordTable kUsbDescriptorNodeTable{"struct UsbDescriptorNode", kNodeFields};
const RecordTable kDecodedEventTable{"struct DecodedEvent", kEventFields};

std::size_t match_transfer_key(std::string_view key) {
    return json::match_key(kUsbTransferTable, key);
}
std::size_t match_descriptor_node_key(std::string_view key) {
    return json::match_key(kUsbDescriptorNodeTable, key);
}
std::size_t match_decoded_event_key(std::string_view key) {
    return json::match_key(kDecodedEventTable, key);
}

// ---- writers --------------------------------------------------------------------

void write_setup_packet_json(Writer& w, const UsbSetupPacket& setup) {
    w.begin_object();
    w.key("bmRequestType").u64(setup.bm_request_type);
    w.key("bRequest").u64(setup.b_request);
    w.key("wValue").u64(setup.w_value);
    w.key("wIndex").u64(setup.w_index);
    w.key("wLength").u64(setup.w_length);
    w.end_object();
}

void write_transfer_json(Writer& w, const UsbTransfer& t) {
    w.begin_object();
    w.key("id").string(t.id);
    w.key("timestamp").string(t.timestamp);
    w.key("urbId").string(t.urb_id);
    w.key("eventType").string(t.event_type);
    w.key("deviceKey").string(t.device_key);
    w.key("bus").u64(t.bus);
    w.key("address").u64(t.address);
    w.key("direction").enumeration(t.direction, kTransferDirectionSpellings);
    w.key("endpoint").u64(t.endpoint);
    w.key("endpointLabel").string(t.endpoint_label);
    w.key("transferType").enumeration(t.transfer_type, kTransferTypeSpellings);
    w.key("status").i64(t.status);
    w.key("requestedLength").u64(t.requested_length);
    w.key("actualLength").u64(t.actual_length);
    w.key("capturedLength").u64(t.captured_length);
    write_optional_member(w, "setup", t.setup, write_setup_packet_json);
    w.key("dataRef").string(t.data_ref);
    w.end_object();
}

void write_descriptor_node_json(Writer& w, const UsbDescriptorNode& node) {
    w.begin_object();
    w.key("id").string(node.id);
    w.key("deviceKey").string(node.device_key);
    w.key("packetId").string(node.packet_id);
    w.key("kind").string(node.kind);
    w.key("title").string(node.title);
    w.key("fields").text_map(node.fields);
    write_array_member(w, "children", node.children, write_descriptor_node_json);
    w.end_object();
}

void write_decoded_event_json(Writer& w, const DecodedEvent& e) {
    w.begin_object();
    w.key("id").string(e.id);
    w.key("timestamp").string(e.timestamp);
    w.key("packetId").string(e.packet_id);
    w.key("deviceKey").string(e.device_key);
    w.key("decoder").string(e.decoder);
    w.key("event").string(e.event);
    w.key("summary").string(e.summary);
    w.key("detail").string(e.detail);
    w.key("severity").enumeration(e.severity, kSeveritySpellings);
    w.end_object();
}

// ---- readers --------------------------------------------------------------------

bool read_transfer_direction(Reader& r, TransferDirection& out) {
    return r.read_enum(kTransferDirectionSpellings, out);
}
bool read_transfer_type(Reader& r, TransferType& out) {
    return r.read_enum(kTransferTypeSpellings, out);
}
bool read_severity(Reader& r, Severity& out) {
    return r.read_enum(kSeveritySpellings, out);
}
bool read_optional_direction(Reader& r, std::optional<TransferDirection>& out) {
    return r.read_optional_enum(kTransferDirectionSpellings, out);
}
bool read_optional_transfer_type(Reader& r, std::optional<TransferType>& out) {
    return r.read_optional_enum(kTransferTypeSpellings, out);
}

bool read_setup_packet_json(Reader& r, UsbSetupPacket& out) {
    return r.read_record(kUsbSetupPacketTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_u8(out.bm_request_type);
            case 1:
                return r.read_u8(out.b_request);
            case 2:
                return r.read_u16(out.w_value);
            case 3:
                return r.read_u16(out.w_index);
            default:
                return r.read_u16(out.w_length);
        }
    });
}

bool read_optional_setup_packet(Reader& r, std::optional<UsbSetupPacket>& out) {
    return r.read_optional(out, [&](UsbSetupPacket& v) { return read_setup_packet_json(r, v); });
}

bool read_transfer(Reader& r, UsbTransfer& t) {
    return r.read_record(kUsbTransferTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_string(t.id);
            case 1:
                return r.read_string(t.timestamp);
            case 2:
                return r.read_string(t.urb_id);
            case 3:
                return r.read_string(t.event_type);
            case 4:
                return r.read_string(t.device_key);
            case 5:
                return r.read_optional_u16(t.bus);
            case 6:
                return r.read_optional_u16(t.address);
            case 7:
                return read_transfer_direction(r, t.direction);
            case 8:
                return r.read_u8(t.endpoint);
            case 9:
                return r.read_string(t.endpoint_label);
            case 10:
                return read_transfer_type(r, t.transfer_type);
            case 11:
                return r.read_optional_i32(t.status);
            case 12:
                return r.read_usize(t.requested_length);
            case 13:
                return r.read_usize(t.actual_length);
            case 14:
                return r.read_usize(t.captured_length);
            case 15:
                return read_optional_setup_packet(r, t.setup);
            default:
                return r.read_optional_text(t.data_ref);
        }
    });
}

bool read_descriptor_node(Reader& r, UsbDescriptorNode& node) {
    return r.read_record(kUsbDescriptorNodeTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_string(node.id);
            case 1:
                return r.read_string(node.device_key);
            case 2:
                return r.read_optional_text(node.packet_id);
            case 3:
                return r.read_string(node.kind);
            case 4:
                return r.read_string(node.title);
            case 5:
                return r.read_text_map(node.fields);
            default:
                return read_descriptor_node_list(r, node.children);
        }
    });
}

bool read_descriptor_node_list(Reader& r, std::vector<UsbDescriptorNode>& out) {
    return r.read_list([&] { return read_descriptor_node(r, out.emplace_back()); });
}

bool read_decoded_event(Reader& r, DecodedEvent& e) {
    return r.read_record(kDecodedEventTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_string(e.id);
            case 1:
                return r.read_string(e.timestamp);
            case 2:
                return r.read_string(e.packet_id);
            case 3:
                return r.read_string(e.device_key);
            case 4:
                return r.read_string(e.decoder);
            case 5:
                return r.read_string(e.event);
            case 6:
                return r.read_string(e.summary);
            case 7:
                return r.read_string(e.detail);
            default:
                return read_severity(r, e.severity);
        }
    });
}

namespace {

// The compact texts that the record writers make, read without the general
// reader: the writer's keys in the writer's order, texts without escapes or
// bytes past ASCII, integers without a sign (a status excepted), fraction or
// exponent, nothing after the closing brace. Anything else returns false, and
// the general reader reads the text again from the start, so that every other
// text gives what it always gave: the same record or the same error.
class CompactText {
  public:
    explicit CompactText(std::string_view text)
        : pos_(text.data()), end_(text.data() + text.size()) {}

    bool transfer(UsbTransfer& t) {
        return literal("{\"id\":") && text(t.id) && literal(",\"timestamp\":") &&
               text(t.timestamp) && literal(",\"urbId\":") && text(t.urb_id) &&
               literal(",\"eventType\":") && text(t.event_type) && literal(",\"deviceKey\":") &&
               text(t.device_key) && literal(",\"bus\":") && optional_unsigned(t.bus) &&
               literal(",\"address\":") && optional_unsigned(t.address) &&
               literal(",\"direction\":") &&
               enumeration(kTransferDirectionSpellings, t.direction) && literal(",\"endpoint\":") &&
               unsigned_value(t.endpoint) && literal(",\"endpointLabel\":") &&
               text(t.endpoint_label) && literal(",\"transferType\":") &&
               enumeration(kTransferTypeSpellings, t.transfer_type) && literal(",\"status\":") &&
               optional_status(t.status) && literal(",\"requestedLength\":") &&
               unsigned_value(t.requested_length) && literal(",\"actualLength\":") &&
               unsigned_value(t.actual_length) && literal(",\"capturedLength\":") &&
               unsigned_value(t.captured_length) && literal(",\"setup\":") && setup(t.setup) &&
               literal(",\"dataRef\":") && optional_text(t.data_ref) && literal("}") &&
               pos_ == end_;
    }

    bool decoded_event(DecodedEvent& e) {
        return literal("{\"id\":") && text(e.id) && literal(",\"timestamp\":") &&
               text(e.timestamp) && literal(",\"packetId\":") && text(e.packet_id) &&
               literal(",\"deviceKey\":") && text(e.device_key) && literal(",\"decoder\":") &&
               text(e.decoder) && literal(",\"event\":") && text(e.event) &&
               literal(",\"summary\":") && text(e.summary) && literal(",\"detail\":") &&
               text(e.detail) && literal(",\"severity\":") &&
               enumeration(kSeveritySpellings, e.severity) && literal("}") && pos_ == end_;
    }

  private:
    bool literal(std::string_view expected) {
        if (static_cast<std::size_t>(end_ - pos_) < expected.size() ||
            std::memcmp(pos_, expected.data(), expected.size()) != 0) {
            return false;
        }
        pos_ += expected.size();
        return true;
    }
    bool null() { return literal("null"); }
    bool at_null() const { return pos_ != end_ && *pos_ == 'n'; }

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
    bool optional_text(std::optional<std::string>& out) {
        if (at_null()) return null();
        return text(out.emplace());
    }
    template <typename E>
    bool enumeration(json::Spellings names, E& out) {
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
    template <typename T>
    bool optional_unsigned(std::optional<T>& out) {
        if (at_null()) return null();
        return unsigned_value(out.emplace());
    }
    bool optional_status(std::optional<std::int32_t>& out) {
        if (at_null()) return null();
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
    bool setup(std::optional<UsbSetupPacket>& out) {
        if (at_null()) return null();
        UsbSetupPacket& s = out.emplace();
        return literal("{\"bmRequestType\":") && unsigned_value(s.bm_request_type) &&
               literal(",\"bRequest\":") && unsigned_value(s.b_request) &&
               literal(",\"wValue\":") && unsigned_value(s.w_value) && literal(",\"wIndex\":") &&
               unsigned_value(s.w_index) && literal(",\"wLength\":") &&
               unsigned_value(s.w_length) && literal("}");
    }

    static constexpr std::array<bool, 256> kPlain = [] {
        std::array<bool, 256> table{};
        for (int c = 0x20; c < 0x80; ++c)
            table[c] = c != '"' && c != '\\';
        return table;
    }();

    const char* pos_;
    const char* end_;
};

// A record read whole from `text` by one of the *_json_into readers.
template <typename T>
Result<T, json::JsonError> whole_text(std::string_view text,
                                      Status<json::JsonError> (*read_into)(std::string_view, T&)) {
    T value{};
    if (auto read = read_into(text, value); !read) return make_error(std::move(read).error());
    return value;
}

}  // namespace

Status<json::JsonError> read_transfer_json_into(std::string_view text, UsbTransfer& out) {
    if (CompactText(text).transfer(out)) return Unit{};
    out = UsbTransfer{};
    return json::read_document_into(text, out, read_transfer);
}

Result<UsbTransfer, json::JsonError> read_transfer_json(std::string_view text) {
    return whole_text<UsbTransfer>(text, read_transfer_json_into);
}

Result<UsbDescriptorNode, json::JsonError> read_descriptor_node_json(std::string_view text) {
    return json::read_document<UsbDescriptorNode>(text, read_descriptor_node);
}

Status<json::JsonError> read_decoded_event_json_into(std::string_view text, DecodedEvent& out) {
    if (CompactText(text).decoded_event(out)) return Unit{};
    out = DecodedEvent{};
    return json::read_document_into(text, out, read_decoded_event);
}

Result<DecodedEvent, json::JsonError> read_decoded_event_json(std::string_view text) {
    return whole_text<DecodedEvent>(text, read_decoded_event_json_into);
}

}  // namespace korvane
