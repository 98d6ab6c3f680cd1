#include "app/core/file_dialogs.hpp"

#include <filesystem>
#include <optional>

#include "app/core/notices.hpp"
#include "app/core/pending_file_dialog.hpp"
#include "app/core/repaint_waker.hpp"
#include "platform/path_text.hpp"
#include "quarn/i18n/catalog.hpp"

namespace korvane {

namespace fs = std::filesystem;

void open_file_dialog(AnalyzerApp& app, FileDialogKind kind) {
    SessionWorkspace& ws = app.session_workspace;
    // The starting folder is the one of the file the session came from or was saved to.
    std::optional<fs::path> source;
    if (ws.session_path) source = path_of_text(ws.session_path->path);
    const FileDialogContext context{source, ws.title, app.dialog_parent};
    const OpenedFileDialog opened =
        open_file_dialog(app.pending_dialog, kind, context, RepaintWaker(app.ui_context.repaint),
                         dialog_facility(app));
    switch (opened.outcome) {
        case OpenedFileDialog::Outcome::Started:
            // The facility may show the dialog only at its first poll: a new frame brings it.
            app.ui_context.repaint.request_repaint();
            return;
        case OpenedFileDialog::Outcome::AlreadyPending:
            return;
        case OpenedFileDialog::Outcome::Unavailable: {
            const quarn::Catalog texts = app_catalog(app);
            ws.last_notice = error_notice(quarn::lookup_text(texts, opened.notice->title_key),
                                          quarn::lookup_text(texts, opened.notice->message_key));
        }
            return;
    }
}

}  // namespace korvane
