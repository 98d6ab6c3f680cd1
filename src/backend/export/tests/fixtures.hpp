// Fixtures of the export tests: small hand-made sessions, a temporary folder
// that removes itself, file helpers and the test oracles run as child processes.
#pragma once

#include "testsupport/paths.hpp"
#include "testsupport/programs.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "domain/session.hpp"

namespace korvane::exports_test {

// A transaction with the fields the reports read.
UsbTransaction transaction(std::uint64_t seq, double rel_ms, std::string endpoint_label,
                           std::string badge, std::uint64_t actual_length,
                           std::optional<std::uint64_t> duration_us,
                           std::optional<std::int32_t> status, std::string summary);

// A transfer row with its payload stored under the row id.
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
};
void add_row(CaptureSession& session, const RowSpec& spec);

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
