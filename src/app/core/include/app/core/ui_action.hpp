// UiAction: one user intent that the shell records while it draws a pass and that the
// action reducer (reducer.hpp) applies after the pass is committed. The shell never changes
// the session, the settings or a thread itself; every control appends one of these.
//
// Invariants: (1) each alternative carries its fixed tag number (kTag); the variant lists
// them in tag order, and tag 10 belongs to no action; (2) payload bytes are kept as the
// shell gave them, an out-of-range value included: every reader of them copes with one;
// (3) texts are owned by the action. Plain values, built on the UI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "domain/examples.hpp"
#include "domain/repro.hpp"
#include "domain/session.hpp"
#include "domain/settings.hpp"
#include "domain/trace_filter.hpp"
#include "domain/trace_order.hpp"
#include "domain/workspace.hpp"
#include "export/export_kind.hpp"

namespace korvane {
namespace action {

// ---- view and settings -------------------------------------------------------------

struct SelectWorkspaceTab {
    static constexpr std::uint8_t kTag = 0;
    WorkspaceTab tab = WorkspaceTab::Trace;
    friend bool operator==(const SelectWorkspaceTab&, const SelectWorkspaceTab&) = default;
};
struct SelectInspectorTab {
    static constexpr std::uint8_t kTag = 1;
    InspectorTab tab = InspectorTab::Decoded;
    friend bool operator==(const SelectInspectorTab&, const SelectInspectorTab&) = default;
};
struct ToggleSidebar {
    static constexpr std::uint8_t kTag = 2;
    friend bool operator==(const ToggleSidebar&, const ToggleSidebar&) = default;
};
struct ToggleScope {
    static constexpr std::uint8_t kTag = 3;
    friend bool operator==(const ToggleScope&, const ToggleScope&) = default;
};
struct ToggleFollowTail {
    static constexpr std::uint8_t kTag = 4;
    friend bool operator==(const ToggleFollowTail&, const ToggleFollowTail&) = default;
};
struct SetTraceViewMode {
    static constexpr std::uint8_t kTag = 5;
    TraceViewMode mode = TraceViewMode::Paired;
    friend bool operator==(const SetTraceViewMode&, const SetTraceViewMode&) = default;
};
struct SetTheme {
    static constexpr std::uint8_t kTag = 6;
    ThemeMode theme = ThemeMode::Dark;  // any value above 2 behaves as system
    friend bool operator==(const SetTheme&, const SetTheme&) = default;
};
struct SetLanguage {
    static constexpr std::uint8_t kTag = 7;
    std::string language;  // the settings' language text
    friend bool operator==(const SetLanguage&, const SetLanguage&) = default;
};
struct SetSnapLength {
    static constexpr std::uint8_t kTag = 8;
    std::uint64_t bytes = 0;
    friend bool operator==(const SetSnapLength&, const SetSnapLength&) = default;
};
struct DismissNotice {
    static constexpr std::uint8_t kTag = 9;
    friend bool operator==(const DismissNotice&, const DismissNotice&) = default;
};
struct CloseWindow {
    static constexpr std::uint8_t kTag = 11;
    friend bool operator==(const CloseWindow&, const CloseWindow&) = default;
};

// ---- capture environment and live capture ---------------------------------------------

struct RefreshAdapters {
    static constexpr std::uint8_t kTag = 12;
    friend bool operator==(const RefreshAdapters&, const RefreshAdapters&) = default;
};
struct SelectAdapter {
    static constexpr std::uint8_t kTag = 13;
    std::string adapter_id;
    friend bool operator==(const SelectAdapter&, const SelectAdapter&) = default;
};
struct SetDeviceScope {
    static constexpr std::uint8_t kTag = 14;
    CaptureScope scope = CaptureScope::All;
    friend bool operator==(const SetDeviceScope&, const SetDeviceScope&) = default;
};
struct SelectDevice {
    static constexpr std::uint8_t kTag = 15;
    std::optional<std::string> device_key;  // none: all devices
    friend bool operator==(const SelectDevice&, const SelectDevice&) = default;
};
struct StartCapture {
    static constexpr std::uint8_t kTag = 16;
    friend bool operator==(const StartCapture&, const StartCapture&) = default;
};
struct TogglePause {
    static constexpr std::uint8_t kTag = 17;
    friend bool operator==(const TogglePause&, const TogglePause&) = default;
};
struct StopCapture {
    static constexpr std::uint8_t kTag = 18;
    friend bool operator==(const StopCapture&, const StopCapture&) = default;
};
struct ClearSession {
    static constexpr std::uint8_t kTag = 19;
    friend bool operator==(const ClearSession&, const ClearSession&) = default;
};
struct EnableUsbmon {
    static constexpr std::uint8_t kTag = 20;
    friend bool operator==(const EnableUsbmon&, const EnableUsbmon&) = default;
};
struct RepairUsbpcapSetup {
    static constexpr std::uint8_t kTag = 21;
    friend bool operator==(const RepairUsbpcapSetup&, const RepairUsbpcapSetup&) = default;
};
struct RequestRestart {
    static constexpr std::uint8_t kTag = 22;
    friend bool operator==(const RequestRestart&, const RequestRestart&) = default;
};
// The capture trigger dialog's drafts, as typed.
struct ApplyTrigger {
    static constexpr std::uint8_t kTag = 23;
    std::string endpoint;
    std::string text;
    std::string hex;
    std::string limit;  // decimal, optional leading "+"
    bool enabled = false;
    bool status_error = false;  // stop on an error transfer
    friend bool operator==(const ApplyTrigger&, const ApplyTrigger&) = default;
};

// ---- sessions and files ---------------------------------------------------------------

struct OpenExample {
    static constexpr std::uint8_t kTag = 24;
    LabCapture selector = LabCapture::Stm32EnumStall;
    friend bool operator==(const OpenExample&, const OpenExample&) = default;
};
struct ShowOpenDialog {
    static constexpr std::uint8_t kTag = 25;
    friend bool operator==(const ShowOpenDialog&, const ShowOpenDialog&) = default;
};
struct ShowReferenceDialog {
    static constexpr std::uint8_t kTag = 26;
    friend bool operator==(const ShowReferenceDialog&, const ShowReferenceDialog&) = default;
};
struct LoadReferenceExample {
    static constexpr std::uint8_t kTag = 27;
    friend bool operator==(const LoadReferenceExample&, const LoadReferenceExample&) = default;
};
struct OpenRecent {
    static constexpr std::uint8_t kTag = 28;
    std::filesystem::path path;
    friend bool operator==(const OpenRecent&, const OpenRecent&) = default;
};
struct ClearRecents {
    static constexpr std::uint8_t kTag = 29;
    friend bool operator==(const ClearRecents&, const ClearRecents&) = default;
};
struct ShowSaveDialog {
    static constexpr std::uint8_t kTag = 30;
    friend bool operator==(const ShowSaveDialog&, const ShowSaveDialog&) = default;
};
struct ShowExportDialog {
    static constexpr std::uint8_t kTag = 31;
    ExportKind kind = ExportKind::Pcapng;  // only the three low bits are read
    friend bool operator==(const ShowExportDialog&, const ShowExportDialog&) = default;
};

// ---- filters, order and selection -------------------------------------------------------

struct ApplyPreset {
    static constexpr std::uint8_t kTag = 32;
    QuickFilterPreset preset = QuickFilterPreset::All;
    friend bool operator==(const ApplyPreset&, const ApplyPreset&) = default;
};
struct ToggleErrorsOnly {
    static constexpr std::uint8_t kTag = 33;
    friend bool operator==(const ToggleErrorsOnly&, const ToggleErrorsOnly&) = default;
};
// The filter bar's drafts, as typed.
struct SetFilterFields {
    static constexpr std::uint8_t kTag = 34;
    std::string endpoint;
    std::string text;
    std::string hex;
    std::optional<TransferDirection> direction;  // absent: any
    std::optional<TransferType> transfer_type;   // absent: any
    friend bool operator==(const SetFilterFields&, const SetFilterFields&) = default;
};
struct ClearFilters {
    static constexpr std::uint8_t kTag = 35;
    friend bool operator==(const ClearFilters&, const ClearFilters&) = default;
};
struct FilterEndpoint {
    static constexpr std::uint8_t kTag = 36;
    std::string label;  // kept as given, not trimmed
    friend bool operator==(const FilterEndpoint&, const FilterEndpoint&) = default;
};
struct SortBy {
    static constexpr std::uint8_t kTag = 37;
    TraceSortKey key = TraceSortKey::Seq;
    friend bool operator==(const SortBy&, const SortBy&) = default;
};
struct SelectTransaction {
    static constexpr std::uint8_t kTag = 38;
    std::uint64_t seq = 0;
    friend bool operator==(const SelectTransaction&, const SelectTransaction&) = default;
};
struct SelectPacket {
    static constexpr std::uint8_t kTag = 39;
    std::string packet_id;
    friend bool operator==(const SelectPacket&, const SelectPacket&) = default;
};
struct MoveSelection {
    static constexpr std::uint8_t kTag = 40;
    std::int32_t delta = 0;  // rows; clamped to the visible list
    friend bool operator==(const MoveSelection&, const MoveSelection&) = default;
};
struct NextError {
    static constexpr std::uint8_t kTag = 41;
    friend bool operator==(const NextError&, const NextError&) = default;
};

// ---- notes, summary and clipboard -------------------------------------------------------

struct SaveNote {
    static constexpr std::uint8_t kTag = 42;
    std::string target_id;  // the packet the note belongs to
    std::string text;
    friend bool operator==(const SaveNote&, const SaveNote&) = default;
};
struct ToggleBriefOption {
    static constexpr std::uint8_t kTag = 43;
    BriefOption option = BriefOption::Desc;
    friend bool operator==(const ToggleBriefOption&, const ToggleBriefOption&) = default;
};
struct SetBriefWindow {
    static constexpr std::uint8_t kTag = 44;
    std::uint64_t count = 0;
    friend bool operator==(const SetBriefWindow&, const SetBriefWindow&) = default;
};
struct SetReproLanguage {
    static constexpr std::uint8_t kTag = 45;
    ReproLanguage language = ReproLanguage::Python;
    friend bool operator==(const SetReproLanguage&, const SetReproLanguage&) = default;
};
struct CopySummary {
    static constexpr std::uint8_t kTag = 46;
    friend bool operator==(const CopySummary&, const CopySummary&) = default;
};
struct CopySnippet {
    static constexpr std::uint8_t kTag = 47;
    ReproLanguage language = ReproLanguage::Python;
    friend bool operator==(const CopySnippet&, const CopySnippet&) = default;
};
struct CopyText {
    static constexpr std::uint8_t kTag = 48;
    std::string label;  // what the notice names
    std::string text;   // what goes to the clipboard
    friend bool operator==(const CopyText&, const CopyText&) = default;
};

// ---- long work ---------------------------------------------------------------------

// Stops the open, save or export with this request id (the progress strip's Cancel).
struct CancelWork {
    static constexpr std::uint8_t kTag = 49;
    std::uint64_t request_id = 0;
    friend bool operator==(const CancelWork&, const CancelWork&) = default;
};

// The answer to the question asked before a step that would drop unsaved changes.
enum class UnsavedChoice : std::uint8_t { Save = 0, Discard = 1, Cancel = 2 };
struct ResolveUnsavedChanges {
    static constexpr std::uint8_t kTag = 50;
    UnsavedChoice choice = UnsavedChoice::Cancel;  // any other value cancels
    friend bool operator==(const ResolveUnsavedChanges&, const ResolveUnsavedChanges&) = default;
};

}  // namespace action

using UiAction = std::variant<
    action::SelectWorkspaceTab, action::SelectInspectorTab, action::ToggleSidebar,
    action::ToggleScope, action::ToggleFollowTail, action::SetTraceViewMode, action::SetTheme,
    action::SetLanguage, action::SetSnapLength, action::DismissNotice, action::CloseWindow,
    action::RefreshAdapters, action::SelectAdapter, action::SetDeviceScope, action::SelectDevice,
    action::StartCapture, action::TogglePause, action::StopCapture, action::ClearSession,
    action::EnableUsbmon, action::RepairUsbpcapSetup, action::RequestRestart, action::ApplyTrigger,
    action::OpenExample, action::ShowOpenDialog, action::ShowReferenceDialog,
    action::LoadReferenceExample, action::OpenRecent, action::ClearRecents, action::ShowSaveDialog,
    action::ShowExportDialog, action::ApplyPreset, action::ToggleErrorsOnly,
    action::SetFilterFields, action::ClearFilters, action::FilterEndpoint, action::SortBy,
    action::SelectTransaction, action::SelectPacket, action::MoveSelection, action::NextError,
    action::SaveNote, action::ToggleBriefOption, action::SetBriefWindow, action::SetReproLanguage,
    action::CopySummary, action::CopySnippet, action::CopyText, action::CancelWork,
    action::ResolveUnsavedChanges>;
// The actions of one pass, in the order the views appended them.
using UiActions = std::vector<UiAction>;

// The action's tag number (invariant 1).
std::uint8_t ui_action_tag(const UiAction& action);

// The tag no action carries.
inline constexpr std::uint8_t kUnusedUiActionTag = 10;

}  // namespace korvane
