// The export dispatcher: builds the bytes of the chosen kind in memory, makes
// the target's missing folders and writes the file through the atomic writer.
#include <filesystem>
#include <system_error>

#include "export/export.hpp"
#include "storage/session_store.hpp"

namespace korvane {
namespace {

Bytes bytes_of_text(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// The whole content of kinds 1 to 7.
Result<Bytes, BackendError> build_export_bytes(ExportKind kind, const CaptureSession& session,
                                               std::string_view markdown) {
    switch (kind) {
        case ExportKind::Pcapng:
            return build_pcapng_export(session);
        case ExportKind::Csv:
            return bytes_of_text(build_csv_export(session));
        case ExportKind::Html:
            return bytes_of_text(build_html_report(session));
        case ExportKind::Pdf:
            return build_pdf_report(session);
        case ExportKind::Json:
            return bytes_of_text(build_json_export(session));
        case ExportKind::PlainText:
            return bytes_of_text(build_text_report(session));
        case ExportKind::Markdown:
            return bytes_of_text(markdown);
        case ExportKind::SessionFile:
            break;
    }
    return make_error(BackendError::message("Unknown export kind " +
                                            std::to_string(static_cast<unsigned>(kind))));
}

std::string step_message(AtomicWriteStep step, const IoError& error) {
    switch (step) {
        case AtomicWriteStep::Stage:
            return "Stage export file failed: " + error.message;
        case AtomicWriteStep::Write:
            return "Write export bytes failed: " + error.message;
        case AtomicWriteStep::Commit:
            break;
    }
    return "Commit export file failed: " + error.message;
}

}  // namespace

Status<BackendError> export_session(std::string_view target, ExportKind kind,
                                    const CaptureSession& session, std::string_view markdown,
                                    const AtomicWriteSeam& seam) {
    // The session file has its own save procedure and temporary file.
    if (kind == ExportKind::SessionFile) return save_session_as_export(target, session);
    auto bytes = build_export_bytes(kind, session, markdown);
    if (!bytes) return make_error(std::move(bytes).error());

    const std::filesystem::path parent = std::filesystem::path(target).parent_path();
    if (!parent.empty()) {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error) return make_error(BackendError::message(system_error_text(error.value())));
    }

    if (auto written = write_file_atomically(target, *bytes, true, seam); !written) {
        return make_error(
            BackendError::message(step_message(written.error().step, written.error().error)));
    }
    return Unit{};
}

}  // namespace korvane
