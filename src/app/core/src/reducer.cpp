/*
 * Applies user actions to the app state: apply_ui_action visits the action and the matching call
 * operator of Reduce changes the workspace or the shell. Slow work goes to the worker as a request
 * with its own id and the session epoch, often with a busy task under the same id. Steps that
 * would drop unsaved changes are first stored in a guard while the user is asked. The answer, the
 * save dialog and the end of the save then move that guard on, until the step is applied or
 * dropped.
 */
#include "app/core/reducer.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#include "app/core/capture_control.hpp"
#include "app/core/file_dialogs.hpp"
#include "app/core/notices.hpp"
#include "app/core/pending_file_dialog.hpp"
#include "app/core/product_theme.hpp"
#include "app/core/settings_file.hpp"
#include "base/unicode.hpp"
#include "domain/examples.hpp"
#include "domain/format.hpp"
#include "domain/inspector.hpp"
#include "domain/recent_sessions.hpp"
#include "domain/workspace_ops.hpp"
#include "quarn/i18n/language.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// ---- the tag numbers (invariant 1 of ui_action.hpp) ----------------------------------------

template <std::size_t... I>
constexpr bool tags_in_order(std::index_sequence<I...>) {
    constexpr std::uint8_t tags[] = {std::variant_alternative_t<I, UiAction>::kTag...};
    for (std::size_t i = 0; i < sizeof...(I); ++i) {
        // One number is left out of the sequence: alternatives before it have their index as tag,
        // later ones their index plus one. Were the unused number 5, alternative 4 would have tag
        // 4 and alternative 5 tag 6.
        const std::size_t expected = i < kUnusedUiActionTag ? i : i + 1;
        if (tags[i] != expected) return false;
    }
    return true;
}
static_assert(tags_in_order(std::make_index_sequence<std::variant_size_v<UiAction>>()));
// Adding or removing an action stops the build here until the count is changed as well.
static_assert(std::variant_size_v<UiAction> == 50);

// ---- helpers ------------------------------------------------------------------------------

// The trimmed text, or none when it is blank.
std::optional<std::string> trimmed_or_none(std::string_view text) {
    const std::string_view trimmed = unicode::trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// Current position + delta, clamped to 0 .. count - 1 (count > 0).
std::size_t moved_position(std::size_t current, std::int32_t delta, std::size_t count) {
    // Signed 64-bit values keep a step below zero from wrapping. With 10 rows, position 2 and
    // delta -5 give -3, clamped to 0; position 8 and delta 5 give 13, clamped to 9. A count of 0
    // would put the upper bound below the lower one, so callers return early on an empty list.
    const std::int64_t last = static_cast<std::int64_t>(count) - 1;
    const std::int64_t wanted = static_cast<std::int64_t>(current) + delta;
    return static_cast<std::size_t>(std::clamp<std::int64_t>(wanted, 0, last));
}

constexpr std::string_view kUsbmonLabel = "Enabling Linux usbmon capture…";
constexpr std::string_view kUsbpcapLabel = "Repairing USBPcap setup…";

// Made for a single action and holds only references, so it must not outlive the app. The member
// ws is initialised from app and therefore has to be declared after it.
struct Reduce {
    AnalyzerApp& app;
    SessionWorkspace& ws = app.session_workspace;

    quarn::Context& ctx() const {
        // The assert is gone in builds with NDEBUG; handlers for theme, language, closing and the
        // clipboard need the context to be set.
        assert(app.ui_context.context);
        return *app.ui_context.context;
    }

    // A notice text in the active language.
    std::string text(std::string_view key) const {
        return std::string(quarn::lookup_text(app_catalog(app), key));
    }
    std::string text(std::string_view key, std::initializer_list<quarn::TemplateArg> args) const {
        return quarn::format_text(app_catalog(app), key, args);
    }

    void request(WorkerRequest request) { send_worker_request(app, std::move(request)); }
    // For requests made of just an id and the session epoch. No busy task is begun for them.
    template <typename R>
    void simple_request() {
        const std::uint64_t id = take_request_id(app);
        request(R{id, ws.session_epoch});
    }
    // A request whose busy label shows until its own reply.
    template <typename R>
    void busy_request(std::string_view label) {
        const std::uint64_t id = take_request_id(app);
        // The task begins before the request is sent, because a request that cannot reach the
        // worker ends its task at once and must find it there.
        begin_busy_task(app, id, BusyKind::Other, std::string(label));
        request(R{id, ws.session_epoch});
    }

    // ---- view and settings ----------------------------------------------------------------

    void operator()(action::SelectWorkspaceTab& a) { ws.workspace_tab = a.tab; }
    void operator()(action::SelectInspectorTab& a) { ws.inspector_tab = a.tab; }
    void operator()(action::ToggleSidebar&) {
        ws.settings.left_sidebar_open = !ws.settings.left_sidebar_open;
        persist_settings(app);
    }
    void operator()(action::ToggleScope&) {
        ws.settings.show_oscilloscope = !ws.settings.show_oscilloscope;
        persist_settings(app);
    }
    void operator()(action::ToggleFollowTail&) {
        ws.settings.follow_tail = !ws.settings.follow_tail;
        persist_settings(app);
    }
    void operator()(action::SetTraceViewMode& a) {
        ws.settings.trace_view_mode = a.mode;
        // The rows of the view now chosen are brought up to date with the switch, so a later
        // action of the same frame already works on them.
        bring_visible_rows_current(ws);
        persist_settings(app);
    }
    void operator()(action::SetTheme& a) {
        ws.settings.theme = a.theme;
        install_product_theme(ctx(), a.theme);
        persist_settings(app);
    }
    void operator()(action::SetLanguage& a) {
        ws.settings.language = std::move(a.language);
        // Read back from the settings because the action's string has been moved from. A name that
        // is not in the language table is stored as given, while the UI gets code 0.
        quarn::set_language(ctx(), parse_language_setting(ws.settings.language));
        persist_settings(app);
    }
    void operator()(action::SetSnapLength& a) {
        // A length out of range is brought to the nearest limit, not refused.
        ws.settings.snaplen = std::clamp(a.bytes, kMinSnaplen, kMaxSnaplen);
        persist_settings(app);
    }
    void operator()(action::DismissNotice&) { ws.last_notice.reset(); }
    // A step that would drop unsaved changes waits for the user's answer first.
    template <typename A>
    bool held(const A& step) {
        // The step is copied into the guard and that copy is what runs later. A handler must
        // therefore call this before it moves anything out of its action.
        return hold_for_unsaved_changes(app, UiAction{step});
    }

    void operator()(action::CloseWindow& a) {
        // The close request comes back here after the user's answer; this check then lets it pass,
        // since apply_held_step has set unsaved_step_passing.
        if (held(a)) return;
        stop_live_capture(app.capture);
        quarn::ViewportCommand close;
        close.kind = quarn::ViewportCommand::Kind::Close;
        ctx().send_viewport_command(std::move(close));
    }

    // ---- capture environment and live capture ---------------------------------------------

    void operator()(action::RefreshAdapters&) { simple_request<request::RefreshEnvironment>(); }
    void operator()(action::SelectAdapter& a) { ws.selected_adapter_id = std::move(a.adapter_id); }
    void operator()(action::SetDeviceScope& a) { ws.device_scope = a.scope; }
    void operator()(action::SelectDevice& a) {
        // An action without a key means all devices.
        ws.device_scope = a.device_key ? CaptureScope::Device : CaptureScope::All;
        // Copied here and moved on the next line: the filter and the selection must hold the same
        // key, and ClearFilters resets both together.
        ws.filter.device_key = a.device_key;
        ws.selected_device_key = std::move(a.device_key);
        refresh_shown_visible_rows(ws);
    }
    void operator()(action::StartCapture& a) {
        // A start that runs empties the trace; one that needs setup first keeps it.
        if (live_capture_would_start(app) && held(a)) return;
        start_live_capture(app);
    }
    void operator()(action::TogglePause&) { toggle_capture_pause(app); }
    void operator()(action::StopCapture&) {
        // The trace is kept, so unlike a clear this asks nothing. The comparison with the
        // reference is refreshed once the status is Stopped.
        stop_live_capture(app.capture);
        ws.document.state.status = CaptureStatus::Stopped;
        refresh_capture_diff(ws);
    }
    void operator()(action::ClearSession& a) {
        if (held(a)) return;
        // The capture is stopped before its trace is emptied. The status becomes Idle rather than
        // Stopped, as nothing recorded remains.
        stop_live_capture(app.capture);
        ws.document.state.status = CaptureStatus::Idle;
        clear_trace(ws);
        ws.last_notice = info_notice(text("notice.cleared_title"), text("notice.cleared"));
    }
    void operator()(action::EnableUsbmon&) { busy_request<request::RepairUsbmon>(kUsbmonLabel); }
    void operator()(action::RepairUsbpcapSetup&) {
        busy_request<request::RepairUsbpcap>(kUsbpcapLabel);
    }
    void operator()(action::RequestRestart&) { simple_request<request::RestartWindows>(); }
    void operator()(action::ApplyTrigger& a) {
        // The trigger is built from the drafts even when it is disabled; only the notice differs.
        ws.trigger = build_trigger_from_drafts(a);
        ws.last_notice =
            info_notice(text("notice.trigger_title"),
                        text(a.enabled ? "notice.trigger_armed" : "notice.trigger_disabled"));
    }

    // ---- sessions and files ---------------------------------------------------------------

    void operator()(action::OpenExample& a) {
        if (held(a)) return;
        stop_live_capture(app.capture);
        install_session(ws, build_lab_session(a.selector), ExampleSource{a.selector});
        // Only this example brings its own reference capture for comparison.
        if (a.selector == LabCapture::Stm32EnumStall) set_reference_session(ws, reference_lab());
        app.shell.startup_visible = false;
        // What was said of earlier work would stand over the example's status line.
        ws.last_notice.reset();
        release_row_focus(app);
    }
    void operator()(action::ShowOpenDialog& a) {
        // The question comes before the dialog, because the controller later hands the chosen path
        // straight to open_capture_path.
        if (!held(a)) open_file_dialog(app, FileDialogKind::OpenCapture);
    }
    void operator()(action::ShowReferenceDialog&) {
        // A reference is kept beside the session and does not replace it, so no question about
        // unsaved changes is needed.
        open_file_dialog(app, FileDialogKind::OpenReference);
    }
    void operator()(action::LoadReferenceExample&) {
        set_reference_session(ws, reference_lab());
        ws.last_notice =
            success_notice(text("notice.reference_title"), text("notice.reference_example"));
    }
    void operator()(action::OpenRecent& a) {
        if (!held(a)) open_capture_path(app, std::move(a.path), false);
    }
    void operator()(action::ClearRecents&) {
        clear_recent_sessions(ws.settings);
        persist_settings(app);
    }
    void operator()(action::ShowSaveDialog&) { open_file_dialog(app, FileDialogKind::SaveSession); }
    void operator()(action::ShowExportDialog& a) {
        open_file_dialog(app, file_dialog_kind_for_export(a.kind));
    }

    // Shared by the stall example and LoadReferenceExample, so both compare against the same
    // capture.
    static CaptureSession reference_lab() {
        return build_stm32_sensor_hub_lab("lab-stm32-enum-golden", "STM32H7 — Reference Capture",
                                          true);
    }

    // ---- filters, order and selection -------------------------------------------------------

    void operator()(action::ApplyPreset& a) {
        ws.quick_filter = a.preset;
        // Only these two presets set errors_only; another preset leaves it as it was, so the two
        // can apply together. ToggleErrorsOnly in turn leaves the preset alone.
        if (a.preset == QuickFilterPreset::All) ws.errors_only = false;
        if (a.preset == QuickFilterPreset::Errors) ws.errors_only = true;
        refresh_shown_visible_rows(ws);
    }
    void operator()(action::ToggleErrorsOnly&) {
        ws.errors_only = !ws.errors_only;
        refresh_shown_visible_rows(ws);
    }
    void operator()(action::SetFilterFields& a) {
        // A blank field becomes none and stops filtering. The device key is not among these fields
        // and stays as chosen.
        ws.filter.endpoint = trimmed_or_none(a.endpoint);
        ws.filter.text = trimmed_or_none(a.text);
        ws.filter.hex = trimmed_or_none(a.hex);
        ws.filter.direction = a.direction;
        ws.filter.transfer_type = a.transfer_type;
        refresh_shown_visible_rows(ws);
    }
    void operator()(action::ClearFilters&) {
        ws.filter.device_key.reset();
        ws.filter.endpoint.reset();
        ws.filter.text.reset();
        ws.filter.hex.reset();
        ws.filter.direction.reset();
        ws.filter.transfer_type.reset();
        ws.quick_filter = QuickFilterPreset::All;
        ws.errors_only = false;
        ws.selected_device_key.reset();
        ws.device_scope = CaptureScope::All;
        // The drafts in the shell go too, or the filter fields would keep text that no longer
        // applies. Writes to app.shell last because run_frame applies actions outside the span
        // between begin_frame and commit_frame; within it, the committed draft would overwrite
        // them.
        app.shell.filter_text.clear();
        app.shell.filter_hex.clear();
        app.shell.filter_endpoint.clear();
        app.shell.filter_direction.reset();
        app.shell.filter_transfer_type.reset();
        refresh_shown_visible_rows(ws);
    }
    void operator()(action::FilterEndpoint& a) {
        // The draft and the active filter are set together so that the field shows what is
        // applied.
        app.shell.filter_endpoint = a.label;
        ws.filter.endpoint = a.label;
        refresh_shown_visible_rows(ws);
        ws.last_notice = info_notice(text("notice.endpoint_title"),
                                     text("notice.endpoint", {{"endpoint", a.label}}));
    }
    void operator()(action::SortBy& a) {
        // The same column again flips the order; another column starts ascending. Choosing a new
        // column three times gives ascending, descending, ascending.
        if (a.key == ws.sort_column) {
            ws.sort_direction = ws.sort_direction == SortDirection::Ascending
                                    ? SortDirection::Descending
                                    : SortDirection::Ascending;
        } else {
            ws.sort_column = a.key;
            ws.sort_direction = SortDirection::Ascending;
        }
        refresh_shown_visible_rows(ws);
    }
    void operator()(action::SelectTransaction& a) { select_transaction(ws, a.seq); }
    void operator()(action::SelectPacket& a) {
        select_packet(ws, a.packet_id);
        if (selection_hidden()) {
            // A transfer chosen outside the table (a bookmark, a descriptor's Jump to Transfer)
            // that the filters hide: they go, so its row is shown and marked.
            action::ClearFilters clear;
            (*this)(clear);
            ws.last_notice = info_notice("Filters cleared", "Showing the selected transfer.");
        }
    }
    // Whether the selection is a row the active filters hide.
    bool selection_hidden() {
        // The positions below are looked up in the visible lists, which have to match the current
        // filters first.
        bring_visible_rows_current(ws);
        if (ws.settings.trace_view_mode != TraceViewMode::Paired) {
            if (!ws.selected_packet_id) return false;
            const auto row = find_transfer_row(ws, *ws.selected_packet_id);
            // An id without a transfer row does not count as hidden: clearing the filters could
            // not show it either.
            return row && !visible_position(ws, ws.visible_raw, static_cast<std::uint32_t>(*row));
        }
        const std::optional<std::uint64_t> seq = ws.selected_transaction_seq;
        // Sequence numbers start at 1 and row positions at 0. With three transactions, number 3 is
        // position 2 and number 4 is out of range. The test against 1 comes first because 0 - 1
        // would wrap in the unsigned type.
        if (!seq || *seq < 1 || *seq - 1 >= ws.transactions.size()) return false;
        return !visible_position(ws, ws.visible_paired, static_cast<std::uint32_t>(*seq - 1));
    }
    void operator()(action::MoveSelection& a) {
        if (ws.settings.trace_view_mode != TraceViewMode::Paired) {
            bring_visible_rows_current(ws);
            const VisibleRowIndex& rows = ws.visible_raw;
            if (rows.empty()) return;
            // Stays 0 when nothing is selected or the selected row is not listed, so a delta of 1
            // then goes to the second visible row.
            std::size_t current = 0;
            if (ws.selected_packet_id) {
                // With unique ids the selected row is the one the lookup finds: its position is
                // searched as a number; otherwise the first listed row with the id counts.
                const auto row = find_transfer_row(ws, *ws.selected_packet_id);
                if (ws.lookup.ids_ascend) {
                    if (row) {
                        current = visible_position(ws, rows, static_cast<std::uint32_t>(*row))
                                      .value_or(0);
                    }
                } else {
                    const auto found = std::find_if(rows.begin(), rows.end(), [&](std::uint32_t p) {
                        return ws.transfers.id_equals(p, *ws.selected_packet_id);
                    });
                    if (found != rows.end())
                        current = static_cast<std::size_t>(found - rows.begin());
                }
            }
            // The list holds row numbers of the whole trace, not of the visible part: the move is
            // made within the list and the entry found there names the transfer.
            const std::uint32_t target = rows[moved_position(current, a.delta, rows.size())];
            const std::string id = ws.transfers.id(target);  // select_packet replaces it
            select_packet(ws, id);
            return;
        }
        const VisibleRowIndex& rows = ws.visible_paired;
        if (rows.empty()) return;
        std::size_t current = 0;
        const std::optional<std::uint64_t> seq = ws.selected_transaction_seq;
        if (seq && *seq >= 1 && *seq - 1 < ws.transactions.size()) {  // seq = position + 1
            // A selected transaction that the filters hide has no position, and the move starts
            // from the first visible row.
            current = visible_position(ws, rows, static_cast<std::uint32_t>(*seq - 1)).value_or(0);
        }
        select_transaction(
            ws, ws.transaction(rows[moved_position(current, a.delta, rows.size())]).seq());
    }
    void operator()(action::NextError&) {
        const std::vector<std::uint64_t> errors =
            collect_error_transaction_seqs(ws.transaction_views());
        if (errors.empty()) {
            ws.last_notice = info_notice(text("notice.clean_title"), text("notice.clean"));
            return;
        }
        // Starting with the first error makes the search wrap. With errors 4, 9 and 15, a
        // selection of 9 leads to 15, and 15 or no selection leads to 4. This relies on the list
        // being in ascending order.
        std::uint64_t next = errors.front();
        if (ws.selected_transaction_seq) {
            const std::uint64_t selected = *ws.selected_transaction_seq;
            const auto after = std::find_if(errors.begin(), errors.end(),
                                            [&](std::uint64_t seq) { return seq > selected; });
            if (after != errors.end()) next = *after;
        }
        select_transaction(ws, next);
        ws.workspace_tab = WorkspaceTab::Trace;
    }

    // ---- notes, summary and clipboard -------------------------------------------------------

    void operator()(action::SaveNote& a) {
        // The bookmark is written first, because the notice then takes the target id by move.
        upsert_bookmark(ws, a.target_id, std::move(a.text));
        ws.last_notice =
            success_notice_owned(text("notice.bookmark_title"), std::move(a.target_id));
    }
    void operator()(action::ToggleBriefOption& a) { toggle_brief_option(ws, a.option); }
    void operator()(action::SetBriefWindow& a) { set_brief_context_window(ws, a.count); }
    void operator()(action::SetReproLanguage& a) {
        // The shell and the summary each keep the language, so both have to be set.
        app.shell.repro_language = a.language;
        set_brief_language(ws, a.language);
    }
    void operator()(action::CopySummary&) {
        // Rebuilt before copying, so that the clipboard holds the summary of the session as it is
        // now.
        refresh_ai_brief(ws);
        ctx().copy_text(ws.brief.markdown);
        ws.last_notice = success_notice(text("notice.summary_title"), text("notice.summary"));
    }
    void operator()(action::CopySnippet& a) {
        if (!ws.selected_transaction_seq) return;
        const std::optional<TransactionView> found =
            find_transaction_by_seq(ws, *ws.selected_transaction_seq);
        // A selected number that no longer leads to a transaction copies nothing and leaves the
        // current notice in place.
        if (!found) return;
        const UsbDeviceSummary* device = find_device_by_key(ws, found->device_key());
        ctx().copy_text(generate_reproducer(repro_transaction(*found), selected_payload_bytes(ws),
                                            device, a.language));
        ws.last_notice = success_notice_owned(
            text("notice.snippet_title"),
            text("notice.snippet", {{"language", repro_language_name(a.language)}}));
    }
    void operator()(action::CancelWork& a) { cancel_busy_task(app, a.request_id); }
    void operator()(action::ResolveUnsavedChanges& a) { resolve_unsaved_changes(app, a.choice); }
    void operator()(action::CopyText& a) {
        // Only the text is moved out; the label is a separate member and is still whole for the
        // notice.
        ctx().copy_text(std::move(a.text));
        ws.last_notice = success_notice_owned(text("notice.copied_title"),
                                              text("notice.copied", {{"label", a.label}}));
    }
};

}  // namespace

std::uint8_t ui_action_tag(const UiAction& action) {
    return std::visit([](const auto& a) { return std::decay_t<decltype(a)>::kTag; }, action);
}

// The action is taken by value because handlers receive it by non-const reference and may move its
// strings and paths out. Calls can nest: resolving the unsaved question applies the held step from
// within another action.
void apply_ui_action(AnalyzerApp& app, UiAction action) {
    std::visit(Reduce{app}, action);
}

// ---- the shared steps ---------------------------------------------------------------------

namespace {

// The copy of the session that a save or an export takes to the worker; none,
// the busy task ended and the failure shown under `title`, when there is not
// memory enough for it (the session on screen stays as it is).
std::optional<CaptureSession> snapshot_for_worker(AnalyzerApp& app, std::uint64_t id,
                                                  std::string_view title) {
    // Only a lack of memory is handled here; other exceptions go on to the caller.
    try {
        return snapshot_session(app.session_workspace);
    } catch (const std::bad_alloc&) {
        // Nothing is sent to the worker in this case, so no reply would end the task.
        end_busy_task(app, id);
        app.session_workspace.last_notice =
            error_notice(title,
                         "There is not enough memory to copy the session for writing; the file was "
                         "not written.");
        return std::nullopt;
    }
}

}  // namespace

// Returns the request id even when the save could not start. The caller tells the two apart by
// whether a busy task with that id still exists.
std::uint64_t save_session_to(AnalyzerApp& app, fs::path path) {
    SessionWorkspace& ws = app.session_workspace;
    const std::uint64_t id = take_request_id(app);
    // The file name for the label is read here, before the path is moved into the request.
    CancelFlag cancel = begin_busy_task(app, id, BusyKind::Save, std::string(kSavingSessionLabel),
                                        busy_file_name(path));
    auto snapshot = snapshot_for_worker(app, id, "Save session failed");
    if (!snapshot) return id;  // its busy task has ended: no reply comes
    send_worker_request(app, request::SaveSession{std::move(path), std::move(*snapshot), id,
                                                  ws.session_epoch, std::move(cancel)});
    return id;
}

void export_session_to(AnalyzerApp& app, fs::path path, ExportKind kind) {
    SessionWorkspace& ws = app.session_workspace;
    // The summary is rebuilt only when its options change: the export writes it as the session
    // is now, with the notes and bookmarks made since.
    if (kind == ExportKind::Markdown) refresh_ai_brief(ws);
    // Taken after the summary refresh, so the request below copies the new Markdown text. That
    // text goes along with the other export kinds too, but is not refreshed for them.
    const std::uint64_t id = take_request_id(app);
    CancelFlag cancel =
        begin_busy_task(app, id, BusyKind::Export, export_busy_label(kind), busy_file_name(path));
    auto snapshot = snapshot_for_worker(app, id, "Export failed");
    if (!snapshot) return;
    send_worker_request(app, request::ExportSession{ExportRequest{
                                 std::move(path), ws.brief.markdown, std::move(*snapshot), id,
                                 ws.session_epoch, kind, std::move(cancel)}});
}

// ---- tables and the trigger -------------------------------------------------------------

std::string_view export_extension_name(ExportKind kind) {
    // Ordered by ExportKind value, like the list in export_busy_label and the table of dialog
    // kinds. A new kind has to be added to all three, and the mask of 7 then no longer covers
    // them.
    static constexpr std::string_view kNames[] = {"kvane", "pcapng", "csv", "html",
                                                  "pdf",   "json",   "txt", "md"};
    return kNames[static_cast<std::uint8_t>(kind) & 7];
}

std::string_view repro_language_name(ReproLanguage language) {
    return repro_language_label(language);
}

// Accepts a positive whole number with blanks around it and one leading plus: " +250 " gives 250,
// while "0", "-5", "1e3" and "++5" give none.
std::optional<std::uint64_t> parse_trigger_limit(std::string_view text) {
    std::string_view digits = unicode::trim_white_space(text);
    // std::from_chars does not accept a plus sign, so it is removed beforehand.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number above 18446744073709551615 does not fit 64 bits; from_chars reports an error for it
    // and the result is none.
    if (error != std::errc() || end != digits.data() + digits.size() || value == 0)
        return std::nullopt;
    return value;
}

CaptureTrigger build_trigger_from_drafts(const action::ApplyTrigger& drafts) {
    CaptureTrigger trigger;
    trigger.enabled = drafts.enabled;
    trigger.endpoint = trimmed_or_none(drafts.endpoint);
    trigger.direction.reset();      // any: the dialog offers no choice
    trigger.transfer_type.reset();  // any
    trigger.status_error = drafts.status_error;
    trigger.text = trimmed_or_none(drafts.text);
    trigger.hex = trimmed_or_none(drafts.hex);
    // Text that is not a valid limit leaves the limit unset; it does not stop the trigger from
    // being built.
    trigger.packet_limit = parse_trigger_limit(drafts.limit);
    return normalize_capture_trigger(trigger);
}

// ---- the question before unsaved changes are dropped ----------------------------------------
namespace {

// Applies the held step once (invariant 2).
void apply_held_step(AnalyzerApp& app) {
    if (!app.unsaved_guard) return;
    // The step is taken out and the guard emptied before the step runs, so the step finds no guard
    // of its own still waiting.
    UiAction step = std::move(app.unsaved_guard->step);
    app.unsaved_guard.reset();
    // After a discard the session is still marked dirty. Without this flag the step's own check
    // would hold it again and the question would come back.
    app.unsaved_step_passing = true;
    apply_ui_action(app, std::move(step));
    app.unsaved_step_passing = false;
}

// Without a guard the answer is false for each stage, so callers need no separate test.
bool guard_at(const AnalyzerApp& app, UnsavedGuard::Stage stage) {
    return app.unsaved_guard && app.unsaved_guard->stage == stage;
}

// Whether the held step can still go on: its question is shown, its save dialog open or its
// save under way (a worker that went away took the save with it).
bool guard_alive(const AnalyzerApp& app) {
    // The guard is dereferenced without a test: callers must have one set.
    const UnsavedGuard& guard = *app.unsaved_guard;
    switch (guard.stage) {
        case UnsavedGuard::Stage::Asking:
            return app.shell.dialog == ShellDialog::UnsavedChanges;
        case UnsavedGuard::Stage::ChoosingPath:
            return app.pending_dialog.has_value();
        case UnsavedGuard::Stage::Saving:
            // The save is known by its request id among the busy tasks. Once that task is gone,
            // the guard counts as dead and the next step to be held may replace it.
            return std::any_of(
                app.busy.tasks.begin(), app.busy.tasks.end(),
                [&](const BusyTask& t) { return t.request_id == guard.save_request_id; });
    }
    return false;
}

}  // namespace

bool hold_for_unsaved_changes(AnalyzerApp& app, const UiAction& step) {
    // Returning false lets the caller go on at once; true means it must stop, because the step
    // waits or is refused.
    if (app.unsaved_step_passing || !app.session_workspace.dirty) return false;
    // While an earlier step still waits, the new one is not stored: the user answers for the first
    // step, and the second has to be asked for again.
    if (app.unsaved_guard && guard_alive(app)) return true;  // invariant 1
    app.unsaved_guard = UnsavedGuard{step};
    app.shell.dialog = ShellDialog::UnsavedChanges;
    return true;
}

void resolve_unsaved_changes(AnalyzerApp& app, action::UnsavedChoice choice) {
    // An answer that comes twice, or after the guard has moved on, has no effect.
    if (!guard_at(app, UnsavedGuard::Stage::Asking)) return;
    // Only the question itself is closed; another dialog shown by now stays.
    if (app.shell.dialog == ShellDialog::UnsavedChanges) app.shell.dialog = ShellDialog::None;
    switch (choice) {
        case action::UnsavedChoice::Save: {
            // The one dialog slot is taken: the save dialog cannot show, nothing goes on.
            if (app.pending_dialog) break;
            // The stage is set before the dialog opens, so that a cancel or a chosen path finds
            // the guard waiting for it.
            app.unsaved_guard->stage = UnsavedGuard::Stage::ChoosingPath;
            open_file_dialog(app, FileDialogKind::SaveSession);
            if (!app.pending_dialog) app.unsaved_guard.reset();  // it did not start
            return;
        }
        case action::UnsavedChoice::Discard:
            apply_held_step(app);
            return;
        default:
            break;
    }
    // Reached when the dialog slot was taken or the choice was neither save nor discard. The step
    // is dropped and the session keeps its changes.
    app.unsaved_guard.reset();
}

void unsaved_guard_dialog_closed(AnalyzerApp& app) {
    // Called when a dialog is cancelled or fails, whatever its kind. The stage test keeps a dialog
    // that does not belong to the question from dropping the step.
    if (guard_at(app, UnsavedGuard::Stage::ChoosingPath)) app.unsaved_guard.reset();
}

bool unsaved_guard_save_chosen(AnalyzerApp& app, std::filesystem::path& path) {
    // False means that the path was not chosen for the held step. It is left untouched, and the
    // caller makes an ordinary save with it.
    if (!guard_at(app, UnsavedGuard::Stage::ChoosingPath)) return false;
    // A running capture is stopped first, so that the snapshot holds the whole trace and the held
    // step does not drop transfers recorded after it.
    if (is_capture_active(app.session_workspace.document.state.status))
        apply_ui_action(app, action::StopCapture{});
    app.unsaved_guard->stage = UnsavedGuard::Stage::Saving;
    app.unsaved_guard->save_request_id = save_session_to(app, std::move(path));
    // A request that did not reach the worker ended its busy task at once: no reply comes.
    if (!guard_alive(app)) app.unsaved_guard.reset();
    return true;
}

void unsaved_guard_request_ended(AnalyzerApp& app, std::uint64_t request_id, bool saved) {
    // Other saves can end while this one runs; only the request that the guard waits for may move
    // it on.
    if (!guard_at(app, UnsavedGuard::Stage::Saving) ||
        app.unsaved_guard->save_request_id != request_id)
        return;
    // The step runs only after a successful save. After a failed one it is dropped, so the unsaved
    // changes stay in the session.
    if (saved)
        apply_held_step(app);
    else
        app.unsaved_guard.reset();
}

}  // namespace korvane
