// Fixtures of the export tests: small hand-made sessions (rows with their own
// payloads, and transactions made of rows with the fields the reports read), a
// temporary folder that removes itself, file helpers and the test oracles run
// as child processes.
#pragma once

#include "testsupport/paths.hpp"
#include "testsupport/programs.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/session.hpp"

namespace korvane::exports_test {

// A transfer row; its payload is its own, held when not empty.
struct RowSpec {
    std::string id{};
    std::string timestamp = "2026-11-28T10:15:00.036250Z";
    std::string urb_id = "ffff8d3a12345600";
    std::string event_type = "submission";
    TransferDirection direction = TransferDirection::Out;
    std::uint8_t endpoint = 0x02;
    TransferType transfer_type = TransferType::Bulk;
    std::optional<std::int32_t> status{};
    std::optional<UsbSetupPacket> setup{};
    Bytes payload{};
    // The lengths, when not the payload's size.
    std::optional<std::uint64_t> requested_length{};
    std::optional<std::uint64_t> actual_length{};
};
void add_row(CaptureSession& session, const RowSpec& spec);

// The transactions of the session's rows, as an import pairs them.
void pair_rows(CaptureSession& session);

// A transaction with the fields the reports read. Its rows: a submission
// `rel_ms` after the session's first row (so the first transaction of a session
// is at 0) and, with a duration, its completion that much later; without one a
// completion alone when it has a status, else the submission alone. The payload
// is the first row's.
struct TransactionFields {
    double rel_ms = 0.0;  // in whole microseconds
    std::uint8_t endpoint = 0x81;
    TransferDirection direction = TransferDirection::In;
    std::optional<std::string> endpoint_label{};  // a label as read, for another text
    std::string_view badge = "HID";               // one of the eleven
    std::uint64_t actual_length = 0;
    std::optional<std::uint64_t> duration_us{};
    std::optional<std::int32_t> status{};
    std::string summary{};
    Bytes payload{};
};

// The rows of each transaction, after the session's rows, then the session's
// transactions paired again with the given badges and summaries. The session's
// rows so far must have paired among themselves.
void add_transactions(CaptureSession& session, std::span<const TransactionFields> transactions);

// A session with that id and title and nothing recorded.
CaptureSession empty_session(std::string id = "session-1", std::string title = "Bench capture");

// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

using korvane::testing::find_program;
using korvane::testing::folder_entries;
using korvane::testing::read_text;
using korvane::testing::run_program;
using korvane::testing::ToolResult;
using korvane::testing::write_file_bytes;
using korvane::testing::write_text;

}  // namespace korvane::exports_test
