// Install, clear, the refresh chain, reference capture, devices, the capture
// request, notes and the summary options of the session workspace.
#include "domain/workspace_ops.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "domain/inspector.hpp"
#include "usb/helpers.hpp"
#include "workspace_detail.hpp"

namespace korvane {

namespace {

// A built-in example used as the reference: it does not outlive a file
// install or a trace clear.
bool is_example_session(const CaptureSession& session) {
    const std::string& id = session.document.session_id;
    return id.size() >= 4 && id.starts_with("lab-");
}

void drop_example_reference(SessionWorkspace& ws) {
    if (ws.reference && is_example_session(*ws.reference)) ws.reference.reset();
}

void reset_activity_accumulator(SessionWorkspace& ws) {
    ws.activity_accumulator = BusActivityAccumulator{};
}

bool take_prepared_rows(SessionWorkspace& ws, PreparedSession& prepared);

// The refresh chain after the bus activity; the visible lists taken from `prepared` where
// they are the ones the workspace's filter and order give.
void refresh_after_activity(SessionWorkspace& ws, PreparedSession* prepared = nullptr) {
    // The live lint state mirrors what the rules count (invariant 4 of the workspace): its
    // findings are lint_capture's without a second pass over the session.
    ws.lint_findings = detail::live_lint_findings(ws);
    if (!prepared || !take_prepared_rows(ws, *prepared)) refresh_visible_rows(ws);
    refresh_capture_diff(ws);
}

bool session_devices_preferred(const SessionSource& source) {
    return std::holds_alternative<ExampleSource>(source) ||
           std::holds_alternative<FileSource>(source);
}

const std::vector<UsbDeviceSummary>& preferred_devices(const SessionWorkspace& ws) {
    const auto& session = ws.document.devices;
    const auto& environment = ws.environment_devices;
    const bool session_first = session_devices_preferred(ws.source);
    const auto& preferred = session_first ? session : environment;
    if (!preferred.empty()) return preferred;
    return session_first ? environment : session;
}

const UsbDeviceSummary* find_in(const std::vector<UsbDeviceSummary>& devices,
                                std::string_view key) {
    const auto it = std::find_if(devices.begin(), devices.end(),
                                 [&](const UsbDeviceSummary& d) { return d.key == key; });
    return it == devices.end() ? nullptr : &*it;
}

// "note-{n}" with n = count + 1, or the next number that no note carries.
std::string free_note_id(const std::vector<SessionAnnotation>& annotations) {
    std::unordered_set<std::string_view> taken;
    for (const SessionAnnotation& note : annotations)
        taken.insert(note.id);
    for (std::uint64_t n = annotations.size() + 1;; ++n) {
        std::string id = "note-" + std::to_string(n);
        if (!taken.contains(id)) return id;
    }
}

}  // namespace

// ---- the active session -------------------------------------------------------------------

void install_session(SessionWorkspace& ws, CaptureSession session, SessionSource source,
                     std::optional<PreparedSession> prepared) {
    ++ws.session_epoch;
    ws.title = std::move(session.title);
    if (const auto* file = std::get_if<FileSource>(&source)) {
        ws.session_path = SessionPath{file->path, file->tag};
        drop_example_reference(ws);
    } else {
        ws.session_path.reset();
    }
    ws.source = std::move(source);
    ws.dirty = false;
    ws.dropped_batches = 0;
    ws.kernel_dropped = 0;

    ws.document = std::move(session.document);
    ws.transfers = std::move(session.transfers);
    ws.transactions = std::move(session.transactions);
    ws.rows_generation = next_workspace_generation();
    // What the worker prepared counts for exactly these lists, or is built here.
    const bool fits = prepared && prepared->lookup.rows_covered == ws.transfers.size() &&
                      prepared->lookup.transactions_covered == ws.transactions.size();
    ws.preset_counts.reset();
    if (fits) {
        ws.lookup = std::move(prepared->lookup);
        ws.live_lint = std::move(prepared->live_lint);
        ws.preset_counts.emplace(ws.rows_generation, prepared->preset_counts);
    } else {
        invalidate_workspace_lookup(ws);
        detail::reset_live_lint(ws);
    }
    if (fits) {
        ws.assembler = std::move(prepared->assembler);
    } else {
        reseed_assembler(ws.assembler, ws.transfers, ws.transactions);
    }
    reset_activity_accumulator(ws);

    ws.packets_seen = ws.transfers.size();
    ws.progress_value = 0;
    ws.progress_flag = false;
    ws.selected_device_key.reset();
    ws.filter.device_key.reset();
    // The old selection names rows of the previous session: it must not focus
    // the summary that the refresh chain builds for this one.
    ws.selected_transaction_seq.reset();
    ws.selected_packet_id.reset();
    ws.inspector.reset();

    refresh_device_list(ws);
    if (fits) {
        ws.bus_activity = std::move(prepared->bus_activity);
        refresh_after_activity(ws, &*prepared);
    } else {
        refresh_analysis(ws);
    }

    const std::size_t error =
        fits ? prepared->first_error
             : static_cast<std::size_t>(
                   std::find_if(ws.transactions.begin(), ws.transactions.end(),
                                [](const UsbTransaction& t) { return t.is_error(); }) -
                   ws.transactions.begin());
    if (error < ws.transactions.size()) {
        select_transaction(ws, static_cast<std::uint64_t>(error) + 1);
    } else if (!ws.transactions.empty()) {
        select_transaction(ws, 1);
    }
}

void clear_trace(SessionWorkspace& ws) {
    ++ws.session_epoch;
    ws.transfers.clear();
    ws.transactions.clear();
    invalidate_workspace_lookup(ws);  // a new rows generation
    ws.assembler = TransactionAssembler{};
    reset_activity_accumulator(ws);
    SessionDocument& doc = ws.document;
    doc.descriptors.clear();
    doc.decoded_events.clear();
    doc.diagnostics.clear();
    doc.timeline.clear();
    doc.annotations.clear();
    doc.statistics = TransferStatistics{};
    ws.selected_transaction_seq.reset();
    ws.selected_packet_id.reset();
    ws.inspector.reset();
    ws.dropped_batches = 0;
    ws.kernel_dropped = 0;
    ws.packets_seen = 0;
    detail::reset_live_lint(ws);
    drop_example_reference(ws);
    refresh_analysis(ws);
}

// ---- the refresh chain -----------------------------------------------------------------------

void refresh_analysis(SessionWorkspace& ws) {
    ws.bus_activity = compute_bus_activity(ws.transaction_views(), kDefaultActivityBins);
    refresh_after_activity(ws);
}

void reset_bus_activity(SessionWorkspace& ws) {
    reset_activity_accumulator(ws);
    refresh_analysis(ws);
}

namespace {

void rebuild_paired(SessionWorkspace& ws, const TraceFilter& filter) {
    ws.visible_paired.clear();
    const std::optional<std::string>& needle = filter.text_needle();
    if (needle && needle->find('\0') == std::string::npos) {
        // The text test over every transaction at once: a summary that many share is read once.
        append_visible_transactions(ws.visible_paired, ws.transaction_views(), filter,
                                    transactions_with_text(ws.transaction_views(), *needle));
    } else {
        append_visible_transactions(ws.visible_paired, ws.transaction_views(), 0, filter);
    }
    if (ws.sort_column == TraceSortKey::Seq) {
        // The filter lists ascending positions, which is ascending seq order: the order
        // needs no second reading of every listed transaction.
        if (ws.sort_direction == SortDirection::Descending) {
            std::reverse(ws.visible_paired.begin(), ws.visible_paired.end());
        }
        return;
    }
    order_visible_transactions(
        ws.visible_paired,
        TransactionSortContext{ws.transaction_views(), ws.sort_column, ws.sort_direction});
}

void rebuild_raw(SessionWorkspace& ws, const TraceFilter& filter) {
    ws.visible_raw.clear();
    if (const std::optional<std::string>& needle = filter.text_needle()) {
        // The text test over every row at once: the text after a row's id, which rows of one
        // endpoint and status share, is searched once.
        append_visible_transfer_rows(ws.visible_raw, ws.transfers, filter,
                                     transfer_rows_with_text(ws.transfers, *needle));
    } else {
        append_visible_transfer_rows(ws.visible_raw, ws.transfers, 0, filter);
    }
    order_visible_transfer_rows(
        ws.visible_raw, TransferRowSortContext{ws.transfers, ws.sort_column, ws.sort_direction});
    ws.visible_raw_stale = false;
}

// From this many rows on, both views' lists are built side by side.
constexpr std::size_t kSideBySideRows = std::size_t{1} << 18;

// Both views' lists: for a large session the raw one on a second thread while this one builds
// the paired one. Each writes only its own list and reads the rows, the transactions and the
// filter, which neither changes.
void rebuild_both(SessionWorkspace& ws, const TraceFilter& filter) {
    if (ws.transfers.size() < kSideBySideRows) {
        rebuild_paired(ws, filter);
        rebuild_raw(ws, filter);
        return;
    }
    std::exception_ptr raw_failure;
    std::optional<std::jthread> raw;  // joined when it goes, also when the paired list throws
    try {
        raw.emplace([&] {
            try {
                rebuild_raw(ws, filter);
            } catch (...) {
                raw_failure = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: one after the other.
    }
    rebuild_paired(ws, filter);
    if (!raw) {
        rebuild_raw(ws, filter);
        return;
    }
    raw.reset();
    if (raw_failure) std::rethrow_exception(raw_failure);
}

TraceFilter workspace_filter(const SessionWorkspace& ws) {
    return TraceFilter(ws.filter, ws.quick_filter, ws.errors_only, ws.bookmarks);
}

// The lists a worker built of every position, taken when the filter passes everything and
// the order is the position's: what refresh_visible_rows would build, without building it.
bool take_prepared_rows(SessionWorkspace& ws, PreparedSession& prepared) {
    if (ws.sort_column != TraceSortKey::Seq || ws.sort_direction != SortDirection::Ascending ||
        prepared.all_transactions.size() != ws.transactions.size() ||
        prepared.all_rows.size() != ws.transfers.size()) {
        return false;
    }
    ws.bookmarks = collect_bookmarks(ws.document.annotations);
    if (!workspace_filter(ws).passes_everything()) return false;
    ws.visible_paired = std::move(prepared.all_transactions);
    ws.visible_raw = std::move(prepared.all_rows);
    ws.visible_raw_stale = false;
    advance_generation(ws);
    return true;
}

}  // namespace

void refresh_visible_rows(SessionWorkspace& ws) {
    ws.bookmarks = collect_bookmarks(ws.document.annotations);
    const TraceFilter filter = workspace_filter(ws);
    rebuild_both(ws, filter);
    advance_generation(ws);
}

void refresh_shown_visible_rows(SessionWorkspace& ws) {
    ws.bookmarks = collect_bookmarks(ws.document.annotations);
    const TraceFilter filter = workspace_filter(ws);
    if (ws.settings.trace_view_mode == TraceViewMode::RawUrbs) {
        rebuild_both(ws, filter);
    } else {
        rebuild_paired(ws, filter);
        ws.visible_raw.clear();
        ws.visible_raw_stale = true;
    }
    advance_generation(ws);
}

void bring_visible_rows_current(SessionWorkspace& ws) {
    if (!ws.visible_raw_stale || ws.settings.trace_view_mode != TraceViewMode::RawUrbs) return;
    rebuild_raw(ws, workspace_filter(ws));
    advance_generation(ws);
}

std::optional<std::size_t> visible_position(const SessionWorkspace& ws,
                                            const VisibleRowIndex& visible, std::uint32_t target) {
    if (target < visible.size() && visible[target] == target) return target;  // nothing hidden
    if (ws.sort_column == TraceSortKey::Seq && ws.sort_direction == SortDirection::Ascending) {
        const auto at = std::lower_bound(visible.begin(), visible.end(), target);
        if (at == visible.end() || *at != target) return std::nullopt;
        return static_cast<std::size_t>(at - visible.begin());
    }
    const auto it = std::find(visible.begin(), visible.end(), target);
    if (it == visible.end()) return std::nullopt;
    return static_cast<std::size_t>(it - visible.begin());
}

void refresh_capture_diff(SessionWorkspace& ws) {
    if (ws.reference) {
        const CaptureSession& ref = *ws.reference;
        ws.comparison =
            diff_captures(DiffSide{ref.title, ref.document.descriptors, ref.transaction_views()},
                          DiffSide{ws.title, ws.document.descriptors, ws.transaction_views()});
    } else {
        ws.comparison.reset();
    }
    refresh_ai_brief(ws);
}

// ---- reference capture ----------------------------------------------------------------------

void set_reference_session(SessionWorkspace& ws, CaptureSession session) {
    ws.reference = std::move(session);
    refresh_capture_diff(ws);
}

// ---- devices and the capture request ---------------------------------------------------------

void refresh_device_list(SessionWorkspace& ws) {
    ws.visible_devices = preferred_devices(ws);
}

const UsbDeviceSummary* find_device_by_key(const SessionWorkspace& ws, std::string_view key) {
    if (const auto* device = find_in(preferred_devices(ws), key)) return device;
    if (const auto* device = find_in(ws.document.devices, key)) return device;
    return find_in(ws.environment_devices, key);
}

CaptureRequest build_capture_request(const SessionWorkspace& ws) {
    CaptureRequest request;
    request.adapter_id = ws.selected_adapter_id;
    request.scope = ws.device_scope;
    if (ws.device_scope == CaptureScope::Device) request.device_key = ws.selected_device_key;
    request.snaplen = std::clamp(ws.settings.snaplen, kMinSnaplen, kMaxSnaplen);
    request.capture_data_bytes = std::min(ws.settings.snaplen, kMaxSnaplen);
    if (ws.trigger.enabled) request.trigger = normalize_capture_trigger(ws.trigger);
    return request;
}

// ---- notes ------------------------------------------------------------------------------------

void upsert_bookmark(SessionWorkspace& ws, std::string_view packet_id, std::string text) {
    // The id may view a note that is about to change or go.
    const std::string target(packet_id);
    const std::optional<TransactionView> t = find_transaction_by_packet(ws, target);
    std::vector<SessionAnnotation>& notes = ws.document.annotations;
    const auto existing = std::find_if(notes.begin(), notes.end(), [&](const SessionAnnotation& n) {
        return t ? t->names_packet(n.target_id) : n.target_id == target;
    });
    const bool blank = trim_unicode_whitespace(text).empty();

    if (existing != notes.end()) {
        if (blank) {
            notes.erase(existing);
        } else {
            existing->text = std::move(text);
        }
    } else {
        SessionAnnotation note;
        note.id = free_note_id(notes);
        note.target_kind = std::string(kEvidencePacket);
        note.target_id = target;
        note.created_at = ws.document.state.started_at;
        if (!blank) {
            note.text = std::move(text);
        } else if (t) {
            note.text = "Tx #" + std::to_string(t->seq()) + " · " + t->endpoint_label();
        } else {
            note.text = "Transfer " + target;
        }
        notes.push_back(std::move(note));
    }
    ws.dirty = true;
    refresh_shown_visible_rows(ws);
}

// ---- summary options ---------------------------------------------------------------------------

void toggle_brief_option(SessionWorkspace& ws, BriefOption option) {
    BriefOptions& o = ws.brief_options;
    switch (option) {
        case BriefOption::Desc:
            o.desc = !o.desc;
            break;
        case BriefOption::Diag:
            o.diag = !o.diag;
            break;
        case BriefOption::Window:
            o.window = !o.window;
            break;
        case BriefOption::Diff:
            o.diff = !o.diff;
            break;
        case BriefOption::Code:
            o.code = !o.code;
            break;
    }
    refresh_ai_brief(ws);
}

void set_brief_context_window(SessionWorkspace& ws, std::uint64_t count) {
    ws.brief_options.context_window = std::clamp<std::uint64_t>(count, 1, 20);
    refresh_ai_brief(ws);
}

void set_brief_language(SessionWorkspace& ws, ReproLanguage language) {
    ws.brief_options.language = language;
    refresh_ai_brief(ws);
}

}  // namespace korvane
