/*
 * Turns failures into text: an io error takes its message from the errno value when it is made,
 * and formatting puts a prefix before it according to the kind held, except for plain messages.
 */
#include "base/backend_error.hpp"

#include <system_error>

namespace korvane {

std::string system_error_text(int code) {
    // The C library's text for the errno value, taken thread-safely.
    return std::generic_category().message(code);
}

BackendError BackendError::io(int code) {
    return {Io{code, system_error_text(code)}};
}

std::string format_backend_error(const BackendError& error) {
    struct Visitor {
        std::string operator()(const BackendError::Message& m) const { return m.text; }
        std::string operator()(const BackendError::Io& e) const { return "io error: " + e.message; }
        std::string operator()(const BackendError::Sqlite& e) const {
            return "sqlite error: " + e.message;
        }
        std::string operator()(const BackendError::Json& e) const {
            return "json error: " + e.message;
        }
    };
    // std::visit needs an overload for each kind, so one added without it stops the build.
    return std::visit(Visitor{}, error.kind);
}

}  // namespace korvane
