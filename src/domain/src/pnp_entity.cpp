/*
 * Maps the five text properties of a Windows PnP entity between their JSON keys and a struct. One
 * constant form feeds both the key table used for lookups and the reader, so the two accept the
 * same keys.
 */
#include "domain/pnp_entity.hpp"

#include "json/fields.hpp"

namespace korvane {

namespace {

// clang-format off
// Read only.
constexpr auto kPnpForm = json::form<WindowsPnpEntity>(
    "struct WindowsPnpEntity",
    json::text("Name", &WindowsPnpEntity::name),
    json::text("Manufacturer", &WindowsPnpEntity::manufacturer),
    json::text("PNPDeviceID", &WindowsPnpEntity::pnp_device_id),
    json::text("PNPClass", &WindowsPnpEntity::pnp_class),
    json::text("Service", &WindowsPnpEntity::service));
// clang-format on

bool read_pnp_fields(json::Reader& r, WindowsPnpEntity& e) {
    return json::read_form<kPnpForm>(r, e);
}

}  // namespace

const json::RecordTable kWindowsPnpEntityTable = kPnpForm.table();

// A key added to the form is found here with no further edit.
std::size_t match_pnp_key(std::string_view key) {
    return json::match_key(kWindowsPnpEntityTable, key);
}

// The form reader fills one entity, and a failure comes back as the JsonError.
Result<WindowsPnpEntity, json::JsonError> read_pnp_entity(std::string_view value) {
    return json::read_document<WindowsPnpEntity>(value, read_pnp_fields);
}

}  // namespace korvane
