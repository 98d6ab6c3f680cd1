/*
 * Checks the plain helpers around the capture records: timestamp and endpoint label formatting,
 * the order of descriptor fields, building a decoded event from a transfer, and the mapping of
 * link codes to transfer types. Each test calls its helper directly with fixed input and shares
 * nothing with the others.
 */
#include "usb/records.hpp"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(CaptureTimestamp, FormatsAndClamps) {
    // Microseconds are clamped to 0..999999 and never carried: 10 s with 1,500,000 µs gives
    // 10.999999, not 11.5. The other rows cover the largest unsigned 32-bit second, a leap day in
    // a century year and a second before 1970.
    struct Case {
        std::int64_t seconds, micros;
        const char* text;
    } cases[] = {
        {0, 0, "1970-01-01T00:00:00.000000Z"},
        {4'294'967'295, 0, "2106-02-07T06:28:15.000000Z"},
        {1'700'000'000, 123'456, "2023-11-14T22:13:20.123456Z"},
        {10, 1'500'000, "1970-01-01T00:00:10.999999Z"},
        {10, -5, "1970-01-01T00:00:10.000000Z"},
        {951'782'400, 1, "2000-02-29T00:00:00.000001Z"},
        {-1, 0, "1969-12-31T23:59:59.000000Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_capture_timestamp(c.seconds, c.micros), c.text) << c.seconds;
    }
}

TEST(CaptureTimestamp, OutOfRangeUsesCurrentTime) {
    const std::string text = format_capture_timestamp(INT64_MAX / 2, 0);
    // The time itself changes from run to run, so just its shape is tested: 10 characters of date,
    // T, 8 of time, a point, 6 digits and Z make 27. The year compares correctly as text because
    // it has four digits, and it relies on the machine's clock being set.
    ASSERT_EQ(text.size(), 27u);
    EXPECT_EQ(text.back(), 'Z');
    EXPECT_GE(text.substr(0, 4), "2025");
}

TEST(EndpointLabel, LowerCaseHexAndDirection) {
    // The direction word comes from the argument, not from the endpoint number, as 0x00 with
    // Unknown gives UNK. The number is padded to two digits.
    EXPECT_EQ(format_endpoint_label(0x81, TransferDirection::In), "0x81 IN");
    EXPECT_EQ(format_endpoint_label(0x02, TransferDirection::Out), "0x02 OUT");
    EXPECT_EQ(format_endpoint_label(0x00, TransferDirection::Unknown), "0x00 UNK");
    EXPECT_EQ(format_endpoint_label(0x0A, TransferDirection::Out), "0x0a OUT");
}

// GCC 12 at -O3 reports an overlapping copy inside std::string's _M_replace inlined here
// (GCC bug 105329: a false -Wrestrict on strings built from literals); off for this function.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
TEST(DescriptorNode, FieldsKeepByteOrderOfLabels) {
    UsbDescriptorNode node;
    // Inserted in the reverse of the expected order, so keeping insertion order would fail.
    node.fields["VID"] = "0x0483";
    node.fields["Device Class"] = "0x00";
    node.fields["Configurations"] = "1";
    std::vector<std::string> labels;
    for (const auto& [label, value] : node.fields)
        labels.push_back(label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Configurations", "Device Class", "VID"}));
    // Assigning to an existing label replaces its value and adds no entry.
    node.fields["VID"] = "0x1234";
    EXPECT_EQ(node.fields.size(), 3u);
    EXPECT_EQ(node.fields["VID"], "0x1234");
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(DecodedEvent, CopiesTransferIdentity) {
    UsbTransfer t;
    t.id = "packet-7";
    t.timestamp = "2024-05-01T12:34:56.123456Z";
    t.device_key = "linux:1:5";
    const DecodedEvent e =
        new_decoded_event(t, "hid", "Key Press", "a pressed", "usage 0x04", Severity::Info);
    // The transfer's id goes to packet_id; the event's own id stays empty.
    EXPECT_EQ(e.id, "");
    EXPECT_EQ(e.packet_id, "packet-7");
    EXPECT_EQ(e.timestamp, t.timestamp);
    EXPECT_EQ(e.device_key, "linux:1:5");
    EXPECT_EQ(e.decoder, "hid");
    EXPECT_EQ(e.event, "Key Press");
    EXPECT_EQ(e.summary, "a pressed");
}

TEST(TransferType, LinkCodes) {
    // These codes differ from the type bits of a USB endpoint descriptor, where 0 is control and 2
    // is bulk. A code outside 0..3 gives Unknown.
    EXPECT_EQ(transfer_type_from_link_code(0), TransferType::Isochronous);
    EXPECT_EQ(transfer_type_from_link_code(1), TransferType::Interrupt);
    EXPECT_EQ(transfer_type_from_link_code(2), TransferType::Control);
    EXPECT_EQ(transfer_type_from_link_code(3), TransferType::Bulk);
    EXPECT_EQ(transfer_type_from_link_code(0xFE), TransferType::Unknown);
}

}  // namespace
}  // namespace korvane
