#include "domain/pnp_entity.hpp"

namespace korvane {

using json::Field;
using json::Presence;
using json::Reader;

namespace {

constexpr Field kPnpFields[] = {
    {"Name", Presence::Optional},        {"Manufacturer", Presence::Optional},
    {"PNPDeviceID", Presence::Optional}, {"PNPClass", Presence::Optional},
    {"Service", Presence::Optional},
};

bool read_pnp_fields(Reader& r, WindowsPnpEntity& e) {
    return r.read_record(kWindowsPnpEntityTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_optional_text(e.name);
            case 1:
                return r.read_optional_text(e.manufacturer);
            case 2:
                return r.read_optional_text(e.pnp_device_id);
            case 3:
                return r.read_optional_text(e.pnp_class);
            default:
                return r.read_optional_text(e.service);
        }
    });
}

}  // namespace

const json::RecordTable kWindowsPnpEntityTable{"struct WindowsPnpEntity", kPnpFields};

std::size_t match_pnp_key(std::string_view key) {
    return json::match_key(kWindowsPnpEntityTable, key);
}

Result<WindowsPnpEntity, json::JsonError> read_pnp_entity(std::string_view value) {
    return json::read_document<WindowsPnpEntity>(value, read_pnp_fields);
}

}  // namespace korvane
