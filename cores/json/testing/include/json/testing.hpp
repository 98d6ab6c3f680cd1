// Test help for the JSON forms of records (tests only: it needs GoogleTest):
// the text of a record in either layout, the compact text made from an
// indented one, a round trip through both and the message of a failed read.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/json.hpp"

namespace korvane::testing {

template <typename T, typename W>
std::string json_text(W write, const T& record, json::Style style = json::Style::Compact) {
    json::Writer w(style);
    write(w, record);
    return std::move(w).take();
}

// The indented text without the blanks and line breaks outside its strings.
inline std::string squeeze_json(std::string_view indented) {
    std::string out;
    bool in_string = false;
    for (std::size_t i = 0; i < indented.size(); ++i) {
        const char c = indented[i];
        if (in_string) {
            out.push_back(c);
            if (c == '\\') {
                out.push_back(indented[++i]);
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
            out.push_back(c);
        } else if (c != ' ' && c != '\n') {
            out.push_back(c);
        }
    }
    return out;
}

// Writes the record in both layouts and reads each text back to an equal record.
template <typename T, typename W, typename R>
void expect_json_round_trip(const T& record, W write, R read) {
    const std::string compact = json_text(write, record);
    const std::string indented = json_text(write, record, json::Style::Indented);
    EXPECT_EQ(squeeze_json(indented), compact);
    for (const std::string& text : {compact, indented}) {
        auto back = read(text);
        ASSERT_TRUE(back.ok()) << json::format_json_error(back.error()) << "\n" << text;
        EXPECT_EQ(back.value(), record) << text;
    }
}

// The error message of a read, or "ok".
template <typename R>
std::string json_message(const R& read) {
    return read.ok() ? "ok" : read.error().message;
}

}  // namespace korvane::testing
