// One Plug and Play device row as the Windows device query prints it in JSON
// (Name, Manufacturer, PNPDeviceID, PNPClass, ClassGuid, Service), and its
// reader. The caller splits the query's output into single values (one object,
// or the elements of an array) and reads each; a value that fails is dropped
// by the caller without hiding the others.
//
// Invariants: (1) a field is absent when its key is missing or null; (2) keys
// are matched byte for byte, ClassGuid and every other key skipped. Any
// thread may call these functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "json/json.hpp"

namespace korvane {

struct WindowsPnpEntity {
    std::optional<std::string> name;           // Name
    std::optional<std::string> manufacturer;   // Manufacturer
    std::optional<std::string> pnp_device_id;  // PNPDeviceID, holds "VID_" and "PID_"
    std::optional<std::string> pnp_class;      // PNPClass
    std::optional<std::string> service;        // Service

    friend bool operator==(const WindowsPnpEntity&, const WindowsPnpEntity&) = default;
};

extern const json::RecordTable kWindowsPnpEntityTable;  // "struct WindowsPnpEntity", 5 keys

// The field a key names (0..4 in the order above), or json::kIgnoredKey.
std::size_t match_pnp_key(std::string_view key);

// One JSON value: an object (each known key null or a string), or an array of
// exactly five such values in field order; anything else is an error.
Result<WindowsPnpEntity, json::JsonError> read_pnp_entity(std::string_view value);

}  // namespace korvane
