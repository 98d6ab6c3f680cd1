/*
 * Turns JSON text into WindowsPnpEntity values and checks both the fields that come out and the
 * exact wording of the error when reading fails. An object is matched by key name, while an array
 * is read by position and needs exactly five elements. A null or missing field ends up as an
 * absent optional, not as an error.
 */
#include "domain/pnp_entity.hpp"

#include <gtest/gtest.h>

#include "json/testing.hpp"

namespace korvane {
namespace {

using testing::json_message;

TEST(PnpEntity, ObjectsAndArrays) {
    auto mouse = read_pnp_entity(
        R"({"Name":"USB Input Device","Manufacturer":null,)"
        R"("PNPDeviceID":"USB\\VID_046D&PID_C077\\5&1","ClassGuid":"{745a17a0-74d3-11d0-b6fe}"})");
    ASSERT_TRUE(mouse.ok()) << json::format_json_error(mouse.error());
    EXPECT_EQ(mouse.value(),
              (WindowsPnpEntity{"USB Input Device", std::nullopt, "USB\\VID_046D&PID_C077\\5&1",
                                std::nullopt, std::nullopt}));

    // Keys match by exact case, so "name" and "SERVICE" are skipped like ClassGuid, whose nested
    // value is read past. What remains equals an entity with no field set.
    for (const char* empty : {"{}", "[null,null,null,null,null]", "\t\r\n{ }\n",
                              R"({"name":"x","SERVICE":"y","ClassGuid":[1,{"a":null}]})"}) {
        auto read = read_pnp_entity(empty);
        ASSERT_TRUE(read.ok()) << empty;
        EXPECT_EQ(read.value(), WindowsPnpEntity{}) << empty;
    }

    auto row = read_pnp_entity(R"(["n","m","USB\\VID_1234&PID_5678","HIDClass","HidUsb"])");
    ASSERT_TRUE(row.ok());
    EXPECT_EQ(row->pnp_class, "HIDClass");
    EXPECT_EQ(row->service, "HidUsb");

    // The result is the field's zero-based place, the same one its value takes in the array form:
    // the device ID is third, hence 2.
    EXPECT_EQ(match_pnp_key("PNPDeviceID"), 2u);
    EXPECT_EQ(match_pnp_key("ClassGuid"), json::kIgnoredKey);
    EXPECT_EQ(match_pnp_key("pnpdeviceid"), json::kIgnoredKey);
}

TEST(PnpEntity, RejectedValues) {
    struct Case {
        std::string_view value;
        std::string_view message;
    };
    // Four elements fail on length, but a sixth is reported as trailing characters because the
    // struct is complete after five. Likewise "nul" runs out of input, while "nulx" meets a wrong
    // letter.
    const Case cases[] = {
        {R"({"Name":5})", "invalid type: integer `5`, expected a string"},
        {R"({"Name":true})", "invalid type: boolean `true`, expected a string"},
        {R"({"Service":["HidUsb"]})", "invalid type: sequence, expected a string"},
        {R"({"PNPClass":{}})", "invalid type: map, expected a string"},
        {R"(["a","b","c","d"])",
         "invalid length 4, expected struct WindowsPnpEntity with 5 elements"},
        {R"(["a","b","c","d","e","f"])", "trailing characters"},
        {R"("USB Input Device")",
         R"(invalid type: string "USB Input Device", expected struct WindowsPnpEntity)"},
        {"42", "invalid type: integer `42`, expected struct WindowsPnpEntity"},
        {"null", "invalid type: null, expected struct WindowsPnpEntity"},
        {R"({"Name":nul)", "EOF while parsing a value"},
        {R"({"Name":nulx})", "expected ident"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json_message(read_pnp_entity(c.value)), c.message) << c.value;

    // A null after tabs and line breaks is a null like any other.
    auto spaced = read_pnp_entity("{\"Name\":\t\r\n null}");
    ASSERT_TRUE(spaced.ok());
    EXPECT_FALSE(spaced->name.has_value());
}

}  // namespace
}  // namespace korvane
