#include "domain/import.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <unordered_map>

#include "base/huge_pages.hpp"
#include "base/memory_budget.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "capture_reader/pcap.hpp"
#include "domain/capture_devices.hpp"
#include "domain/format.hpp"
#include "numbering.hpp"
#include "pages_ahead.hpp"
#include "platform/path_text.hpp"
#include "platform/read_only_file.hpp"
#include "usb/descriptors.hpp"
#include "usb/diagnostics.hpp"
#include "usb/parsers.hpp"
#include "usb/statistics.hpp"

namespace korvane {
namespace {

constexpr std::string_view kDefaultTitle = "Imported USB Capture";

// Records decoded between two progress notes.
constexpr std::size_t kRecordsPerNote = 4096;

BackendError read_failed(std::string_view reason) {
    return BackendError::message("PCAP read failed: " + std::string(reason));
}

// ---- memory ------------------------------------------------------------------------

// What an import holds per record beside the file's and the payloads' bytes:
// the 64-byte row, its share of the transactions and decoded events (about
// 100 bytes together, bench_import's session parts) and, until the rows are
// decoded, the 40-byte view of its record in the file; this keeps a margin of
// about a tenth.
constexpr std::uint64_t kImportBytesPerRecord = 160;

// An import that needs less than this is never refused and asks the system
// nothing: the program itself takes more than that, and the question costs a
// dozen file reads.
constexpr std::uint64_t kAlwaysAvailableBytes = std::uint64_t{32} << 20;

std::optional<BackendError> memory_refusal(std::uint64_t needed, const std::string& what) {
    if (needed < kAlwaysAvailableBytes) return std::nullopt;
    if (auto shortfall = memory_shortfall(needed, what)) {
        return read_failed("not enough memory to import the file (" + *shortfall + ")");
    }
    return std::nullopt;
}

// The file's bytes and the payloads copied out of them.
std::optional<BackendError> check_import_memory(std::uint64_t file_bytes) {
    if (2 * file_bytes < kAlwaysAvailableBytes) return std::nullopt;
    return memory_refusal(2 * file_bytes, "a file of " + std::to_string(file_bytes) + " bytes");
}

// The session of `records` records read from a file of `file_bytes` bytes.
std::optional<BackendError> check_session_memory(std::uint64_t records, std::uint64_t file_bytes) {
    if (records * kImportBytesPerRecord + 2 * file_bytes < kAlwaysAvailableBytes)
        return std::nullopt;
    return memory_refusal(records * kImportBytesPerRecord + 2 * file_bytes,
                          std::to_string(records) + " records");
}

// The most records whose session fits beside the file's bytes in the memory
// available now; no bound when the system does not say.
std::uint64_t record_budget(std::uint64_t file_bytes) {
    // A record takes at least its 16 header bytes of the file, so a small file's
    // records all fit below the amount that is always there.
    const std::uint64_t most_records = file_bytes / 16;
    if (most_records * kImportBytesPerRecord + 2 * file_bytes < kAlwaysAvailableBytes)
        return std::numeric_limits<std::uint64_t>::max();
    const auto available = available_memory_bytes();
    if (!available) return std::numeric_limits<std::uint64_t>::max();
    if (*available <= 2 * file_bytes) return 0;
    return (*available - 2 * file_bytes) / kImportBytesPerRecord;
}

BackendError too_many_records(std::uint64_t budget, std::uint64_t file_bytes) {
    const std::uint64_t over = budget + 1;
    // With no room for a single record, the file's own bytes are what does not fit.
    const std::string what =
        budget == 0 ? "a file of " + std::to_string(file_bytes) + " bytes and its records"
                    : "more than " + std::to_string(budget) + " records";
    if (auto refused = memory_refusal(over * kImportBytesPerRecord + 2 * file_bytes, what)) {
        return std::move(*refused);
    }
    // The memory grew meanwhile; the bound the records were counted against stands.
    return read_failed("not enough memory to import the file (" + what + ")");
}

// ---- reading the file ---------------------------------------------------------------

// The bytes of a capture file, read once into memory that nothing touched
// before (a zero-filled buffer would be written twice).
struct CaptureBytes {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t capacity = 0;
    std::size_t size = 0;

    std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
    void grow(std::size_t to) {
        auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(to);
        std::copy(data.get(), data.get() + size, larger.get());
        data = std::move(larger);
        capacity = to;
        advise_huge_pages(data.get(), capacity);
    }
};

// The whole content of a regular file. Folders, FIFOs, devices and sockets are
// refused without reading; opening a FIFO does not wait for a writer.
Result<CaptureBytes, BackendError> read_capture_bytes(const std::filesystem::path& path,
                                                      WorkMonitor* monitor) {
    auto opened = ReadOnlyFile::open(path);
    if (!opened) return make_error(read_failed(opened.error()));
    ReadOnlyFile& file = *opened;
    if (const auto kind = file.non_regular_kind()) {
        return make_error(
            read_failed("the path is " + std::string(*kind) + ", not a regular file"));
    }
    const auto too_large = [](std::uint64_t size) {
        return read_failed("the file is too large to import (" + std::to_string(size) +
                           " bytes; at most " + std::to_string(kMaxCaptureFileBytes) +
                           " bytes can be loaded)");
    };
    const std::uint64_t size = file.size();
    if (size > kMaxCaptureFileBytes) return make_error(too_large(size));
    // The first bytes tell whether the file is a capture at all, before it is
    // read whole.
    std::uint8_t start[kCaptureFileStartBytes];
    const auto got_start = file.read_at(0, start);
    if (!got_start) return make_error(read_failed(got_start.error()));
    if (auto refused =
            check_capture_file_start(std::span<const std::uint8_t>(start, *got_start), size)) {
        return make_error(read_failed(format_pcap_error(*refused)));
    }
    if (auto refused = check_import_memory(size)) return make_error(std::move(*refused));

    CaptureBytes bytes;
    try {
        // One byte more than announced, so that a file that grew is noticed.
        bytes.grow(static_cast<std::size_t>(size) + 1);
        // Read in pieces, the buffer's pages faulted in ahead of each.
        constexpr std::size_t kPiece = 1u << 20;
        detail::PagesAhead ahead(bytes.data.get(), bytes.capacity);
        while (true) {
            if (bytes.size == bytes.capacity) {
                if (bytes.capacity > kMaxCaptureFileBytes) return make_error(too_large(bytes.size));
                bytes.grow(std::min<std::size_t>(bytes.capacity * 2, kMaxCaptureFileBytes + 1));
            }
            const auto got = file.read(std::span<std::uint8_t>(
                bytes.data.get() + bytes.size, std::min(kPiece, bytes.capacity - bytes.size)));
            if (!got) return make_error(read_failed(got.error()));
            if (*got == 0) break;
            bytes.size += *got;
            ahead.advance(bytes.data.get(), bytes.size);
            if (!note_progress(monitor, WorkStage::Reading, bytes.size, size))
                return make_error(work_cancelled_error());
        }
    } catch (const std::bad_alloc&) {
        return make_error(
            read_failed("not enough memory to load the file (" + std::to_string(size) + " bytes)"));
    }
    return bytes;
}

// ---- texts ------------------------------------------------------------------------------

bool is_drive_prefix(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// ---- devices ---------------------------------------------------------------------------

// The device of a parsed record, by its key's prefix, bus and address: the
// table's index and the summary the session lists.
class DeviceCache {
  public:
    struct Entry {
        std::uint32_t index;
        UsbDeviceSummary* summary;
    };

    Entry find_or_add(const ParsedUrb& urb, std::uint32_t link_type, TransferTable& rows,
                      CaptureDevices& devices) {
        const std::uint64_t key = std::uint64_t{prefix_number(urb.device_prefix)} << 32 |
                                  std::uint64_t{urb.bus} << 16 | urb.address;
        if (last_ && last_key_ == key) return *last_;
        auto it = entries_.find(key);
        if (it == entries_.end()) {
            std::string text(urb.device_prefix);
            text.append(std::to_string(urb.bus)).push_back(':');
            text.append(std::to_string(urb.address));
            const std::uint32_t index = rows.intern_device(text, urb.bus, urb.address);
            UsbDeviceSummary& device = devices.device(text, urb.bus, urb.address,
                                                      capture_platform_of_link_type(link_type));
            it = entries_.emplace(key, Entry{index, &device}).first;
        }
        last_key_ = key;
        last_ = &it->second;
        return it->second;
    }

  private:
    static std::uint32_t prefix_number(std::string_view prefix) {
        return prefix.empty() ? 0 : static_cast<std::uint8_t>(prefix.front());
    }
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::uint64_t last_key_ = 0;
    const Entry* last_ = nullptr;
};

BackendError no_usb_records(const PcapRecordViews& packets) {
    if (packets.empty()) return BackendError::message("No USB records found in capture file.");
    const std::uint32_t link = packets.front().link_type;
    const std::string dlt = std::to_string(link);
    switch (link) {
        case 0:
        case 1:
        case 101:
        case 113:
        case 276:
            return BackendError::message("This file uses network link type DLT " + dlt +
                                         " (Ethernet/IP), not USB.");
        case kLinkTypeUsbpcap:
        case kLinkTypeUsbmon64:
        case kLinkTypeUsbmon48:
        case kLinkTypeDarwinUsb:
            // USB records that every parser rejected.
            return BackendError::message("No USB records found in capture file.");
        default:
            return BackendError::message(
                "Unsupported link type DLT " + dlt +
                ". Korvane imports USBPcap (249), Linux usbmon (220/189), and macOS USB (266).");
    }
}

// Records decoded between two releases of what the decoding has read.
constexpr std::size_t kRecordsPerRelease = 1u << 16;

// The file's bytes before record `n` and the views of the records before it
// are never read again (each event's payload is copied out of the file): their
// memory goes back to the system while the rows grow, so that the file, its
// views and the session are never all held at once. The first view stays: it
// names the link type of a file with no USB record.
void release_read_part(const CaptureBytes& file, const PcapRecordViews& packets, std::size_t n) {
    const std::uint8_t* next = packets[n].data.data();
    if (next != nullptr && next >= file.data.get() && next <= file.data.get() + file.size) {
        release_pages(file.data.get(), static_cast<std::size_t>(next - file.data.get()));
    }
    release_pages(packets.data() + 1, (n - 1) * sizeof(PcapRecordView));
}

// `packets` borrow from `file`; both are released once every record is read,
// before the pairing builds the transactions.
Result<CaptureSession, BackendError> import_packets(CaptureBytes file, PcapRecordViews packets,
                                                    std::string_view path_text,
                                                    WorkMonitor* monitor) {
    CaptureSession session;
    SessionDocument& doc = session.document;
    TransferTable& rows = session.transfers;
    rows.reserve(packets.size());
    // At most one event per record.
    doc.decoded_events.reserve(packets.size());
    CaptureDevices devices;
    DeviceCache device_cache;
    UsbTransfer scratch;  // the record as texts, for the decoders; its texts keep their room
    HidPointerEndpoints pointers;

    for (std::size_t n = 0; n < packets.size(); ++n) {
        // A clock read every few thousand records at most.
        if (n % kRecordsPerNote == 0 &&
            !note_progress(monitor, WorkStage::Decoding, n, packets.size()))
            return make_error(work_cancelled_error());
        const PcapRecordView& packet = packets[n];
        if (n % kRecordsPerRelease == 0 && n > 0) release_read_part(file, packets, n);
        std::optional<ParsedUrb> urb = parse_link_record(packet);
        if (!urb) continue;
        const std::uint32_t link_type = packet.link_type;
        // The record's id is "packet-{index}", its payload's "payload-{index}", by its
        // place in the file (the list holds no empty record).
        TransferRow& row = urb->row;
        row.id_number = static_cast<std::uint32_t>(packet.index);
        if (!urb->payload.empty()) row.flags |= TransferRow::kHasDataRef | TransferRow::kHasPayload;
        const DeviceCache::Entry device = device_cache.find_or_add(*urb, link_type, rows, devices);
        row.device = device.index;

        fill_transfer(*urb, numbered_text(kRowIdPrefix, packet.index), scratch);
        if (!urb->payload.empty()) scratch.data_ref = numbered_text(kDataRefPrefix, packet.index);
        DecodedPayload decoded = decode_transfer_payload(scratch, urb->payload, pointers);
        for (UsbDescriptorNode& node : decoded.descriptors) {
            detail::number_descriptor(node, doc.descriptors);
            devices.learn(*device.summary, node);
            doc.descriptors.push_back(std::move(node));
        }
        detail::append_numbered_events(doc.decoded_events, std::move(decoded.events));
        if (row.is_failed_completion()) {
            detail::append_numbered_diagnostics(doc.diagnostics,
                                                diagnose_failed_completion(scratch));
        }
        rows.push_back_row(row, urb->payload);
    }
    if (!note_progress(monitor, WorkStage::Decoding, packets.size(), packets.size()))
        return make_error(work_cancelled_error());
    rows.shrink_to_fit();
    doc.decoded_events.shrink_to_fit();
    if (rows.empty()) return make_error(no_usb_records(packets));
    PcapRecordViews().swap(packets);
    file = CaptureBytes{};

    doc.state.status = CaptureStatus::Finished;
    doc.state.started_at = rows.timestamp(0);
    doc.state.ended_at = rows.timestamp(rows.size() - 1);
    doc.statistics = compute_transfer_statistics(rows, doc.state.started_at, *doc.state.ended_at);
    session.transactions = assemble_transactions(session.transfers, doc.decoded_events);
    if (work_cancelled(monitor)) return make_error(work_cancelled_error());

    session.title = capture_title_for_path(path_text);
    doc.metadata.emplace("title", session.title);
    doc.metadata.emplace("sourcePath", utf8::make_valid(path_text));
    doc.session_id = "import-" + random_uuid_v4();
    doc.devices = devices.take_list();
    return session;
}

}  // namespace

Result<CaptureSession, BackendError> import_capture_file(const std::filesystem::path& path) {
    return import_capture_file(path, nullptr);
}

Result<CaptureSession, BackendError> import_capture_file(const std::filesystem::path& path,
                                                         ImportNotes* notes, WorkMonitor* monitor) {
    auto bytes = read_capture_bytes(path, monitor);
    if (!bytes) return make_error(std::move(bytes).error());
    try {
        // The records are read where they lie in the file's bytes; each event
        // copies its payload out of them. They are counted against the memory
        // before their list is made.
        const std::uint64_t budget = record_budget(bytes->size);
        auto read = parse_capture_file_views(bytes->bytes(), budget);
        if (!read) return make_error(read_failed(format_pcap_error(read.error())));
        if (read->over_limit) return make_error(too_many_records(budget, bytes->size));
        // A file cut short keeps its whole records; with none there is nothing to keep.
        if (read->cut_short && read->records.empty()) {
            return make_error(read_failed(format_pcap_error(*read->cut_short)));
        }
        if (auto refused = check_session_memory(read->records.size(), bytes->size))
            return make_error(std::move(*refused));
        const std::optional<std::uint64_t> cut_after =
            read->cut_short ? std::optional<std::uint64_t>(read->cut_short->record) : std::nullopt;
        if (work_cancelled(monitor)) return make_error(work_cancelled_error());
        auto session =
            import_packets(std::move(*bytes), std::move(read->records), path_text(path), monitor);
        if (session && notes) notes->cut_short_after = cut_after;
        return session;
    } catch (const std::bad_alloc&) {
        return make_error(read_failed("not enough memory to import the file"));
    }
}

std::string capture_cut_short_text(std::uint64_t records) {
    const std::string n = std::to_string(records);
    return "The capture is cut short after record " + n +
           ": the file ends inside the next record, or is still being written. " +
           (records == 1 ? std::string("Record 1 was imported.")
                         : "Records 1 to " + n + " were imported.");
}

std::string capture_title_for_path(std::string_view path) {
    if (is_drive_prefix(path)) path.remove_prefix(2);
    const std::string_view last = last_path_name(path);
    if (last.empty()) return std::string(kDefaultTitle);
    return utf8::make_valid(last);
}

std::array<std::string, 7> device_inventory_row(const UsbDeviceSummary& s) {
    const bool ids = s.vid && s.pid;
    const std::string vid_pid = ids ? *s.vid + ":" + *s.pid : std::string();
    return {s.product ? *s.product
            : ids     ? vid_pid
                      : s.key,
            ids ? vid_pid : std::string("\xE2\x80\x94"),
            s.bus && s.address ? std::to_string(*s.bus) + "/" + std::to_string(*s.address)
                               : std::string(),
            s.manufacturer.value_or(""),
            s.serial.value_or(""),
            s.speed.value_or(""),
            s.device_class.value_or("")};
}

}  // namespace korvane
