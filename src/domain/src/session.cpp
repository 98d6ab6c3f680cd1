/*
 * Small helpers that classify a capture's status and build the starting session and Windows
 * adapter values.
 */
#include "domain/session.hpp"

namespace korvane {

// Paused counts as active, since a paused capture has not ended; every status not listed here is
// inactive.
bool is_capture_active(CaptureStatus status) {
    return status == CaptureStatus::Starting || status == CaptureStatus::Running ||
           status == CaptureStatus::Paused;
}

// Everything not set here keeps the defaults of SessionDocument.
SessionDocument new_capture_session(std::string session_id, std::string started_at) {
    SessionDocument document;
    document.session_id = std::move(session_id);
    document.state.status = CaptureStatus::Idle;
    document.state.started_at = std::move(started_at);
    return document;
}

CaptureAdapter new_windows_adapter(std::string id, std::string label, AdapterStatus status,
                                   std::string detail) {
    // Initialised by position, so the values follow CaptureAdapter's member order.
    return CaptureAdapter{std::move(id), CapturePlatform::Windows, std::move(label), status,
                          std::move(detail)};
}

}  // namespace korvane
