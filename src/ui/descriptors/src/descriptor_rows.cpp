// The tree rows of the Descriptors workspace (descriptor_rows.hpp).
#include "ui/descriptors/descriptor_rows.hpp"

namespace korvane::descriptors {
namespace {

// The length of a white-space character (ASCII, no-break, the general punctuation spaces,
// the line and paragraph separators and the ideographic space) at the start of `s`, or 0.
std::size_t space_at_start(std::string_view s) {
    if (s.empty()) return 0;
    const unsigned char c = static_cast<unsigned char>(s[0]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    // starts_with is false when `s` is shorter than the pattern, so this test needs no length
    // check. The next one reads s[1] and s[2] itself and must check the size first.
    if (s.starts_with("\xC2\xA0") || s.starts_with("\xC2\x85")) return 2;
    if (s.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(s[1]) == 0x80) {
        // The third byte tells the characters of this block apart: 0x80 to 0x8A are U+2000 to
        // U+200A, 0xA8 and 0xA9 are U+2028 and U+2029, 0xAF is U+202F. The zero-width space (0x8B)
        // is not counted as white space.
        const unsigned char d = static_cast<unsigned char>(s[2]);
        if (d <= 0x8A || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
    }
    if (s.starts_with("\xE2\x81\x9F") || s.starts_with("\xE3\x80\x80") ||
        s.starts_with("\xE1\x9A\x80"))
        return 3;
    return 0;
}

// Tries the last 1, 2 and 3 bytes and accepts a suffix only when the space at its start fills it,
// so a multi-byte space is cut whole. For "480" followed by E3 80 80, the suffixes of 1 and 2
// bytes give 0 and the one of 3 bytes gives 3.
std::size_t space_at_end(std::string_view s) {
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
        if (space_at_start(s.substr(s.size() - n)) == n) return n;
    }
    return 0;
}

// Returns a view into the caller's text, which must outlive the result. Both loops end because a
// pass removes at least one byte and an empty view gives 0.
std::string_view trim_space(std::string_view s) {
    while (std::size_t n = space_at_start(s))
        s.remove_prefix(n);
    while (std::size_t n = space_at_end(s))
        s.remove_suffix(n);
    return s;
}

// `badge` views a string literal, so it stays valid however long a row keeps it. `tone` is the
// number that tone_color turns into a theme colour.
struct KindStyle {
    std::string_view badge;
    std::uint8_t tone;
};

// The match is exact, so a kind spelt in any other way gets the muted "DESC" of the last line.
KindStyle kind_style(std::string_view kind) {
    if (kind == "device-descriptor") return {"DEV", 1};
    if (kind == "configuration-descriptor") return {"CFG", 2};
    if (kind == "interface-descriptor") return {"IF", 3};
    if (kind == "endpoint-descriptor") return {"EP", 0};
    if (kind == "bos-descriptor") return {"BOS", 1};
    return {"DESC", 0};
}

// Fills everything that depends on the device alone. The caller still has to set `is_last`, which
// depends on what follows the row; parent, depth and guides keep their defaults, as a device is a
// top row.
DescriptorTreeRow device_row(const UsbDeviceSummary& device, std::size_t index) {
    DescriptorTreeRow row;
    // The index keeps ids distinct even if two devices share a key. The first device with key
    // "usb-1-7" gets "dev-0-usb-1-7".
    row.id = "dev-" + std::to_string(index) + "-" + device.key;
    // Both halves are needed: a device with just one of them is shown as having none.
    const bool has_vidpid = device.vid && device.pid;
    if (device.product) {
        row.title = *device.product;
    } else if (has_vidpid) {
        row.title = *device.vid + ":" + *device.pid;
    } else {
        row.title = device.key;
    }
    const std::string vidpid = has_vidpid ? *device.vid + ":" + *device.pid : std::string("\u2014");
    const unsigned bus = device.bus.value_or(0);
    const unsigned addr = device.address.value_or(0);
    const std::string speed = link_speed_name(device.speed);
    // The subtitle takes the speed text as it came, untrimmed, and adds "M", whereas the Speed
    // field and stat use link_speed_name.
    row.subtitle = vidpid + " · Bus " + std::to_string(bus) + " Addr " + std::to_string(addr) +
                   " · " + (device.speed ? *device.speed + "M" : std::string("USB"));
    row.fields.emplace_back("Device Name", row.title);
    row.fields.emplace_back("VID:PID", vidpid);
    row.fields.emplace_back("Bus / Address",
                            "Bus " + std::to_string(bus) + " · Address " + std::to_string(addr));
    row.fields.emplace_back("Speed", speed);
    row.fields.emplace_back("Device Class", device.device_class.value_or("Unspecified"));
    if (device.manufacturer) row.fields.emplace_back("Manufacturer", *device.manufacturer);
    if (device.serial) row.fields.emplace_back("Serial Number", *device.serial);
    // Interfaces come after the optional fields, so their place in the list shifts with them. One
    // without a number is shown as #0.
    for (const UsbInterfaceSummary& iface : device.interfaces) {
        row.fields.emplace_back(
            "Interface #" + std::to_string(static_cast<unsigned>(iface.number.value_or(0))),
            iface.class_name + " (" + iface.driver.value_or("unbound") + ")");
    }
    // Set for device rows alone; flatten_descriptor_node leaves `stats` unset.
    row.stats = std::array<DescriptorStat, 4>{
        DescriptorStat{"desc.stat_vid_pid", vidpid},
        DescriptorStat{"desc.stat_bus_addr",
                       "Bus " + std::to_string(bus) + " · Addr " + std::to_string(addr)},
        DescriptorStat{"desc.stat_speed", speed},
        DescriptorStat{"desc.stat_interfaces", std::to_string(device.interfaces.size())},
    };
    // The crumb trail starts with the device itself, and the rows below it append to a copy.
    row.crumbs = {{row.id, row.title}};
    row.kind_label = "USB Device";
    row.badge = "USB";
    row.tone = 1;
    return row;
}

}  // namespace

// Compares the trimmed text, so " 480 " is found as "480". Missing or blank text gives "USB", and
// a speed outside the list comes back trimmed but otherwise unchanged.
std::string link_speed_name(const std::optional<std::string>& speed) {
    if (!speed) return "USB";
    const std::string_view s = trim_space(*speed);
    if (s.empty()) return "USB";
    if (s == "1.5") return "1.5 Mbps (Low-Speed)";
    if (s == "12") return "12 Mbps (Full-Speed)";
    if (s == "480") return "480 Mbps (High-Speed)";
    if (s == "5000") return "5 Gbps (SuperSpeed)";
    if (s == "10000") return "10 Gbps (SuperSpeed+)";
    return std::string(s);
}

// Takes the first `n` fields in key order, as the map is sorted, or fewer if there are not so
// many.
std::vector<std::string> format_field_lines(const std::map<std::string, std::string>& fields,
                                            std::size_t n) {
    std::vector<std::string> out;
    for (auto it = fields.begin(); it != fields.end() && out.size() < n; ++it) {
        out.push_back(it->first + ": " + it->second);
    }
    return out;
}

std::vector<FieldPair> collect_field_pairs(const std::map<std::string, std::string>& fields) {
    return {fields.begin(), fields.end()};
}

// Finds direct children only, in row order. The pointers lead into `rows` and are void once that
// vector is changed or destroyed.
std::vector<const DescriptorTreeRow*> collect_child_entries(
    const std::vector<DescriptorTreeRow>& rows, const DescriptorTreeRow& row) {
    std::vector<const DescriptorTreeRow*> out;
    for (const DescriptorTreeRow& r : rows) {
        if (r.parent_id && *r.parent_id == row.id) out.push_back(&r);
    }
    return out;
}

std::vector<std::string> format_field_pair_lines(const std::vector<FieldPair>& pairs) {
    std::vector<std::string> out;
    out.reserve(pairs.size());
    for (const auto& [label, value] : pairs)
        out.push_back(label + ": " + value);
    return out;
}

// Appends the node and then its whole subtree, so a parent comes before its children in `out`.
// `guides` must hold `depth` entries: none for a root without a device, one for a root under a
// device, and one more for each level below. `path` holds the child positions, so siblings with
// equal node ids still get different row ids.
void flatten_descriptor_node(const UsbDescriptorNode& node,
                             const std::optional<std::string>& parent_id, std::uint64_t depth,
                             bool is_last, std::vector<bool> guides,
                             const std::vector<Crumb>& parent_crumbs, const std::string& path,
                             std::vector<DescriptorTreeRow>& out) {
    DescriptorTreeRow row;
    row.id = path + "-" + node.id;
    const KindStyle style = kind_style(node.kind);
    row.badge = style.badge;
    row.tone = style.tone;
    const std::vector<std::string> lines = format_field_lines(node.fields, 2);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) row.subtitle += " · ";
        row.subtitle += lines[i];
    }
    row.crumbs = parent_crumbs;
    row.crumbs.emplace_back(row.id, node.title);
    row.title = node.title;
    row.fields = collect_field_pairs(node.fields);
    row.kind_label = node.kind;
    for (char& c : row.kind_label)
        if (c == '-') c = ' ';
    row.packet_id = node.packet_id;
    row.parent_id = parent_id;
    row.depth = depth;
    row.is_last = is_last;
    row.guides = guides;
    // An index stays right when `out` reallocates during the recursion, where a reference to the
    // new row would not.
    const std::size_t at = out.size();
    out.push_back(std::move(row));

    const std::size_t count = node.children.size();
    for (std::size_t k = 0; k < count; ++k) {
        std::vector<bool> child_guides = guides;
        // The last entry is the node's own column. Beneath its children that line runs on only if
        // a sibling of the node follows. A root without a device has no such column.
        if (!child_guides.empty()) child_guides.back() = !is_last;
        // The child's own column: true while a later sibling follows. An only child of a node with
        // {true} that is not last thus gets {true, false}.
        child_guides.push_back(k + 1 < count);
        // `out` may grow: copy what the children need before recursing.
        const std::string id = out[at].id;
        const std::vector<Crumb> crumbs = out[at].crumbs;
        flatten_descriptor_node(node.children[k], id, depth + 1, k + 1 == count,
                                std::move(child_guides), crumbs, path + "_" + std::to_string(k),
                                out);
    }
}

std::vector<DescriptorTreeRow> build_descriptor_tree_rows(
    const std::vector<UsbDeviceSummary>& devices, const std::vector<UsbDescriptorNode>& roots) {
    std::vector<DescriptorTreeRow> out;
    const std::size_t m = roots.size();
    // Without devices the roots themselves are the top rows: depth 0, no parent, no guides and no
    // inherited crumbs.
    if (devices.empty()) {
        for (std::size_t j = 0; j < m; ++j) {
            flatten_descriptor_node(roots[j], std::nullopt, 0, j + 1 == m, {}, {},
                                    "d" + std::to_string(j), out);
        }
        return out;
    }
    // Which device each root hangs under: the first with its key, else the first device.
    std::vector<std::size_t> owner(m, 0);
    for (std::size_t j = 0; j < m; ++j) {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (devices[i].key == roots[j].device_key) {
                owner[j] = i;
                break;
            }
        }
    }
    std::vector<std::size_t> mine;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        mine.clear();
        for (std::size_t j = 0; j < m; ++j)
            if (owner[j] == i) mine.push_back(j);
        DescriptorTreeRow dev = device_row(devices[i], i);
        // A device is last only if no row follows it, so even the final device is not last when it
        // has descriptors of its own.
        dev.is_last = i + 1 == devices.size() && mine.empty();
        // Id and crumbs are copied here because `dev` is moved into `out` before its descriptors
        // are flattened.
        const std::optional<std::string> parent = dev.id;
        const std::vector<Crumb> crumbs = dev.crumbs;
        out.push_back(std::move(dev));
        const std::size_t c = mine.size();
        for (std::size_t k = 0; k < c; ++k) {
            // The number is the position in `roots`, not in `mine`, so root ids stay distinct
            // across devices. A device that owns roots 1 and 2 gets "d1" and "d2".
            std::string root_id = "d";
            root_id += std::to_string(mine[k]);
            flatten_descriptor_node(roots[mine[k]], parent, 1, k + 1 == c, {k + 1 < c}, crumbs,
                                    std::move(root_id), out);
        }
    }
    return out;
}

}  // namespace korvane::descriptors
