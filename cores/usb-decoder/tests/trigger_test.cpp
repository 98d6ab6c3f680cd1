/*
 * Checks how a capture trigger is normalised, armed and matched against USB transfer records. A
 * trigger is plain settings; arming wraps it in a state that carries a count of records seen, and
 * matching takes that state with one record and its payload and gives back either no answer or a
 * sentence saying why the trigger fired. Because the count lives in the armed state, tests of the
 * packet limit reuse one armed trigger over several calls, while tests of single conditions arm a
 * new one for each record. The exact wording of the answers is part of what is checked.
 */
#include "usb/trigger.hpp"

#include <gtest/gtest.h>

#include "decoders_fixture.hpp"

namespace korvane {
namespace {

using fixture::B;
using Answer = std::optional<std::string>;

// Switched on but without a condition, so it does not arm until a test sets at least one field.
CaptureTrigger enabled() {
    CaptureTrigger t;
    t.enabled = true;
    return t;
}

// In an endpoint address the top bit marks the IN direction and the low bits the number, so 0x81
// is endpoint 1 IN.
UsbTransfer bulk_in() {
    return fixture::transfer(TransferType::Bulk, 0x81);
}

// The answer to one record offered to a freshly armed trigger.
Answer first_answer(const CaptureTrigger& trigger, const UsbTransfer& rec, const B& payload = {}) {
    // Arming anew puts the count back to zero, so results do not depend on earlier calls.
    ArmedCaptureTrigger armed = arm_capture_trigger(trigger);
    return match_capture_trigger(armed, rec, payload);
}

TEST(CaptureTriggerTest, Normalize) {
    CaptureTrigger t = enabled();
    t.endpoint = "  \t";
    // The three trailing bytes are the UTF-8 form of U+3000, the ideographic space, so trimming
    // has to know more than ASCII blanks.
    t.text = "  cgmi\xE3\x80\x80";
    t.hex = "";
    // A limit of zero normalises to no limit, whereas an Unknown direction is kept, because it is
    // still a chosen condition.
    t.packet_limit = 0;
    t.direction = TransferDirection::Unknown;
    t.status_error = true;
    const CaptureTrigger n = normalize_capture_trigger(t);
    EXPECT_EQ(n.endpoint, std::nullopt);
    EXPECT_EQ(n.text, "cgmi");
    EXPECT_EQ(n.hex, std::nullopt);
    EXPECT_EQ(n.packet_limit, std::nullopt);
    EXPECT_EQ(n.direction, TransferDirection::Unknown);
    EXPECT_TRUE(n.status_error);
    EXPECT_TRUE(n.enabled);
    t.packet_limit = 5;
    EXPECT_EQ(normalize_capture_trigger(t).packet_limit, 5u);
}

TEST(CaptureTriggerTest, ArmingNeedsEnabledAndACondition) {
    EXPECT_FALSE(arm_capture_trigger(std::nullopt).armed());
    EXPECT_FALSE(arm_capture_trigger(enabled()).armed());
    CaptureTrigger off;
    off.packet_limit = 3;
    EXPECT_FALSE(arm_capture_trigger(off).armed());
    CaptureTrigger empty_text = enabled();
    empty_text.text = "";
    empty_text.endpoint = "";
    empty_text.hex = "";
    EXPECT_FALSE(arm_capture_trigger(empty_text).armed());

    // Each copy gets exactly one condition, which shows that any one of the seven is enough to
    // arm. The hex text "zz" counts too, although it holds no hex digit.
    std::vector<CaptureTrigger> armed_ones(7, enabled());
    armed_ones[0].endpoint = "0x81";
    armed_ones[1].direction = TransferDirection::Unknown;
    armed_ones[2].transfer_type = TransferType::Unknown;
    armed_ones[3].status_error = true;
    armed_ones[4].text = "x";
    armed_ones[5].hex = "zz";
    armed_ones[6].packet_limit = 1;
    for (const auto& t : armed_ones) {
        const ArmedCaptureTrigger a = arm_capture_trigger(t);
        EXPECT_TRUE(a.armed());
        EXPECT_EQ(a.seen, 0u);
        EXPECT_EQ(a.trigger, t);
    }
}

TEST(CaptureTriggerTest, OffNeverAnswersButCounts) {
    ArmedCaptureTrigger off = arm_capture_trigger(enabled());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(match_capture_trigger(off, bulk_in(), {}), std::nullopt);
    // The count goes up even when the trigger is not armed.
    EXPECT_EQ(off.seen, 3u);
}

TEST(CaptureTriggerTest, PacketLimit) {
    CaptureTrigger t = enabled();
    t.packet_limit = 3;
    ArmedCaptureTrigger armed = arm_capture_trigger(t);
    EXPECT_EQ(match_capture_trigger(armed, bulk_in(), {}), std::nullopt);
    EXPECT_EQ(match_capture_trigger(armed, bulk_in(), {}), std::nullopt);
    // The limit includes the current record: with a limit of 3, the third call answers.
    EXPECT_EQ(match_capture_trigger(armed, bulk_in(), {}), "packet limit 3 reached");
    // The trigger does not disarm itself after firing, and the number in the answer is the count
    // of records seen, not the configured limit.
    EXPECT_EQ(match_capture_trigger(armed, bulk_in(), {}), "packet limit 4 reached");

    // With an endpoint: a match answers first; otherwise the limit fires.
    t.endpoint = "0x81";
    ArmedCaptureTrigger with_ep = arm_capture_trigger(t);
    EXPECT_EQ(match_capture_trigger(with_ep, bulk_in(), {}), "trigger matched endpoint 0x81");
    ArmedCaptureTrigger no_match = arm_capture_trigger(t);
    const UsbTransfer other = fixture::transfer(TransferType::Bulk, 0x02);
    // Records that fail the endpoint condition still count towards the limit, so the third one
    // fires it.
    EXPECT_EQ(match_capture_trigger(no_match, other, {}), std::nullopt);
    EXPECT_EQ(match_capture_trigger(no_match, other, {}), std::nullopt);
    EXPECT_EQ(match_capture_trigger(no_match, other, {}), "packet limit 3 reached");

    // An unmatchable hex pattern leaves the limit working.
    CaptureTrigger zz = enabled();
    // No digits remain of "zz". Such a pattern must match nothing; treated as an ordinary empty
    // search text, it would be found in every payload and answer on the first record.
    zz.hex = "zz";
    zz.packet_limit = 2;
    ArmedCaptureTrigger never = arm_capture_trigger(zz);
    const B ff{0xFF};
    EXPECT_EQ(match_capture_trigger(never, bulk_in(), ff), std::nullopt);
    EXPECT_EQ(match_capture_trigger(never, bulk_in(), ff), "packet limit 2 reached");
}

TEST(CaptureTriggerTest, Endpoint) {
    // Decimal 129 is 0x81. The answer repeats the endpoint as it was typed, not in a canonical
    // form.
    for (const char* text : {"0x81", "129", "0x81 in", "0x81 IN", "0X81"}) {
        CaptureTrigger t = enabled();
        t.endpoint = text;
        EXPECT_EQ(first_answer(t, bulk_in()), "trigger matched endpoint " + std::string(text));
    }
    // A bare "81" is not read as hex, "0x8" does not match as a prefix of 0x81, and "0x81 out"
    // contradicts the direction bit.
    for (const char* text : {"81", "0x8", "0x81 out"}) {
        CaptureTrigger t = enabled();
        t.endpoint = text;
        EXPECT_EQ(first_answer(t, bulk_in()), std::nullopt) << text;
    }
}

TEST(CaptureTriggerTest, DirectionTypeAndStatus) {
    CaptureTrigger t = enabled();
    t.direction = TransferDirection::In;
    t.transfer_type = TransferType::Bulk;
    EXPECT_EQ(first_answer(t, bulk_in()), "trigger matched direction in, type bulk");
    // This record differs from the trigger only in direction, and the next only in type, so each
    // condition is seen to reject by itself.
    EXPECT_EQ(first_answer(t, fixture::transfer(TransferType::Bulk, 0x02)), std::nullopt);
    EXPECT_EQ(first_answer(t, fixture::transfer(TransferType::Interrupt, 0x81)), std::nullopt);

    // Unknown acts as a wildcard: it matches this IN record, and an Unknown type likewise matches
    // a bulk one.
    CaptureTrigger unknown = enabled();
    unknown.direction = TransferDirection::Unknown;
    EXPECT_EQ(first_answer(unknown, bulk_in()), "trigger matched direction unknown");
    CaptureTrigger any_type = enabled();
    any_type.transfer_type = TransferType::Unknown;
    EXPECT_EQ(first_answer(any_type, bulk_in()), "trigger matched type unknown");
    CaptureTrigger out = enabled();
    out.direction = TransferDirection::Out;
    out.transfer_type = TransferType::Isochronous;
    EXPECT_EQ(first_answer(out, fixture::transfer(TransferType::Isochronous, 0x03)),
              "trigger matched direction out, type isochronous");
    CaptureTrigger types = enabled();
    for (auto [type, word] : {std::pair{TransferType::Control, "control"},
                              std::pair{TransferType::Interrupt, "interrupt"}}) {
        types.transfer_type = type;
        EXPECT_EQ(first_answer(types, fixture::transfer(type, 0x81)),
                  std::string("trigger matched type ") + word);
    }

    CaptureTrigger status = enabled();
    status.status_error = true;
    UsbTransfer failed = bulk_in();
    // A nonzero status on this record counts as an error; zero does not.
    failed.status = -71;
    EXPECT_EQ(first_answer(status, failed), "trigger matched status error");
    failed.status = 0;
    EXPECT_EQ(first_answer(status, failed), std::nullopt);
    UsbTransfer sub = fixture::transfer(TransferType::Bulk, 0x81, "submission");
    EXPECT_EQ(first_answer(status, sub), std::nullopt);
}

TEST(CaptureTriggerTest, Text) {
    const B at = fixture::bytes_of("AT+CGMI\r");
    CaptureTrigger t = enabled();
    // The search ignores case, and the next check without a payload shows that the match came from
    // the payload bytes.
    t.text = "cgmi";
    EXPECT_EQ(first_answer(t, bulk_in(), at), "trigger matched text 'cgmi'");
    EXPECT_EQ(first_answer(t, bulk_in()), std::nullopt);
    t.text = "BULK";
    EXPECT_EQ(first_answer(t, bulk_in()), "trigger matched text 'BULK'");
    t.text = "packet-7 windows";
    EXPECT_EQ(first_answer(t, bulk_in()), "trigger matched text 'packet-7 windows'");
    // The seven pieces are one text: a needle may span the status and the payload.
    UsbTransfer failed = bulk_in();
    failed.status = -32;
    // The status -32, a space and the start of the payload "AT+CGMI" join up to contain this
    // needle.
    t.text = "-32 at+";
    EXPECT_EQ(first_answer(t, failed, at), "trigger matched text '-32 at+'");
    t.text = "callback";
    EXPECT_EQ(first_answer(t, bulk_in()), std::nullopt);
}

TEST(CaptureTriggerTest, HexDigits) {
    // Pattern and payload are compared as strings of hex digits. The bytes A5 A5 read as a5a5,
    // where 5a5 begins at the second digit; "0xA5" becomes 0a5, which is found in 00a5 but not in
    // 11a5.
    struct Case {
        const char* hex;
        B payload;
        bool match;
    } cases[] = {
        {"A5 5A", {0x01, 0xA5, 0x5A}, true},
        {"5a5", {0xA5, 0xA5}, true},   // a match may start inside a byte
        {"0xA5", {0x00, 0xA5}, true},  // the 0 of the prefix is a digit
        {"0xA5", {0x11, 0xA5}, false},
        {"zz", {0xFF}, false},
        {"a5-5a", {0xA5, 0x5A}, true},
        {"ff", {0x00}, false},
        {"ff", {}, false},
    };
    for (const auto& c : cases) {
        CaptureTrigger t = enabled();
        t.hex = c.hex;
        const Answer got = first_answer(t, bulk_in(), c.payload);
        if (c.match) {
            EXPECT_EQ(got, "trigger matched hex '" + std::string(c.hex) + "'") << c.hex;
        } else {
            EXPECT_EQ(got, std::nullopt) << c.hex;
        }
    }
    // Letters beyond f, blanks and punctuation are dropped and the rest is lowercased: 0, a5, ff
    // and 1 remain, joined as 0a5ff1.
    EXPECT_EQ(normalize_hex_text("0xA5 zz-FF:g1"), "0a5ff1");
    EXPECT_EQ(normalize_hex_text(""), "");
}

TEST(CaptureTriggerTest, AllConditionsMustHold) {
    CaptureTrigger t = enabled();
    t.endpoint = "0x81";
    // The endpoint matches but the payload has no ff, so one failed condition is enough to
    // withhold the answer.
    t.hex = "0xff";
    const B no_ff{0x01, 0x02};
    EXPECT_EQ(first_answer(t, bulk_in(), no_ff), std::nullopt);

    CaptureTrigger every = enabled();
    every.endpoint = "0x81 IN";
    every.direction = TransferDirection::In;
    every.transfer_type = TransferType::Bulk;
    every.status_error = true;
    every.text = "OK";
    // 4f 4b is ASCII for "OK", so one payload satisfies both the text and the hex condition.
    every.hex = "4f4b";
    UsbTransfer failed = bulk_in();
    failed.status = -1;
    EXPECT_EQ(first_answer(every, failed, fixture::bytes_of("OK")),
              "trigger matched endpoint 0x81 IN, direction in, type bulk, status error, text 'OK', "
              "hex '4f4b'");
}

}  // namespace
}  // namespace korvane
