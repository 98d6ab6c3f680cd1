/*
 * Gives each adapter status the short text that the interface listings print in brackets;
 * Unsupported shares its "unsupported" with values outside the enumeration.
 */
#include "capture/adapter_status.hpp"

namespace korvane {

std::string_view adapter_status_text(AdapterStatus status) {
    switch (status) {
        case AdapterStatus::Available:
            return "ready";
        case AdapterStatus::PermissionDenied:
            return "not readable";
        case AdapterStatus::MissingDependency:
            return "missing";
        case AdapterStatus::RebootRequired:
            return "restart required";
        case AdapterStatus::Unsupported:
            break;
    }
    return "unsupported";
}

}  // namespace korvane
