/*
 * Applies the worker's replies to the application state: apply_worker_reply visits the reply with
 * an Apply visitor, which has one overload for each kind. An overload that answers a finished
 * request first ends its busy task, then moves the payload into the session workspace and usually
 * leaves a notice in last_notice. Session loads, capture statuses and capture batches also carry
 * an epoch, and one older than the workspace's is dropped so that it cannot touch a newer session.
 * A successful repair sends a new environment scan, and the reply to that scan is what finally
 * starts a live capture that was waiting.
 */
#include "app/core/replies.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "app/core/capture_control.hpp"
#include "app/core/notices.hpp"
#include "app/core/product_catalog.hpp"
#include "app/core/reducer.hpp"
#include "app/core/settings_file.hpp"
#include "base/utf8.hpp"
#include "capture/live_capture.hpp"
#include "domain/live_ingest.hpp"
#include "domain/recent_sessions.hpp"
#include "domain/workspace_ops.hpp"
#include "quarn/i18n/catalog.hpp"

namespace korvane {
namespace {

// The finding the stop trigger left in the live session when it matched.
const Diagnostic* trigger_finding(const SessionWorkspace& ws) {
    const auto& found = ws.document.diagnostics;
    // Searches from the back, so the latest finding wins when several carry this rule. The result
    // points into ws.document.diagnostics and holds only until that list changes.
    const auto it = std::find_if(found.rbegin(), found.rend(), [](const Diagnostic& d) {
        return d.rule_id == kRuleTriggerMatched;
    });
    return it == found.rend() ? nullptr : &*it;
}

namespace fs = std::filesystem;

// A path may hold bytes that are not UTF-8, so text meant for notices and the recent list goes
// through here. Paths kept for opening or saving the file use the raw string() instead.
std::string display_text(const fs::path& path) {
    return utf8::make_valid(path.string());
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // Comparing with max - a cannot wrap, while testing a + b could. With a = max - 2, b = 5 is
    // more than the 2 left and gives max; b = 2 still adds up to exactly max.
    return b > max - a ? max : a + b;
}

// The current adapter when it is available, else the first available one, else
// the first one, else none.
std::string choose_adapter(const std::vector<CaptureAdapter>& adapters,
                           const std::string& current) {
    auto available = [](const CaptureAdapter& a) { return a.status == AdapterStatus::Available; };
    const auto kept = std::find_if(adapters.begin(), adapters.end(), [&](const CaptureAdapter& a) {
        return a.id == current && available(a);
    });
    // A current adapter that is available stays chosen even if another available one comes earlier
    // in the list. If none is available, the front one is returned, even when the current one is
    // still listed.
    if (kept != adapters.end()) return current;
    const auto first_available = std::find_if(adapters.begin(), adapters.end(), available);
    if (first_available != adapters.end()) return first_available->id;
    return adapters.empty() ? std::string() : adapters.front().id;
}

// Built for one reply from the app alone. The initializer of ws reads app, so app must stay
// declared before it.
struct Apply {
    AnalyzerApp& app;
    SessionWorkspace& ws = app.session_workspace;

    // A notice text in the active language.
    std::string text(std::string_view key) const {
        return std::string(quarn::lookup_text(app_catalog(app), key));
    }
    std::string text(std::string_view key, std::initializer_list<quarn::TemplateArg> args) const {
        return quarn::format_text(app_catalog(app), key, args);
    }

    void operator()(reply::EnvironmentReady& ready) {
        end_busy_task(app, ready.request_id);  // invariant 1
        ws.adapters = std::move(ready.adapters);
        ws.environment_devices = std::move(ready.devices);
        // Comes after the adapters and devices are both replaced, so that the list is refreshed
        // from the new scan.
        refresh_device_list(ws);
        ws.environment = std::move(ready.usbmon);
        ws.selected_adapter_id = choose_adapter(ws.adapters, ws.selected_adapter_id);

        // A live start that waited for the environment.
        const bool possible =
            ws.environment.ready ||
            std::any_of(ws.adapters.begin(), ws.adapters.end(), [](const CaptureAdapter& a) {
                return a.status == AdapterStatus::Available;
            });
        // When nothing can capture yet, the flag stays set and a later scan may still start the
        // capture. It is cleared before the start, so one waiting request leads to one attempt.
        if (app.shell.pending_live_start && possible) {
            app.shell.pending_live_start = false;
            if (app.shell.dialog == ShellDialog::LinuxCaptureAccess) {
                app.shell.dialog = ShellDialog::None;
            }
            // Unsaved changes are asked about first, as for a start from the toolbar.
            if (!hold_for_unsaved_changes(app, UiAction{action::StartCapture{}})) {
                start_live_capture(app);
            }
        }
    }

    void operator()(reply::UsbmonRepaired& repaired) {
        end_busy_task(app, repaired.request_id);  // invariant 1
        const bool ready = repaired.report.ready;
        // Copied, because the report moves on to ws.usbmon_repair with its own message intact
        // while the notice needs one too. Both values are taken before that move.
        std::string message = repaired.report.message;
        ws.usbmon_repair = std::move(repaired.report);
        finish_repair(ready, text("notice.capture_ready_title"), text("notice.capture_setup_title"),
                      std::move(message));
        // A repair that failed may still have changed something (the module
        // loaded, the nodes not yet readable): the dialog shows the new scan.
        if (!ready) {
            // finish_repair sends a scan only on success, so each repair reply leads to exactly
            // one. It has also cleared pending_live_start by now, so this scan refreshes the state
            // without reviving the earlier start.
            const std::uint64_t id = take_request_id(app);
            send_worker_request(app, request::RefreshEnvironment{id, ws.session_epoch});
        }
    }

    // Works like the usbmon overload, except that a failed repair sends no new scan.
    void operator()(reply::UsbpcapRepaired& repaired) {
        end_busy_task(app, repaired.request_id);  // invariant 1
        const bool ready = repaired.report.ready;
        std::string message = repaired.report.message;
        ws.usbpcap_repair = std::move(repaired.report);
        finish_repair(ready, text("notice.usbpcap_ready_title"), text("notice.usbpcap_setup_title"),
                      std::move(message));
    }

    // Success leaves pending_live_start alone, so the reply to the scan sent here can carry out
    // the waiting start. Failure drops the waiting start and shows the repair's message as a
    // warning.
    void finish_repair(bool ready, std::string_view ready_title, std::string_view setup_title,
                       std::string message) {
        if (ready) {
            ws.last_notice = success_notice_owned(ready_title, std::move(message));
            const std::uint64_t id = take_request_id(app);
            send_worker_request(app, request::RefreshEnvironment{id, ws.session_epoch});
        } else {
            app.shell.pending_live_start = false;
            ws.last_notice = warning_notice_owned(setup_title, std::move(message));
        }
    }

    void operator()(reply::SessionLoaded& loaded) {
        end_busy_task(app, loaded.request_id);        // invariant 1
        // Comes after the busy task has ended, so a late reply still clears its task. With the
        // workspace at epoch 5, a reply from 4 is dropped and one from 5 is installed.
        if (loaded.epoch < ws.session_epoch) return;  // invariant 2; the session goes with it
        // Copied now because the session is moved away below, while the notice and the recent list
        // still need its title.
        std::string title = loaded.session.title;
        // A reference is set beside the open session: this branch returns before the install, the
        // recent list and the saving of settings.
        if (loaded.as_reference) {
            set_reference_session(ws, std::move(loaded.session));
            ws.last_notice =
                loaded.warning
                    ? warning_notice_owned(text("notice.cut_short_title"),
                                           std::move(*loaded.warning))
                    : success_notice_owned(text("notice.reference_title"),
                                           text("notice.reference_file", {{"title", title}}));
            return;
        }
        // Must come before the notice, which counts ws.transactions of the newly installed
        // session. From here on only the path and the warning of the reply are still read.
        install_session(ws, std::move(loaded.session), FileSource{loaded.path.string(), 0},
                        std::move(loaded.prepared));
        app.shell.startup_visible = false;
        release_row_focus(app);
        remember_recent_session(ws.settings, title, display_text(loaded.path),
                                current_epoch_seconds());
        // A warning changes the notice, not the outcome: the session is installed and remembered
        // either way.
        ws.last_notice =
            loaded.warning
                ? warning_notice_owned(text("notice.cut_short_title"), std::move(*loaded.warning))
                : success_notice_owned(
                      text("notice.loaded_title"),
                      text("notice.loaded",
                           {{"title", title}, {"count", std::to_string(ws.transactions.size())}}));
        persist_settings(app);  // invariant 4
    }

    void operator()(reply::CaptureStatus& status) {
        if (status.epoch < ws.session_epoch) return;
        // Each status counts as an increment: 3 and then 2 give 5. The total must be up to date
        // before describe_capture_losses reads it below.
        ws.dropped_batches = saturating_add(ws.dropped_batches, status.dropped_batches);
        ws.document.state = std::move(status.state);
        // Read from the workspace because status.state has just been moved from.
        const CaptureStatus now = ws.document.state.status;
        if (now == CaptureStatus::Failed) {
            const auto& error = ws.document.state.error;
            ws.last_notice = error_notice(
                text("notice.live_failed_title"),
                error ? std::string_view(*error) : describe_capture_failure(app_catalog(app)));
        } else if (now == CaptureStatus::Stopped || now == CaptureStatus::Finished) {
            // A capture that ended unasked (the tool closed the pipe, a read
            // failed) says why; stops the user or the trigger asked for are
            // silent, unless records were lost on the way.
            std::string why = ws.document.state.error.value_or("");
            const std::string lost = describe_capture_losses(ws, app_catalog(app));
            // An error and a loss text are joined by one space; a loss text alone stands without
            // it. If both are empty and no trigger fired, last_notice keeps what it had.
            if (!lost.empty()) why += (why.empty() ? "" : " ") + lost;
            // An error takes precedence over the trigger finding, so a capture that matched and
            // then broke reports the error. Lost records are mentioned in both cases, and raise
            // the trigger notice from Info to Warning.
            if (const Diagnostic* fired = trigger_finding(ws); fired && !ws.document.state.error) {
                // The stop trigger ended it: say so, with what matched.
                const quarn::Catalog catalog = app_catalog(app);
                std::string message = quarn::format_text(catalog, "notice.trigger_fired",
                                                         {{"reason", fired->evidence}});
                if (!lost.empty()) message += " " + lost;
                ws.last_notice = Notice{
                    std::string(quarn::lookup_text(catalog, "notice.trigger_fired_title")),
                    std::move(message), lost.empty() ? NoticeLevel::Info : NoticeLevel::Warning};
            } else if (!why.empty()) {
                ws.last_notice = warning_notice_owned(text("notice.live_stopped_title"), why);
            }
            reset_bus_activity(ws);
        }
    }

    void operator()(reply::CaptureBatch& batch) {
        // Keeps records of an earlier session's capture from mixing into the current one.
        if (batch.epoch < ws.session_epoch) return;
        ingest_live_batch(ws, std::move(batch.batch));
    }

    void operator()(reply::InfoNotice& notice) {
        end_busy_task(app, notice.request_id);  // invariant 1
        ws.last_notice =
            Notice{std::move(notice.title), std::move(notice.message), NoticeLevel::Info};
    }

    void operator()(reply::ErrorNotice& notice) {
        end_busy_task(app, notice.request_id);  // invariant 1
        ws.last_notice =
            Notice{std::move(notice.title), std::move(notice.message), NoticeLevel::Error};
        // False is what FileWritten passes when the session was not saved, so a failed save is not
        // taken for a finished one.
        unsaved_guard_request_ended(app, notice.request_id, false);
    }

    void operator()(reply::WorkUpdate& update) {
        // The task goes on, so it is not ended here.
        note_busy_progress(app, update.request_id, update.progress);
    }

    void operator()(reply::WorkCancelled& cancelled) {
        const auto it =
            std::find_if(app.busy.tasks.begin(), app.busy.tasks.end(),
                         [&](const BusyTask& t) { return t.request_id == cancelled.request_id; });
        // The kind and file name come from the task's own entry, so they are read before
        // end_busy_task below. If the task is no longer listed there is no notice, but the
        // unsaved-changes guard is still told.
        if (it != app.busy.tasks.end()) {
            const quarn::Catalog catalog = app.ui_context.context
                                               ? product_catalog(*app.ui_context.context)
                                               : product_catalog(quarn::kEnglish);
            const bool opened = it->kind == BusyKind::Open;
            ws.last_notice =
                Notice{std::string(quarn::lookup_text(catalog, "progress.cancelled_title")),
                       quarn::format_text(
                           catalog, opened ? "progress.cancelled_open" : "progress.cancelled_write",
                           {{"file", it->file_name}}),
                       NoticeLevel::Info};
        }
        end_busy_task(app, cancelled.request_id);
        unsaved_guard_request_ended(app, cancelled.request_id, false);
    }

    void operator()(reply::FileWritten& written) {
        end_busy_task(app, written.request_id);  // invariant 1
        const std::string name = written_file_display_name(written.path);
        // Invariant 3: a session opened since the save is not the one written.
        const bool session_saved =
            written.kind == ExportKind::SessionFile && written.epoch == ws.session_epoch;
        // If the save was sent at epoch 4 and a session of epoch 5 is open by now, that session
        // keeps its dirty flag and path. The notice still appears, since the file was written, but
        // the guard is told false. Exports of other kinds take the same way.
        if (session_saved) {
            ws.dirty = false;
            ws.session_path = SessionPath{written.path.string(), 0};
            remember_recent_session(ws.settings, ws.title, display_text(written.path),
                                    current_epoch_seconds());
        }
        ws.last_notice = success_notice_owned(text("notice.saved_title"),
                                              text("notice.saved", {{"file", name}}));
        if (session_saved) persist_settings(app);  // invariant 4
        // Told last, when the dirty flag, the path and the recent list already reflect the save.
        unsaved_guard_request_ended(app, written.request_id, session_saved);
    }
};

}  // namespace

// Builds one sentence for each count above zero, kernel losses first, and returns an empty string
// when nothing was lost. Callers use that emptiness as the test for losses.
std::string describe_capture_losses(const SessionWorkspace& ws, const quarn::Catalog& texts) {
    std::string out;
    if (ws.kernel_dropped > 0) {
        out = quarn::format_text(texts, "notice.kernel_dropped",
                                 {{"count", std::to_string(ws.kernel_dropped)}});
    }
    if (ws.dropped_batches > 0) {
        if (!out.empty()) out += ' ';
        out += quarn::format_text(texts, "notice.batches_dropped",
                                  {{"count", std::to_string(ws.dropped_batches)}});
    }
    return out;
}

std::uint64_t current_epoch_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before its epoch gives a negative count, which the cast would turn into a huge
    // number; it becomes 0 instead.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::string written_file_display_name(const fs::path& path) {
    const fs::path name = path.filename();
    // A path ending in a separator, such as "/tmp/", has an empty filename, so the whole path is
    // shown. "/tmp/a.json" shows as "a.json".
    return display_text(name.empty() ? path : name);
}

// The reply is taken by value so that the overloads, which receive it by non-const reference, can
// move its contents out. A reply kind that no overload accepts fails to compile in std::visit.
void apply_worker_reply(AnalyzerApp& app, WorkerReply reply) {
    std::visit(Apply{app}, reply);
}

}  // namespace korvane
