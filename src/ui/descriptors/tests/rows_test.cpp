// The tree rows: device rows, descriptor flattening, grouping under the owning device, and
// the rows of real captures.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "domain/import.hpp"
#include "testsupport/paths.hpp"
#include "ui/descriptors/descriptor_rows.hpp"

namespace korvane {
namespace {

using namespace korvane::descriptors;

// Checks the tree rows first with small hand-made devices and nodes, then with recorded captures.
// The device made here and the nodes made by the helper below share the key "usb-1-7" by default,
// so a node belongs to this device unless a test passes another key. The hand-made cases pin exact
// ids, texts, guides and crumbs. The capture test can't know its data beforehand, so it checks
// rules that hold for any session, and it is skipped where there are no captures.
UsbDeviceSummary probe() {
    UsbDeviceSummary d;
    d.key = "usb-1-7";
    d.product = "Probe";
    d.vid = "1234";
    d.pid = "abcd";
    d.bus = 1;
    d.address = 7;
    d.speed = " 480 ";
    return d;
}

UsbDescriptorNode node(std::string id, std::string kind, std::map<std::string, std::string> fields,
                       std::vector<UsbDescriptorNode> children = {}, std::string key = "usb-1-7") {
    UsbDescriptorNode n;
    n.id = std::move(id);
    n.kind = kind;
    // Reads n.id, as the parameter `id` has been moved from by now. `kind` was copied above for
    // the same reason: it is used again here.
    n.title = kind + " " + n.id;
    n.device_key = std::move(key);
    n.fields = std::move(fields);
    n.children = std::move(children);
    return n;
}

TEST(DescriptorRows, DeviceRowTitleSubtitleFieldsAndStats) {
    const auto rows = build_descriptor_tree_rows({probe()}, {});
    ASSERT_EQ(rows.size(), 1u);
    const DescriptorTreeRow& r = rows[0];
    EXPECT_EQ(r.id, "dev-0-usb-1-7");
    EXPECT_EQ(r.title, "Probe");
    // The device's speed is " 480 ", and the subtitle keeps its spaces, hence the two before 480
    // and the one before M. The Speed field below shows the trimmed and named form.
    EXPECT_EQ(r.subtitle, "1234:abcd · Bus 1 Addr 7 ·  480 M");
    // ASSERT stops the test here if there are too few fields, so the indexing below stays in
    // range.
    ASSERT_GE(r.fields.size(), 5u);
    EXPECT_EQ(r.fields[0], FieldPair("Device Name", "Probe"));
    EXPECT_EQ(r.fields[1], FieldPair("VID:PID", "1234:abcd"));
    EXPECT_EQ(r.fields[2], FieldPair("Bus / Address", "Bus 1 · Address 7"));
    EXPECT_EQ(r.fields[3], FieldPair("Speed", "480 Mbps (High-Speed)"));
    EXPECT_EQ(r.fields[4], FieldPair("Device Class", "Unspecified"));
    ASSERT_TRUE(r.stats);
    EXPECT_EQ((*r.stats)[1].value, "Bus 1 · Addr 7");
    EXPECT_EQ((*r.stats)[2].value, "480 Mbps (High-Speed)");
    EXPECT_EQ((*r.stats)[3].value, "0");
    EXPECT_EQ(r.badge, "USB");
    EXPECT_EQ(r.tone, 1);
    // One device without descriptors: nothing follows it, so it is last.
    EXPECT_TRUE(r.is_last);
    EXPECT_EQ(r.crumbs, (std::vector<Crumb>{{r.id, "Probe"}}));

    // With just a key, every fallback shows: the key as title, a dash for the ids, 0 for bus and
    // address, and plain "USB" for the speed.
    UsbDeviceSummary bare;
    bare.key = "usb-3";
    const auto bare_rows = build_descriptor_tree_rows({bare}, {});
    EXPECT_EQ(bare_rows[0].title, "usb-3");
    EXPECT_EQ(bare_rows[0].fields[1].second, "\u2014");
    EXPECT_EQ((*bare_rows[0].stats)[0].value, "\u2014");
    EXPECT_EQ(bare_rows[0].subtitle, "\u2014 · Bus 0 Addr 0 · USB");
}

TEST(DescriptorRows, SpeedNames) {
    // Blank text counts as missing. The "480" case has a two-byte space before it and a three-byte
    // one after it, so both ends of the trimming are covered. The last case is a speed that has no
    // name.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "USB"},
        {"", "USB"},
        {" \t", "USB"},
        {"1.5", "1.5 Mbps (Low-Speed)"},
        {"12", "12 Mbps (Full-Speed)"},
        {"\u00a0480\u3000", "480 Mbps (High-Speed)"},
        {"5000", "5 Gbps (SuperSpeed)"},
        {"10000", "10 Gbps (SuperSpeed+)"},
        {"900", "900"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(link_speed_name(in), out) << in.value_or("(none)");
}

TEST(DescriptorRows, InterfacesAndOptionalFields) {
    UsbDeviceSummary d = probe();
    d.manufacturer = "ACME";
    d.serial = "42";
    // The first value is the interface number and the last one the driver. Both are missing here,
    // which gives "#0" and "unbound" below.
    d.interfaces.push_back(
        {std::nullopt, "HID", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    d.interfaces.push_back({2, "CDC Data", std::nullopt, std::nullopt, std::nullopt, "cdc_acm"});
    const auto r = build_descriptor_tree_rows({d}, {})[0];
    // Five fixed fields, then the manufacturer, the serial number and two interfaces.
    ASSERT_EQ(r.fields.size(), 9u);
    EXPECT_EQ(r.fields[5], FieldPair("Manufacturer", "ACME"));
    EXPECT_EQ(r.fields[6], FieldPair("Serial Number", "42"));
    EXPECT_EQ(r.fields[7], FieldPair("Interface #0", "HID (unbound)"));
    EXPECT_EQ(r.fields[8], FieldPair("Interface #2", "CDC Data (cdc_acm)"));
    EXPECT_EQ((*r.stats)[3].value, "2");
}

// Without devices the roots are the top rows, so root "a" has depth 0 and no guides, and its
// children have exactly one guide each.
TEST(DescriptorRows, RootsWithoutDevicesAndChildGuides) {
    const auto rows = build_descriptor_tree_rows(
        {}, {node("a", "configuration-descriptor", {{"bLength", "9"}},
                  {node("x", "interface-descriptor", {}), node("y", "endpoint-descriptor", {})}),
             node("b", "hid-descriptor", {{"bLength", "9"}})});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].id, "d0-a");
    EXPECT_EQ(rows[0].depth, 0u);
    EXPECT_TRUE(rows[0].guides.empty());
    EXPECT_FALSE(rows[0].parent_id);
    EXPECT_FALSE(rows[0].is_last);
    // The path of root 0 is "d0" and its first child adds "_0"; the node's own id follows the
    // dash.
    EXPECT_EQ(rows[1].id, "d0_0-x");
    EXPECT_EQ(rows[1].depth, 1u);
    // "y" still follows "x", so the line in this column goes on. For "y", the last child, it is
    // false.
    EXPECT_EQ(rows[1].guides, std::vector<bool>{true});
    EXPECT_EQ(rows[1].parent_id, "d0-a");
    EXPECT_EQ(rows[1].crumbs.size(), 2u);
    EXPECT_EQ(rows[2].id, "d0_1-y");
    EXPECT_EQ(rows[2].guides, std::vector<bool>{false});
    EXPECT_TRUE(rows[2].is_last);
    EXPECT_EQ(rows[2].badge, "EP");
    EXPECT_EQ(rows[3].id, "d1-b");
    EXPECT_TRUE(rows[3].is_last);
    // No guide here either: without a device there is no column to draw for a root, last or not.
    EXPECT_TRUE(rows[3].guides.empty());
    // Kinds: an unknown kind is a muted "DESC"; one field is the whole subtitle.
    EXPECT_EQ(rows[3].badge, "DESC");
    EXPECT_EQ(rows[3].tone, 0);
    // The dashes of the kind become spaces in the label, while the badge falls back because this
    // kind is not in the list.
    EXPECT_EQ(rows[3].kind_label, "hid descriptor");
    EXPECT_EQ(rows[3].subtitle, "bLength: 9");
    EXPECT_EQ(rows[1].subtitle, "");
    EXPECT_EQ(rows[0].badge, "CFG");
    EXPECT_EQ(rows[0].tone, 2);
}

TEST(DescriptorRows, SubtitleHoldsTheFirstTwoFieldsAndGuidesFollowTheAncestors) {
    // d0 (not last) > c0 (last child) > e0 (last child): the grandchild continues d0's line.
    const auto rows = build_descriptor_tree_rows(
        {probe()},
        {node("cfg", "configuration-descriptor", {{"a", "1"}, {"b", "2"}, {"c", "3"}},
              {node("if", "interface-descriptor", {}, {node("ep", "endpoint-descriptor", {})})}),
         node("bos", "bos-descriptor", {})});
    ASSERT_EQ(rows.size(), 5u);
    // The third field, "c", is left out: the subtitle stops after two, taken in key order.
    EXPECT_EQ(rows[1].subtitle, "a: 1 · b: 2");
    EXPECT_EQ(rows[1].guides, std::vector<bool>{true});
    // The first entry is the line of "cfg", which "bos" follows, and the second is the row's own
    // column, false for an only child.
    EXPECT_EQ(rows[2].guides, (std::vector<bool>{true, false}));
    EXPECT_EQ(rows[3].guides, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(rows[3].depth, 3u);
    // One crumb each for the device, "cfg", "if" and "ep".
    EXPECT_EQ(rows[3].crumbs.size(), 4u);
    EXPECT_EQ(rows[3].crumbs[0].first, "dev-0-usb-1-7");
    // The root's position in the whole list gives the 1, although "if" and "ep" lie between the
    // two roots in the rows.
    EXPECT_EQ(rows[4].id, "d1-bos");
    EXPECT_EQ(rows[4].guides, std::vector<bool>{false});
    EXPECT_FALSE(rows[0].is_last);  // descriptors follow the device
}

// "r2" has a key that no device owns, so it goes to the first device, after that device's own
// "r1".
TEST(DescriptorRows, EachDevicesTreesHangUnderThatDevice) {
    UsbDeviceSummary second;
    second.key = "usb-1-9";
    second.product = "Other";
    const auto rows = build_descriptor_tree_rows(
        {probe(), second}, {node("r0", "device-descriptor", {}, {}, "usb-1-9"),
                            node("r1", "device-descriptor", {}, {}, "usb-1-7"),
                            node("r2", "device-descriptor", {}, {}, "nobody")});
    std::vector<std::string> ids;
    for (const auto& r : rows)
        ids.push_back(r.id);
    // The numbers are positions in the list of roots, so they do not rise from row to row: root 0
    // belongs to the second device and comes at the end.
    EXPECT_EQ(ids, (std::vector<std::string>{"dev-0-usb-1-7", "d1-r1", "d2-r2", "dev-1-usb-1-9",
                                             "d0-r0"}));
    EXPECT_EQ(rows[1].parent_id, "dev-0-usb-1-7");
    // "r2" follows "r1" under the same device, so the line goes on.
    EXPECT_EQ(rows[1].guides, std::vector<bool>{true});
    EXPECT_TRUE(rows[2].is_last);
    EXPECT_EQ(rows[4].parent_id, "dev-1-usb-1-9");
    EXPECT_EQ(rows[4].crumbs[0].second, "Other");
    EXPECT_TRUE(rows[4].is_last);
    // It is the final device, but its descriptor comes after it.
    EXPECT_FALSE(rows[3].is_last);

    // One device: every root under it in session order, whatever its key, as one list.
    const auto one =
        build_descriptor_tree_rows({probe()}, {node("r0", "device-descriptor", {}, {}, "usb-1-9"),
                                               node("r1", "device-descriptor", {}, {}, "usb-1-7")});
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(one[1].id, "d0-r0");
    EXPECT_EQ(one[1].parent_id, "dev-0-usb-1-7");
    EXPECT_EQ(one[1].guides, std::vector<bool>{true});
    EXPECT_FALSE(one[1].is_last);
    EXPECT_EQ(one[2].id, "d1-r1");
    EXPECT_TRUE(one[2].is_last);
}

// Counts the node itself and all its descendants. It adds to `count` without resetting it, so one
// total can be summed over several roots.
void count_nodes(const UsbDescriptorNode& n, std::size_t& count) {
    ++count;
    for (const auto& c : n.children)
        count_nodes(c, count);
}

TEST(DescriptorRows, RealCapturesShowEveryNodeOnceUnderItsOwnDevice) {
    const auto dir = testing::captures_dir();
    // The captures are optional: without their folder the test is skipped and does not fail.
    if (!dir) GTEST_SKIP() << "no captures folder";
    int files = 0;
    for (const char* name :
         {"stm32f103_hal_dual_cdc__usb.pcapng", "iausbpcap_hid_keys__example.pcapng",
          "usb_cdc-bootloader__usb-linux.pcapng", "usb_cdc-bootloader__usb-windows.pcapng",
          "usbmon-tools__test1.pcap", "usbrevue__handset_dump2.pcap"}) {
        const auto path = *dir / name;
        // A file that is not there is passed over; `files` counts those that were read, so that
        // the end can tell a pass from a run that checked nothing.
        if (!std::filesystem::exists(path)) continue;
        auto session = import_capture_file(path);
        ASSERT_TRUE(session.ok()) << name;
        // A reference into `session`, which lives until the end of this round of the loop.
        const SessionDocument& doc = session.value().document;
        const auto rows = build_descriptor_tree_rows(doc.devices, doc.descriptors);
        ++files;
        std::size_t nodes = 0;
        for (const auto& r : doc.descriptors)
            count_nodes(r, nodes);
        // One row per device and one per node at any depth, so nothing is dropped or shown twice.
        EXPECT_EQ(rows.size(), doc.devices.size() + nodes) << name;
        std::map<std::string, const DescriptorTreeRow*> seen;
        std::map<std::string, std::string> device_keys;  // device row id -> key
        // Builds the ids the same way as device_row does and must be changed together with it.
        for (std::size_t i = 0; i < doc.devices.size(); ++i)
            device_keys["dev-" + std::to_string(i) + "-" + doc.devices[i].key] = doc.devices[i].key;
        std::set<std::string> keys;
        for (const auto& d : doc.devices)
            keys.insert(d.key);
        for (const auto& r : rows) {
            if (r.parent_id) {
                // `seen` holds just the rows before this one, so this also proves that a parent
                // comes before its children.
                EXPECT_TRUE(seen.count(*r.parent_id)) << name << " " << r.id;
            }
            // emplace reports false if the id is already there, which would make a selection by id
            // ambiguous.
            EXPECT_TRUE(seen.emplace(r.id, &r).second) << name << " duplicate " << r.id;
        }
        // Roots: under the device of their own key whenever a device has it.
        for (std::size_t j = 0; j < doc.descriptors.size(); ++j) {
            // Follows the id scheme for roots: "d", the position in the session, a dash and the
            // node's id.
            const std::string id = "d" + std::to_string(j) + "-" + doc.descriptors[j].id;
            ASSERT_TRUE(seen.count(id)) << name << " " << id;
            const DescriptorTreeRow& row = *seen[id];
            // Without devices the roots have no parent to check.
            if (doc.devices.empty()) continue;
            ASSERT_TRUE(row.parent_id);
            // A root whose key no device has is placed under the first device, so the keys are
            // compared only when some device has this one.
            if (keys.count(doc.descriptors[j].device_key)) {
                EXPECT_EQ(device_keys[*row.parent_id], doc.descriptors[j].device_key) << name;
            }
        }
    }
    if (files == 0) GTEST_SKIP() << "no captures";
}

}  // namespace
}  // namespace korvane
