// The export dispatcher: builds the bytes of the chosen kind in memory, makes
// the target's missing folders and writes the file through the atomic writer.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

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

Status<BackendError> make_target_folders(std::string_view target) {
    const std::filesystem::path parent = std::filesystem::path(target).parent_path();
    if (!parent.empty()) {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error) return make_error(BackendError::message(system_error_text(error.value())));
    }
    return Unit{};
}

// The folders of the target that do not exist yet, deepest first: what a failed
// export takes away again.
std::vector<std::filesystem::path> missing_target_folders(std::string_view target) {
    std::vector<std::filesystem::path> missing;
    std::error_code error;
    for (std::filesystem::path folder = std::filesystem::path(target).parent_path();
         !folder.empty() &&
         !std::filesystem::exists(std::filesystem::symlink_status(folder, error));
         folder = folder.parent_path()) {
        missing.push_back(folder);
        if (folder == folder.parent_path()) break;
    }
    return missing;
}

// Removes the folders an export made for nothing, each only while it is empty.
void remove_made_folders(const std::vector<std::filesystem::path>& made) {
    for (const std::filesystem::path& folder : made) {
        std::error_code error;
        if (!std::filesystem::remove(folder, error)) break;  // not empty, or not ours
    }
}

// Makes the target's missing folders and writes the whole content through the
// atomic writer.
Status<BackendError> write_export_file(std::string_view target, std::span<const std::uint8_t> bytes,
                                       const AtomicWriteSeam& seam) {
    if (auto folders = make_target_folders(target); !folders) return folders;

    if (auto written = write_file_atomically(target, bytes, true, seam); !written) {
        return make_error(
            BackendError::message(step_message(written.error().step, written.error().error)));
    }
    return Unit{};
}

// The same steps and errors as write_export_file, with the content written as
// `produce` hands it over, a piece at a time: a large export is never held
// whole, and the kernel copies each piece from memory that is already mapped.
// Every few mebibytes the bytes so far are sent on to the disk, and every few
// tens of them flushed there on a thread of the flusher's, so that the flush
// before the rename waits for the last of them only.
template <typename Produce>
Status<BackendError> stream_export_file(std::string_view target, const AtomicWriteSeam& seam,
                                        WorkMonitor* monitor, Produce produce) {
    if (auto folders = make_target_folders(target); !folders) return folders;
    auto staged = stage_atomic_write(target, true, seam);
    if (!staged)
        return make_error(
            BackendError::message(step_message(AtomicWriteStep::Stage, staged.error())));
    constexpr std::size_t kWritebackBytes = std::size_t{8} << 20;
    constexpr std::size_t kFlushBytes = std::size_t{16} << 20;
    std::size_t unsent = 0;
    std::size_t unflushed = 0;
    std::optional<IoError> failed;
    // Declared after the staged write: dropped, and its thread ended, first.
    StagedFlusher flusher(*staged);
    const ExportSink sink = [&](std::span<const std::uint8_t> bytes) {
        if (auto written = write_staged_bytes(*staged, bytes); !written) {
            failed = written.error();
            return false;
        }
        unsent += bytes.size();
        unflushed += bytes.size();
        if (unflushed >= kFlushBytes) {
            flusher.request();
            unsent = unflushed = 0;
        } else if (unsent >= kWritebackBytes) {
            start_staged_writeback(*staged);
            unsent = 0;
        }
        return true;
    };
    if (!produce(sink) && failed) {
        return make_error(BackendError::message(step_message(AtomicWriteStep::Write, *failed)));
    }
    // Cancelled: the staged file goes with the staged write, the target stays as it was.
    if (work_cancelled(monitor)) return make_error(work_cancelled_error());
    if (auto flushed = flusher.finish(); !flushed) {
        return make_error(
            BackendError::message(step_message(AtomicWriteStep::Commit, flushed.error())));
    }
    if (work_cancelled(monitor)) return make_error(work_cancelled_error());
    if (auto committed = commit_atomic_write(std::move(staged).value()); !committed) {
        return make_error(
            BackendError::message(step_message(AtomicWriteStep::Commit, committed.error())));
    }
    return Unit{};
}

// Whole content built in memory, written unless the export was cancelled meanwhile.
Status<BackendError> write_built_file(std::string_view target, std::span<const std::uint8_t> bytes,
                                      const AtomicWriteSeam& seam, WorkMonitor* monitor) {
    if (work_cancelled(monitor)) return make_error(work_cancelled_error());
    return write_export_file(target, bytes, seam);
}

}  // namespace

namespace {

Status<BackendError> export_session_bytes(std::string_view target, ExportKind kind,
                                          const CaptureSession& session, std::string_view markdown,
                                          const AtomicWriteSeam& seam, WorkMonitor* monitor) {
    // The pcapng, CSV and JSON exports, which grow with the capture, are written
    // as they are made; every other kind's whole content is built before the
    // disk is touched and written from the builder's own string, without a copy.
    switch (kind) {
        case ExportKind::SessionFile:
            // The session file has its own save procedure and temporary file.
            return save_session_as_export(target, session, monitor);
        case ExportKind::Pcapng:
            return stream_export_file(target, seam, monitor, [&](const ExportSink& sink) {
                return write_pcapng_export(session, sink, monitor);
            });
        case ExportKind::Csv:
            return stream_export_file(target, seam, monitor, [&](const ExportSink& sink) {
                return write_csv_export(session, sink, monitor);
            });
        case ExportKind::Html:
            return write_built_file(target, bytes_of(build_html_report(session)), seam, monitor);
        case ExportKind::Pdf: {
            auto pdf = build_pdf_report(session);
            if (!pdf) return make_error(std::move(pdf).error());
            return write_built_file(target, *pdf, seam, monitor);
        }
        case ExportKind::Json:
            // Hundreds of megabytes for a large capture: never held whole.
            return stream_export_file(target, seam, monitor, [&](const ExportSink& sink) {
                return write_json_export(session, sink, monitor);
            });
        case ExportKind::PlainText:
            return write_built_file(target, bytes_of(build_text_report(session)), seam, monitor);
        case ExportKind::Markdown:
            return write_built_file(target, bytes_of(markdown), seam, monitor);
    }
    return make_error(BackendError::message("Unknown export kind " +
                                            std::to_string(static_cast<unsigned>(kind))));
}

}  // namespace

Status<BackendError> export_session(std::string_view target, ExportKind kind,
                                    const CaptureSession& session, std::string_view markdown,
                                    const AtomicWriteSeam& seam, WorkMonitor* monitor) {
    // A failed export leaves no folder it made behind.
    const std::vector<std::filesystem::path> missing = missing_target_folders(target);
    auto exported = export_session_bytes(target, kind, session, markdown, seam, monitor);
    if (!exported) remove_made_folders(missing);
    return exported;
}

}  // namespace korvane
