// Capture file import: one pcap or pcapng file of USB records on disk becomes a
// complete CaptureSession in one call (rows with their payloads, devices,
// descriptors, decoded events, failed-completion findings, statistics and the
// paired transactions). Also the device inventory row of the PDF report.
//
// Invariants: (1) record ids follow the packet's position in the file
// ("packet-{n}", "payload-{n}"), counting packets that yield no USB record;
// (2) a failed import returns one message and nothing partial. Pure function of
// the file's bytes (apart from the random session id); any thread may call it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/backend_error.hpp"
#include "base/result.hpp"
#include "base/work_progress.hpp"
#include "domain/session.hpp"

namespace korvane {

// Files larger than this are refused before anything is read: the session built
// from them (rows, transactions and payloads on top of the file bytes) would
// not fit the memory of a workstation.
inline constexpr std::uint64_t kMaxCaptureFileBytes = 4ull * 1024 * 1024 * 1024;

// What a successful import has to tell besides the session.
struct ImportNotes {
    // The file ends inside a record (cut short, or still being written by
    // another program): the number of whole records before it, all imported.
    std::optional<std::uint64_t> cut_short_after;
};

// Reads and imports the file at `path`; the error is a BackendError message.
// Only regular files are read (a FIFO or a device is refused without waiting),
// a file that is no capture is refused by its first bytes before it is read
// whole, and the records are bounded by the memory available while they are
// counted.
Result<CaptureSession, BackendError> import_capture_file(const std::filesystem::path& path);
// The same, with what the caller should be told in `notes` (when given). With a monitor, the
// reading notes bytes and the decoding records; a cancelled import fails with
// work_cancelled_error.
Result<CaptureSession, BackendError> import_capture_file(const std::filesystem::path& path,
                                                         ImportNotes* notes,
                                                         WorkMonitor* monitor = nullptr);

// The warning's text for a capture cut short after `records` whole records.
std::string capture_cut_short_text(std::uint64_t records);

// The session title for a path: its last component when that is a plain name
// ("/" and "\" both separate components), else "Imported USB Capture".
std::string capture_title_for_path(std::string_view path);

// Seven cells: name, "vid:pid" or "—", "bus/address", manufacturer, serial,
// speed, device class.
std::array<std::string, 7> device_inventory_row(const UsbDeviceSummary& summary);

}  // namespace korvane
