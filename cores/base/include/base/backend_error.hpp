// BackendError: the error value of import, store and export operations (a
// message, an I/O error, an SQLite error or a JSON error) and its display text.
// Plain values; any thread.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace korvane {

// The error of import, store and export operations.
struct BackendError {
    struct Message {
        std::string text;
        friend bool operator==(const Message&, const Message&) = default;
    };
    struct Io {
        int code = 0;         // errno, 0 when unknown
        std::string message;  // the system's own text
        friend bool operator==(const Io&, const Io&) = default;
    };
    struct Sqlite {
        int code = 0;
        std::string message;
        friend bool operator==(const Sqlite&, const Sqlite&) = default;
    };
    struct Json {
        std::string message;
        friend bool operator==(const Json&, const Json&) = default;
    };
    std::variant<Message, Io, Sqlite, Json> kind;

    static BackendError message(std::string text) { return {Message{std::move(text)}}; }
    // An Io error from an errno value, with the system's text.
    static BackendError io(int code);
    static BackendError io(int code, std::string text) { return {Io{code, std::move(text)}}; }
    static BackendError sqlite(int code, std::string text) {
        return {Sqlite{code, std::move(text)}};
    }
    static BackendError json(std::string text) { return {Json{std::move(text)}}; }

    friend bool operator==(const BackendError&, const BackendError&) = default;
};

// The message itself, "io error: {}", "sqlite error: {}" or "json error: {}".
std::string format_backend_error(const BackendError& error);

// The system's text for an errno value ("No such file or directory").
std::string system_error_text(int code);

}  // namespace korvane
