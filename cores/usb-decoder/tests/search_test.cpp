/*
 * Tests the packet filter, which decides whether a transfer and its optional payload satisfy a set
 * of conditions. The first tests pin matches_packet_filter with literal cases, one condition at a
 * time and then together. The later ones hold PreparedPacketFilter, in its plain and its lazy
 * form, against reference_verdict, a direct spelling of the same rules, over edge cases and random
 * rows. The last tests cover contains_folded and find_byte_pattern on their own. Payloads are
 * spans over local byte containers, so those containers must outlive each call.
 */
#include "usb/search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "decoders_fixture.hpp"

namespace korvane {
namespace {

using fixture::B;
using Payload = std::optional<std::span<const std::uint8_t>>;

// This and the two helpers below set a single condition and leave the others unset. An unset
// condition holds for each record, so the verdict depends on the one under test.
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

// Runs with and without a payload, since a filter with no text or hex condition must not require
// one.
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
    // An empty key means no condition. Any other key is compared exactly, with no trimming or case
    // folding, unlike the endpoint and text conditions; hence the near misses below with a blank,
    // capitals, an extra digit or a missing part.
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
    // The three forms are 0x and two hex digits, the decimal number, and the whole label. Letter
    // case and surrounding blanks do not count, and the bytes E3 80 80 are the ideographic space
    // U+3000, so trimming goes beyond ASCII. Text that is blank after trimming sets no condition.
    for (const char* text :
         {"0x81", "0X81", "129", "0x81 IN", "0x81 in", " \t0x81 in\xE3\x80\x80", "   "}) {
        EXPECT_TRUE(matches_packet_filter(ep81, with_endpoint(text), std::nullopt)) << text;
    }
    // Partial or reshaped forms fail because the whole text must be equal: 81 is neither the
    // decimal 129 nor prefixed with 0x, 0x8 is just a beginning, and 0x81in lacks the blank of the
    // label.
    for (const char* text : {"81", "0x8", "0x81 out", "0x081", "1", "0x81in", "IN"}) {
        EXPECT_FALSE(matches_packet_filter(ep81, with_endpoint(text), std::nullopt)) << text;
    }
    // Endpoint zero is a real value, not an absent one. Its decimal form is the single digit 0, so
    // 00 matches none of the forms.
    const UsbTransfer ep0 = fixture::transfer(TransferType::Control, 0x00);
    EXPECT_TRUE(matches_packet_filter(ep0, with_endpoint("0"), std::nullopt));
    EXPECT_TRUE(matches_packet_filter(ep0, with_endpoint("0x00"), std::nullopt));
    EXPECT_FALSE(matches_packet_filter(ep0, with_endpoint("00"), std::nullopt));
}

TEST(PacketFilterTest, DirectionAndType) {
    const UsbTransfer bulk_in = fixture::transfer(TransferType::Bulk, 0x81);
    // Unknown inside a filter acts as no condition, so a bulk IN record passes it. When both
    // conditions are set, both must hold, as the last row shows with a fitting direction and a
    // wrong type.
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
    // The trailing carriage return is there for the "cgmi." row: the payload text shows an
    // unprintable byte as ".", so that needle matches with the dot.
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
    // The fields are joined by single blanks in a fixed order, in lower case, which is why a
    // needle such as "3 out" can run across two of them. The blank before the status stays even
    // when there is none.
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
    // Blanks, commas, colons, dashes and 0x prefixes may separate the digits. Text made of
    // separators alone holds no bytes and passes even without a payload, while zz or a lone digit
    // is invalid and fails in both cases. The bytes must be adjacent: A5 and 02 both occur in the
    // payload but not side by side. A five-byte pattern cannot fit the four-byte payload.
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
    // Swaps the two bytes of "OK" and leaves the other conditions fulfilled, so a single failing
    // condition must be enough to reject.
    f.hex = "4b 4f";
    EXPECT_FALSE(matches_packet_filter(rec, f, Payload(bytes)));
}

// ---- the prepared filter ---------------------------------------------------------

// The filter test written out with the texts built in full: every search text
// lower-cased and searched byte-wise, the endpoint forms as strings.
bool reference_verdict(const UsbTransfer& t, const PacketFilter& f, Payload payload) {
    // An unset key and an empty one both skip the condition.
    if (f.device_key && !f.device_key->empty() && *f.device_key != t.device_key) return false;
    if (const auto e = trimmed_condition(f.endpoint)) {
        const std::string needle = ascii_lowercase(*e);
        // Both sides are folded, since the label is stored with a capital direction word. The hex
        // form needs no folding on its side because it is compared in lower case already.
        if (needle != ascii_lowercase(t.endpoint_label) &&
            needle != "0x" + format_hex_bytes(std::span(&t.endpoint, 1)) &&
            needle != std::to_string(t.endpoint)) {
            return false;
        }
    }
    // These two conditions use the same helpers as the library, so agreement with this function
    // says little about them; the literal cases in DirectionAndType are what pin them.
    if (!direction_condition_holds(f.direction, t)) return false;
    if (!transfer_type_condition_holds(f.transfer_type, t)) return false;
    if (const auto text = trimmed_condition(f.text)) {
        const std::string needle = ascii_lowercase(*text);
        // Without a payload the printable text is empty and cannot contain the needle. The record
        // text and the payload text are searched separately, so no match can run from the end of
        // one into the start of the other.
        const std::string printable =
            payload ? ascii_lowercase(format_ascii_bytes(*payload)) : std::string();
        if (!contains_bytes(transfer_search_text(t), needle) &&
            !contains_bytes(printable, needle)) {
            return false;
        }
    }
    // Blank hex text sets no condition. Past that point an invalid pattern rejects, a pattern of
    // separators alone has no bytes() and passes, and real bytes need a payload.
    if (f.hex && !trim_unicode_whitespace(*f.hex).empty()) {
        const HexPattern pattern = parse_hex_bytes(*f.hex);
        if (pattern.is_invalid()) return false;
        if (const auto* bytes = pattern.bytes()) {
            if (!payload) return false;
            // std::search returns the end when nothing is found. For an empty payload the
            // beginning is also the end, so it is rejected as well.
            if (std::search(payload->begin(), payload->end(), bytes->begin(), bytes->end()) ==
                    payload->end() ||
                bytes->size() > payload->size()) {
                return false;
            }
        }
    }
    return true;
}

// The prepared verdicts, plain and lazy, against the reference; the lazy test
// asks for the payload at most once.
void expect_same_verdicts(const UsbTransfer& t, const PacketFilter& f, Payload payload,
                          const std::string& what) {
    const bool expected = reference_verdict(t, f, payload);
    // One prepared filter serves both the plain and the lazy call, so a verdict that changed the
    // filter's state could show up as a difference in the second.
    const PreparedPacketFilter prepared(f);
    EXPECT_EQ(matches_packet_filter(t, f, payload), expected) << what;
    EXPECT_EQ(prepared.matches(t, payload), expected) << what;
    int asked = 0;
    EXPECT_EQ(prepared.matches_lazily(t,
                                      [&] {
                                          ++asked;
                                          return payload;
                                      }),
              expected)
        << what;
    // Allows zero calls, since the lazy form may decide without the payload. The exact number for
    // chosen filters is tested in the next test.
    EXPECT_LE(asked, 1) << what;
}

TEST(PreparedPacketFilterTest, AsksForThePayloadOnlyWhenAConditionReadsIt) {
    const UsbTransfer rec = fixture::transfer(TransferType::Bulk, 0x81);
    const B bytes = fixture::bytes_of("OK");
    // The payload is worth fetching only if it can still change the verdict. "bulk" is already in
    // the record text, a wrong endpoint has already failed, and "ok" has to be looked for in the
    // payload. The tab in "o\tk" stands inside the needle, so trimming does not remove it.
    struct Case {
        PacketFilter filter;
        bool asks;
        bool pass;
    } cases[] = {
        {PacketFilter{}, false, true},
        {with_text("bulk"), false, true},  // found in the record text
        {with_text("ok"), true, true},
        {with_text("\xC3\xA9"), false, false},  // no payload text holds a byte above 0x7E
        {with_text("o\tk"), false, false},      // nor a control byte
        {with_hex("4f"), true, true},
        {with_hex("zz"), false, false},  // an invalid pattern passes nothing
        {with_endpoint("0x02"), false, false},
    };
    for (const Case& c : cases) {
        const PreparedPacketFilter prepared(c.filter);
        int asked = 0;
        const bool pass = prepared.matches_lazily(rec, [&] {
            ++asked;
            return Payload(bytes);
        });
        EXPECT_EQ(pass, c.pass);
        // Tests for exactly one call, not just at most one: a filter that skipped a needed payload
        // would fail here even if its verdict happened to be right.
        EXPECT_EQ(asked, c.asks ? 1 : 0);
    }
}

TEST(PreparedPacketFilterTest, EdgeCasesAgreeWithTheReference) {
    UsbTransfer rec = fixture::transfer(TransferType::Bulk, 0x81);
    // The smallest 32-bit value has the longest status text, 11 characters. It is written as a
    // subtraction because 2147483648 does not fit an int before the minus sign is applied.
    rec.status = -2147483647 - 1;
    UsbTransfer long_id = rec;  // a search text longer than the stack copy
    // Makes an id of 306 characters and a device key of 200. The needles below then lie across the
    // end of the long run of A, across the blank between id and key, and after the key, so a
    // search that works in pieces must also find matches over its seams.
    long_id.id = std::string(300, 'A') + "Needle";
    long_id.device_key = std::string(200, 'k');
    // Shown as "...A.. ": 0x00, 0x7F, 0x0D and 0x0A become dots, 0x2E is a dot itself, and the
    // final 0x20 stays a blank.
    const B dots = {0x00, 0x2E, 0x7F, 0x41, 0x0D, 0x0A, 0x20};
    // A payload of no bytes is a different case from no payload at all, so both are used below.
    const B empty;
    struct Case {
        const UsbTransfer* transfer;
        const char* text;
        Payload payload;
    } cases[] = {
        {&rec, "-2147483648", std::nullopt},
        {&rec, "out -2", std::nullopt},
        {&rec, "in bulk 0x81", std::nullopt},
        {&rec, "3 in", std::nullopt},
        {&rec, "..", Payload(dots)},       // "." stands for any unprintable byte
        {&rec, ". ..", Payload(dots)},     // "..\x7f" is "...", the blank is a byte
        {&rec, "...a.. ", Payload(dots)},  // no: the last byte is a blank
        {&rec, "a..", Payload(dots)},
        {&rec, ".a.", Payload(dots)},
        {&rec, "\t", Payload(dots)},  // a tab reads as "."
        {&rec, "a", Payload(empty)},
        {&rec, "\xC3\xA9", Payload(dots)},
        {&long_id, "aneedle", std::nullopt},
        {&long_id, "needle windows", std::nullopt},
        {&long_id, "needle kk", std::nullopt},
        {&long_id, "kkk in", std::nullopt},
        {&long_id, "kkk out", std::nullopt},
        {&long_id, "-2147483648", std::nullopt},
        {&long_id, "-2147483648x", std::nullopt},
    };
    for (const Case& c : cases) {
        expect_same_verdicts(*c.transfer, with_text(c.text), c.payload, c.text);
    }
    // Besides whole forms, this takes a beginning of the decimal number (12), the number with a
    // digit added (1290) and an empty text, to catch a comparison that stops at the shorter
    // length.
    for (const char* e : {"0x81 in", "0X81", "129", "0x81 IN ", "12", "0x8", "", "1290"}) {
        expect_same_verdicts(rec, with_endpoint(e), std::nullopt, e);
    }
    // A one-digit endpoint separates the two number forms: decimal is written without padding and
    // hex with it, so 7 and 0x07 match while 07 and 0x7 do not.
    UsbTransfer ep7 = fixture::transfer(TransferType::Interrupt, 0x07);
    for (const char* e : {"7", "07", "0x07", "0x7"}) {
        expect_same_verdicts(ep7, with_endpoint(e), std::nullopt, e);
    }
    // "20 00" is the last byte followed by the first, so it would match only if a search wrapped
    // round. The seven-byte pattern is the whole payload. "2e 2e" looks present in the payload's
    // text, but the bytes hold a single 0x2E.
    for (const char* h : {"00", "0a", "0d 0a 20", "20 00", "41", "00 2e 7f 41 0d 0a 20", "2e 2e"}) {
        expect_same_verdicts(rec, with_hex(h), Payload(dots), h);
        expect_same_verdicts(rec, with_hex(h), Payload(empty), h);
    }
}

// Random records, payloads and filters: needles cut from the texts a record is
// searched in (with cases flipped), endpoint forms and byte runs cut from the
// payload, so that matches are frequent.
TEST(PreparedPacketFilterTest, RandomRowsAgreeWithTheReference) {
    // The seed is fixed so that a failing row comes back on the next run.
    std::mt19937 rng(11);
    // Needs n above zero, as the remainder by zero is undefined; callers with a possibly empty
    // range test for that first.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    // Holds letters in both cases, a control byte, 0x7F and the two bytes of é. They are drawn one
    // by one, so half a UTF-8 character is common in the texts.
    const std::string alphabet = "aAbBzZ09:-. +\x7f\t\xc3\xa9";
    auto random_text = [&](std::size_t n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i)
            text.push_back(alphabet[pick(alphabet.size())]);
        return text;
    };
    auto cut = [&](std::string_view text) {
        if (text.empty()) return std::string();
        const std::size_t at = pick(text.size());
        // The length runs from 1 to 12 but not past the end. With 5 characters left, pick(5) gives
        // 0 to 4 and the piece has 1 to 5.
        std::string piece(text.substr(at, 1 + pick(std::min<std::size_t>(12, text.size() - at))));
        for (char& ch : piece) {
            // Raises about a third of the small letters to capitals. The piece still has to match
            // where it was cut, because the condition ignores ASCII case.
            if (pick(3) == 0 && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        }
        return piece;
    };
    const TransferType types[] = {TransferType::Control, TransferType::Bulk,
                                  TransferType::Interrupt, TransferType::Isochronous,
                                  TransferType::Unknown};
    const TransferDirection directions[] = {TransferDirection::In, TransferDirection::Out,
                                            TransferDirection::Unknown};
    for (int n = 0; n < 6000; ++n) {
        UsbTransfer t = fixture::transfer(types[pick(5)], static_cast<std::uint8_t>(rng()));
        t.id = "Packet-" + std::to_string(rng() % 100000) + random_text(pick(4));
        if (pick(40) == 0) t.id.append(random_text(260));  // longer than the stack copy
        t.device_key = random_text(pick(12));
        // The label may now disagree with the endpoint number, so the label form and the number
        // forms are told apart.
        if (pick(4) == 0) t.endpoint_label = random_text(pick(8));
        if (pick(5) == 0) t.direction = directions[pick(3)];
        // Shifting right by 0 to 31 places keeps the sign and spreads the values from full width
        // down to 0 or -1, so status texts of many lengths occur.
        if (pick(2) == 0) t.status = static_cast<std::int32_t>(rng()) >> pick(32);
        // Parentheses make this a count of 0 to 39 bytes; braces would make a single byte with
        // that value.
        B bytes(pick(40));
        for (auto& b : bytes)
            b = pick(2) ? static_cast<std::uint8_t>(rng())
                        : static_cast<std::uint8_t>(alphabet[pick(alphabet.size())]);
        const Payload payload = pick(5) == 0 ? Payload() : Payload(bytes);

        PacketFilter f;
        if (pick(6) == 0) f.device_key = pick(2) ? t.device_key : random_text(3);
        if (pick(5) == 0) {
            const std::string forms[] = {t.endpoint_label, std::to_string(t.endpoint),
                                         "0x" + format_hex_bytes(std::span(&t.endpoint, 1)),
                                         random_text(3)};
            // Joins a leading blank, a piece of one form and sometimes a whole second form, which
            // mostly gives near misses. Half the time the next step replaces it with a complete
            // form, so that matches are frequent too.
            f.endpoint = " " + cut(forms[pick(4)]) + (pick(2) ? forms[pick(4)] : "");
            if (pick(2)) f.endpoint = forms[pick(4)];
        }
        if (pick(6) == 0) f.direction = directions[pick(3)];
        if (pick(6) == 0) f.transfer_type = types[pick(5)];
        if (pick(3) != 0) {
            switch (pick(3)) {
                case 0:
                    f.text = cut(transfer_search_text(t));
                    break;
                case 1:
                    // Cut from the bytes even when this row has no payload, so needles also occur
                    // whose source is not available to the filter.
                    f.text = cut(format_ascii_bytes(bytes));
                    break;
                default:
                    f.text = random_text(1 + pick(3));
            }
        }
        if (pick(3) == 0) {
            // An empty payload takes position 0 without calling pick. The length then comes out as
            // 0 and the hex text is empty, which sets no condition. Otherwise the run has 1 to 4
            // bytes and stays within the payload.
            const std::size_t at = bytes.empty() ? 0 : pick(bytes.size());
            const std::size_t len = std::min<std::size_t>(1 + pick(4), bytes.size() - at);
            f.hex =
                pick(4) == 0 ? random_text(4) : format_hex_bytes(std::span(bytes).subspan(at, len));
        }
        // The row number singles out the failing row; with the fixed seed the same row can be
        // reached again.
        expect_same_verdicts(t, f, payload, "row " + std::to_string(n));
    }
}

TEST(ContainsFolded, AgreesWithLowerCasedSearch) {
    std::mt19937 rng(5);
    // So small an alphabet lets needles of up to three bytes occur often in the longer texts. The
    // two bytes of é are in it to show that folding leaves bytes outside ASCII alone.
    const std::string alphabet = "aAbB .\xc3\xa9";
    for (int n = 0; n < 4000; ++n) {
        std::string hay, needle;
        for (std::size_t i = rng() % 30; i > 0; --i)
            hay.push_back(alphabet[rng() % alphabet.size()]);
        for (std::size_t i = rng() % 4; i > 0; --i)
            needle.push_back(alphabet[rng() % alphabet.size()]);
        // contains_folded folds the searched text and takes the needle as already lower-cased, so
        // the needle is prepared here for both sides of the comparison. Needles of length zero
        // occur as well.
        needle = ascii_lowercase(needle);
        EXPECT_EQ(contains_folded(hay, needle), contains_bytes(ascii_lowercase(hay), needle))
            << hay << " / " << needle;
    }
}

TEST(FindBytePattern, Cases) {
    const HexPattern empty{HexPattern::Empty{}};
    const HexPattern invalid{HexPattern::Invalid{}};
    auto pattern = [](B b) { return HexPattern{HexPattern::Bytes{std::move(b)}}; };
    const B one{0xA5};
    // The repeated A5 makes the search for A5 5A start again: the try at index 1 fails on the
    // second A5, and the match begins at index 2.
    const B many{0x00, 0xA5, 0xA5, 0x5A};
    // An empty pattern holds even when there are no bytes to search, while an invalid one fails
    // whatever the data.
    EXPECT_TRUE(find_byte_pattern({}, empty));
    EXPECT_TRUE(find_byte_pattern(many, empty));
    EXPECT_FALSE(find_byte_pattern(many, invalid));
    EXPECT_FALSE(find_byte_pattern(one, pattern({0xA5, 0x5A})));
    EXPECT_TRUE(find_byte_pattern(one, pattern({0xA5})));
    EXPECT_TRUE(find_byte_pattern(many, pattern({0xA5, 0x5A})));
    EXPECT_TRUE(find_byte_pattern(many, pattern({0x00})));
    // The data ends in 5A and begins with 00, so this pair would be found only by wrapping round
    // the end.
    EXPECT_FALSE(find_byte_pattern(many, pattern({0x5A, 0x00})));
    EXPECT_FALSE(find_byte_pattern({}, pattern({0x00})));
}

}  // namespace
}  // namespace korvane
