#include "usb/search.hpp"

#include <gtest/gtest.h>

#include "decoders_fixture.hpp"

namespace korvane {
namespace {

using fixture::B;
using Payload = std::optional<std::span<const std::uint8_t>>;

PacketFilter with_endpoint(std::string text) {
    PacketFilter f;
    f.endpoint = std::move(text);
    return f;
}
PacketFilter with_text(std::string text) {
    PacketFilter f;
    f.text = std::move(text);
    return f;
}
PacketFilter with_hex(std::string text) {
    PacketFilter f;
    f.hex = std::move(text);
    return f;
}

TEST(PacketFilterTest, ClearedFilterPassesEverything) {
    const B bytes{0x01, 0x02};
    for (TransferType t : {TransferType::Control, TransferType::Bulk, TransferType::Unknown}) {
        const UsbTransfer rec = fixture::transfer(t, 0x00);
        EXPECT_TRUE(matches_packet_filter(rec, PacketFilter{}, std::nullopt));
        EXPECT_TRUE(matches_packet_filter(rec, PacketFilter{}, Payload(bytes)));
    }
}

TEST(PacketFilterTest, DeviceKey) {
    const UsbTransfer rec = fixture::transfer(TransferType::Bulk);  // windows:1:3
    PacketFilter f;
    f.device_key = "";
    EXPECT_TRUE(matches_packet_filter(rec, f, std::nullopt));
    f.device_key = "windows:1:3";
    EXPECT_TRUE(matches_packet_filter(rec, f, std::nullopt));
    for (const char* other : {"windows:1:30", " windows:1:3", "WINDOWS:1:3", "windows:1"}) {
        f.device_key = other;
        EXPECT_FALSE(matches_packet_filter(rec, f, std::nullopt)) << other;
    }
}

TEST(PacketFilterTest, EndpointIsEqualityOfThreeForms) {
    const UsbTransfer ep81 = fixture::transfer(TransferType::Bulk, 0x81);
    for (const char* text :
         {"0x81", "0X81", "129", "0x81 IN", "0x81 in", " \t0x81 in\xE3\x80\x80", "   "}) {
        EXPECT_TRUE(matches_packet_filter(ep81, with_endpoint(text), std::nullopt)) << text;
    }
    for (const char* text : {"81", "0x8", "0x81 out", "0x081", "1", "0x81in", "IN"}) {
        EXPECT_FALSE(matches_packet_filter(ep81, with_endpoint(text), std::nullopt)) << text;
    }
    const UsbTransfer ep0 = fixture::transfer(TransferType::Control, 0x00);
    EXPECT_TRUE(matches_packet_filter(ep0, with_endpoint("0"), std::nullopt));
    EXPECT_TRUE(matches_packet_filter(ep0, with_endpoint("0x00"), std::nullopt));
    EXPECT_FALSE(matches_packet_filter(ep0, with_endpoint("00"), std::nullopt));
}

TEST(PacketFilterTest, DirectionAndType) {
    const UsbTransfer bulk_in = fixture::transfer(TransferType::Bulk, 0x81);
    struct Case {
        std::optional<TransferDirection> direction;
        std::optional<TransferType> type;
        bool pass;
    } cases[] = {
        {TransferDirection::In, std::nullopt, true},
        {TransferDirection::Out, std::nullopt, false},
        {TransferDirection::Unknown, std::nullopt, true},
        {std::nullopt, TransferType::Bulk, true},
        {std::nullopt, TransferType::Interrupt, false},
        {std::nullopt, TransferType::Control, false},
        {std::nullopt, TransferType::Unknown, true},
        {TransferDirection::In, TransferType::Bulk, true},
        {TransferDirection::In, TransferType::Isochronous, false},
    };
    for (const auto& c : cases) {
        PacketFilter f;
        f.direction = c.direction;
        f.transfer_type = c.type;
        EXPECT_EQ(matches_packet_filter(bulk_in, f, std::nullopt), c.pass);
    }
}

TEST(PacketFilterTest, TextSearchesRecordThenPayloadText) {
    UsbTransfer rec = fixture::transfer(TransferType::Bulk, 0x02);
    rec.status = -32;
    const B at = fixture::bytes_of("AT+CGMI\r");
    const B hex_text = fixture::bytes_of("reg 0x81=1");
    struct Case {
        const char* needle;
        Payload payload;
        bool pass;
    } cases[] = {
        {"bulk", std::nullopt, true},         // type word
        {"BULK", std::nullopt, true},         // needle lower-cased
        {"out", std::nullopt, true},          // direction word
        {"-32", std::nullopt, true},          // status
        {"packet-7", std::nullopt, true},     // id
        {"windows:1:3", std::nullopt, true},  // device key
        {"0x02 out", std::nullopt, true},     // label
        {"callback", std::nullopt, false},    // eventType is not searched
        {"1a2b", std::nullopt, false},        // nor the URB id
        {"2024", std::nullopt, false},        // nor the timestamp
        {"cgmi", Payload(at), true},          // payload text AT+CGMI.
        {"cgmi.", Payload(at), true},        {"cgmi", std::nullopt, false},
        {"0x81", Payload(hex_text), true},   {"  bulk  ", std::nullopt, true},
        {"-32 at", Payload(at), false},  // record and payload texts are apart
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matches_packet_filter(rec, with_text(c.needle), c.payload), c.pass) << c.needle;
    }
    // A record without status: its text ends with a blank.
    const UsbTransfer plain = fixture::transfer(TransferType::Bulk, 0x02);
    EXPECT_TRUE(matches_packet_filter(plain, with_text("0x02 out"), std::nullopt));
    EXPECT_EQ(transfer_search_text(plain), "packet-7 windows:1:3 out bulk 0x02 out ");
    EXPECT_EQ(transfer_search_text(rec), "packet-7 windows:1:3 out bulk 0x02 out -32");
    // Only ASCII letters fold: É does not match é.
    const B accented = fixture::bytes_of("caf\xC3\xA9");
    EXPECT_FALSE(matches_packet_filter(plain, with_text("\xC3\x89"), Payload(accented)));
    EXPECT_TRUE(matches_packet_filter(plain, with_text("CAF"), Payload(accented)));
    EXPECT_TRUE(matches_packet_filter(plain, with_text(" \t "), std::nullopt));
}

TEST(PacketFilterTest, HexBytes) {
    const UsbTransfer rec = fixture::transfer(TransferType::Bulk, 0x02);
    const B bytes{0x01, 0xA5, 0x5A, 0x02};
    struct Case {
        const char* hex;
        Payload payload;
        bool pass;
    } cases[] = {
        {"a5 5a", Payload(bytes), true},     {"A55A", Payload(bytes), true},
        {"0xa5,0x5a", Payload(bytes), true}, {"a5 5a", std::nullopt, false},
        {"a5 02", Payload(bytes), false},    {"zz", Payload(bytes), false},
        {"zz", std::nullopt, false},         {"a", Payload(bytes), false},
        {" - , : ", Payload(bytes), true},   {" - , : ", std::nullopt, true},
        {"   ", std::nullopt, true},         {"01 a5 5a 02 00", Payload(bytes), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matches_packet_filter(rec, with_hex(c.hex), c.payload), c.pass) << c.hex;
    }
}

TEST(PacketFilterTest, AllConditionsTogether) {
    const UsbTransfer rec = fixture::transfer(TransferType::Bulk, 0x81);
    const B bytes = fixture::bytes_of("OK");
    PacketFilter f;
    f.device_key = "windows:1:3";
    f.endpoint = "129";
    f.direction = TransferDirection::In;
    f.transfer_type = TransferType::Bulk;
    f.text = "ok";
    f.hex = "4f 4b";
    EXPECT_TRUE(matches_packet_filter(rec, f, Payload(bytes)));
    f.hex = "4b 4f";
    EXPECT_FALSE(matches_packet_filter(rec, f, Payload(bytes)));
}

TEST(FindBytePattern, Cases) {
    const HexPattern empty{HexPattern::Empty{}};
    const HexPattern invalid{HexPattern::Invalid{}};
    auto pattern = [](B b) { return HexPattern{HexPattern::Bytes{std::move(b)}}; };
    const B one{0xA5};
    const B many{0x00, 0xA5, 0xA5, 0x5A};
    EXPECT_TRUE(find_byte_pattern({}, empty));
    EXPECT_TRUE(find_byte_pattern(many, empty));
    EXPECT_FALSE(find_byte_pattern(many, invalid));
    EXPECT_FALSE(find_byte_pattern(one, pattern({0xA5, 0x5A})));
    EXPECT_TRUE(find_byte_pattern(one, pattern({0xA5})));
    EXPECT_TRUE(find_byte_pattern(many, pattern({0xA5, 0x5A})));
    EXPECT_TRUE(find_byte_pattern(many, pattern({0x00})));
    EXPECT_FALSE(find_byte_pattern(many, pattern({0x5A, 0x00})));
    EXPECT_FALSE(find_byte_pattern({}, pattern({0x00})));
}

}  // namespace
}  // namespace korvane
