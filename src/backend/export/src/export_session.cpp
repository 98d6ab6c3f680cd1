// The export dispatcher: builds the bytes of the chosen kind in memory, makes
// the target's missing folders and writes the file through the atomic writer.
#include <filesystem>
#include <span>
#include <system_error>

#include "export/export.hpp"
#include "storage/session_store.hpp"

namespace korvane {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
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

// Makes the target's missing folders and writes the whole content through the
// atomic writer.
Status<BackendError> write_export_file(std::string_view target, std::span<const std::uint8_t> bytes,
                                       const AtomicWriteSeam& seam) {
    const std::filesystem::path parent = std::filesystem::path(target).parent_path();
    if (!parent.empty()) {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error) return make_error(BackendError::message(system_error_text(error.value())));
    }

    if (auto written = write_file_atomically(target, bytes, true, seam); !written) {
        return make_error(
            BackendError::message(step_message(written.error().step, written.error().error)));
    }
    return Unit{};
}

}  // namespace

Status<BackendError> export_session(std::string_view target, ExportKind kind,
                                    const CaptureSession& session, std::string_view markdown,
                                    const AtomicWriteSeam& seam) {
    // Each kind's whole content is built before the disk is touched; a text is
    // written from the builder's own string, without a copy.
    switch (kind) {
        case ExportKind::SessionFile:
            // The session file has its own save procedure and temporary file.
            return save_session_as_export(target, session);
        case ExportKind::Pcapng:
            return write_export_file(target, build_pcapng_export(session), seam);
        case ExportKind::Csv:
            return write_export_file(target, bytes_of(build_csv_export(session)), seam);
        case ExportKind::Html:
            return write_export_file(target, bytes_of(build_html_report(session)), seam);
        case ExportKind::Pdf: {
            auto pdf = build_pdf_report(session);
            if (!pdf) return make_error(std::move(pdf).error());
            return write_export_file(target, *pdf, seam);
        }
        case ExportKind::Json:
            return write_export_file(target, bytes_of(build_json_export(session)), seam);
        case ExportKind::PlainText:
            return write_export_file(target, bytes_of(build_text_report(session)), seam);
        case ExportKind::Markdown:
            return write_export_file(target, bytes_of(markdown), seam);
    }
    return make_error(BackendError::message("Unknown export kind " +
                                            std::to_string(static_cast<unsigned>(kind))));
}

}  // namespace korvane
