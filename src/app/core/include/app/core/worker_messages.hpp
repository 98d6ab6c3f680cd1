// The messages between the window and its background threads: the requests the
// window sends the worker, and the replies that come back from the worker and
// from a live capture (which share one reply type and one reducer).
//
// Invariants: (1) every request carries the request id, the session epoch and
// the window's language of the moment it was made (the worker words its notices
// in that language), and every reply the worker builds echoes the id and epoch;
// (2) sessions travel only as whole owned values inside messages, moved, never
// shared; the one thing shared is an open's, a save's or an export's cancel flag, which
// only the window sets and only the worker polls. Messages are built on one thread and
// moved whole to another.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/work_progress.hpp"
#include "domain/live.hpp"
#include "domain/session.hpp"
#include "domain/workspace.hpp"
#include "export/export_kind.hpp"
#include "quarn/i18n/catalog.hpp"

namespace korvane {

// ---- requests --------------------------------------------------------------------------

namespace request {

struct RefreshEnvironment {
    std::uint64_t request_id = 0;
    std::uint64_t epoch = 0;
    quarn::LanguageCode language = quarn::kEnglish;
};
struct RepairUsbmon {
    std::uint64_t request_id = 0;
    std::uint64_t epoch = 0;
    quarn::LanguageCode language = quarn::kEnglish;
};
struct RepairUsbpcap {
    std::uint64_t request_id = 0;
    std::uint64_t epoch = 0;
    quarn::LanguageCode language = quarn::kEnglish;
};
struct RestartWindows {
    std::uint64_t request_id = 0;
    std::uint64_t epoch = 0;
    quarn::LanguageCode language = quarn::kEnglish;
};
struct OpenCapture {
    std::filesystem::path path;
    std::uint64_t request_id = 0;
    std::uint64_t epoch = 0;
    bool as_reference = false;
    CancelFlag cancel = nullptr;  // set by the window to stop the work; none: not stoppable
    quarn::LanguageCode language = quarn::kEnglish;
};
struct SaveSession {
    std::filesystem::path path;
    CaptureSession session;
    std::uint64_t request_id = 0;
    std::uint64_t epoch = 0;
    CancelFlag cancel = nullptr;
    quarn::LanguageCode language = quarn::kEnglish;
};

}  // namespace request

struct ExportRequest {
    std::filesystem::path path;
    std::string markdown;  // the file's bytes for the Markdown kind, else unused
    CaptureSession session;
    std::uint64_t request_id = 0;
    std::uint64_t epoch = 0;
    ExportKind kind = ExportKind::Pcapng;
    CancelFlag cancel = nullptr;
    quarn::LanguageCode language = quarn::kEnglish;
};

namespace request {
struct ExportSession {
    ExportRequest request;
};
}  // namespace request

using WorkerRequest =
    std::variant<request::RefreshEnvironment, request::RepairUsbmon, request::RepairUsbpcap,
                 request::RestartWindows, request::OpenCapture, request::SaveSession,
                 request::ExportSession>;

// The request id and epoch every request carries.
std::uint64_t request_id_of(const WorkerRequest& request);
std::uint64_t epoch_of(const WorkerRequest& request);
// The cancel flag of an open, a save or an export; none for the others.
CancelFlag cancel_flag_of(const WorkerRequest& request);
// The language a request was sent in, and setting it (the window does, as it sends).
quarn::LanguageCode language_of(const WorkerRequest& request);
void set_language_of(WorkerRequest& request, quarn::LanguageCode language);

// ---- replies ---------------------------------------------------------------------------

namespace reply {

struct EnvironmentReady {
    std::vector<CaptureAdapter> adapters;
    std::vector<UsbDeviceSummary> devices;
    UsbmonAccess usbmon;
    std::uint64_t request_id = 0;
    std::uint64_t epoch = 0;
};
struct UsbmonRepaired {
    UsbmonRepairReport report;
    std::uint64_t request_id = 0;
    std::uint64_t epoch = 0;
};
struct UsbpcapRepaired {
    UsbpcapSetupReport report;
    std::uint64_t request_id = 0;
    std::uint64_t epoch = 0;
};
struct SessionLoaded {
    std::filesystem::path path;
    CaptureSession session;
    std::uint64_t request_id = 0;
    std::uint64_t epoch = 0;
    bool as_reference = false;
    // The session's id indexes, lint state and bus activity, built by the worker for a
    // session that is to be installed, so the window thread does not build them.
    std::optional<PreparedSession> prepared;
    // What the user is warned of instead of the success notice (a capture cut
    // short); none for a file read whole.
    std::optional<std::string> warning;
};
// Sent by a live capture.
struct CaptureStatus {
    CaptureState state;
    std::uint64_t capture_number = 0;
    std::uint64_t epoch = 0;
    std::uint64_t dropped_batches = 0;
};
// Sent by a live capture.
struct CaptureBatch {
    LiveBatch batch;
    std::uint64_t capture_number = 0;
    std::uint64_t epoch = 0;
};
struct InfoNotice {
    std::string title;
    std::string message;
    std::uint64_t request_id = 0;
    std::uint64_t epoch = 0;
};
struct FileWritten {
    std::filesystem::path path;
    std::uint64_t request_id = 0;
    std::uint64_t epoch = 0;
    ExportKind kind = ExportKind::SessionFile;
};
struct ErrorNotice {
    std::string title;
    std::string message;
    std::uint64_t request_id = 0;
    std::uint64_t epoch = 0;
};
// How far a request's work is; sent while it runs, never blocking the work (a progress that
// finds the channel full is dropped: the next one carries the newer whole value).
struct WorkUpdate {
    WorkProgress progress;
    std::uint64_t request_id = 0;
    std::uint64_t epoch = 0;
};
// A request whose cancel flag was set stopped and changed nothing: its reply.
struct WorkCancelled {
    std::uint64_t request_id = 0;
    std::uint64_t epoch = 0;
};

}  // namespace reply

using WorkerReply =
    std::variant<reply::EnvironmentReady, reply::UsbmonRepaired, reply::UsbpcapRepaired,
                 reply::SessionLoaded, reply::CaptureStatus, reply::CaptureBatch, reply::InfoNotice,
                 reply::FileWritten, reply::ErrorNotice, reply::WorkUpdate, reply::WorkCancelled>;

}  // namespace korvane
