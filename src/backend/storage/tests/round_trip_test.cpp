// Save then load gives the session back unchanged: the example captures and
// imported real captures.
#include <fstream>

#include "domain/examples.hpp"
#include "domain/import.hpp"
#include "store_fixture.hpp"
#include "testsupport/pcap_writer.hpp"
#include "testsupport/usb_records.hpp"

namespace korvane {
namespace {

using testing::error_text;
using testing::PcapWriter;
using testing::UsbmonHeader;

// The tests differ only in where their session comes from. Each one hands it to expect_round_trip,
// which writes into the fixture's folder under the given name.
class RoundTrip : public testing::StoreTest {
  protected:
    // A failed ASSERT leaves only this helper, so a caller's loop goes on with its next capture.
    // The trace on the name tells which one failed.
    void expect_round_trip(const CaptureSession& session, const std::string& name) {
        SCOPED_TRACE(name);
        const auto path = file(name);
        const auto saved = save_session(path.string(), session);
        ASSERT_TRUE(saved) << error_text(saved);
        auto loaded = open_session_file(path.string());
        ASSERT_TRUE(loaded) << error_text(loaded);
        // Field by field first, so that a difference names its place.
        EXPECT_EQ(loaded->document, session.document);
        EXPECT_EQ(loaded->title, session.title);
        EXPECT_EQ(loaded->transfers, session.transfers);  // payloads and previews too
        EXPECT_EQ(loaded->transactions, session.transactions);
        // Each payload row's bytes are held once, whichever rows name it.
        EXPECT_EQ(
            std::to_string(loaded->transfers.payload_bytes()),
            testing::query_rows(path, "SELECT COALESCE(SUM(length(bytes)), 0) FROM payloads"));
        // A second reading through the other entry point is compared as a whole with the first,
        // which the checks above have already tied to the session.
        auto reloaded = reload_session_file(path);
        ASSERT_TRUE(reloaded) << error_text(reloaded);
        EXPECT_EQ(*reloaded, *loaded);
    }
};

TEST_F(RoundTrip, EveryExampleCapture) {
    for (const LabCapture which :
         {LabCapture::Stm32EnumStall, LabCapture::Stm32EnumGolden, LabCapture::HidKeyboardJitter,
          LabCapture::CdcAtModem, LabCapture::MscScsiSense}) {
        const CaptureSession session = build_lab_session(which);
        expect_round_trip(session, std::string(lab_capture_entry(which).id) + ".kvane");
    }
}

TEST_F(RoundTrip, ImportedRealCaptures) {
    const auto captures = testing::captures_dir();
    if (!captures) GTEST_SKIP() << "no real captures beside the repository";
    int imported = 0;
    for (const auto& entry : std::filesystem::directory_iterator(*captures)) {
        const std::string ext = entry.path().extension().string();
        // The match is exact and case-sensitive, so a name ending in ".PCAP" is passed over.
        if (ext != ".pcap" && ext != ".pcapng") continue;
        auto session = import_capture_file(entry.path());
        if (!session) continue;  // not every capture holds USB records
        // The capture's own extension stays in the name, so a.pcap and a.pcapng save to
        // a.pcap.kvane and a.pcapng.kvane instead of sharing one file.
        expect_round_trip(*session, entry.path().filename().string() + ".kvane");
        ++imported;
    }
    // Without this skip, a folder where nothing imports would count as a pass although no round
    // trip ran.
    if (imported == 0) GTEST_SKIP() << "no capture imported";
}

// 100,000 generated usbmon records on three devices: 8-byte interrupt IN
// reports, bulk writes of up to 299 bytes (previews cut at 96), stalls, URB ids
// used again, and completions whose submission the capture does not hold.
TEST_F(RoundTrip, GeneratedHundredThousandRecords) {
    PcapWriter pcap(220);
    std::int64_t usec = 0;
    const auto add = [&](const UsbmonHeader& h, std::span<const std::uint8_t> payload) {
        // Records lie 125 microseconds apart in one running count. The 8,000th brings it to
        // 1,000,000, which carries into ts_sec and leaves ts_usec at 0.
        usec += 125;
        UsbmonHeader stamped = h;
        stamped.ts_sec = 1'700'000'000 + usec / 1'000'000;
        stamped.ts_usec = static_cast<std::int32_t>(usec % 1'000'000);
        pcap.packet(usbmon_record(stamped, payload), static_cast<std::uint32_t>(stamped.ts_sec),
                    static_cast<std::uint32_t>(stamped.ts_usec));
    };
    for (std::size_t urb = 0; urb < 50'000; ++urb) {
        const bool bulk = urb % 10 == 9;
        // Every tenth URB is bulk. URB 9 gets 63 bytes and URB 19 gets 133, so payloads fall on
        // both sides of the preview cut.
        Bytes data(bulk ? urb * 7 % 300 : 8);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(urb * 31 + i);
        UsbmonHeader h;
        // Ids repeat after 4,096 URBs: URB 4096 has the id of URB 0 but goes to device 3 instead
        // of 2.
        h.urb_id = 0xffff'8800'0000'0000ull + (urb % 4096) * 0x100;
        h.device = static_cast<std::uint8_t>(2 + urb % 3);
        h.transfer = bulk ? 3 : 1;
        h.endpoint = bulk ? 0x02 : 0x81;
        h.length = static_cast<std::uint32_t>(data.size());
        // URBs 500, 1500 and so on get no submission. They are all interrupt transfers, whose
        // bytes travel with the completion, so no payload is lost.
        if (urb % 1000 != 500) {
            h.type = 'S';
            h.status = -115;
            add(h, bulk ? std::span<const std::uint8_t>(data) : std::span<const std::uint8_t>());
        }
        h.type = 'C';
        h.status = urb % 97 == 0 ? -32 : 0;
        // Data goes with the submission for OUT and with the completion for IN. A stalled
        // interrupt completion, such as URB 97, still carries its 8 bytes.
        add(h, bulk ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(data));
    }
    const auto capture = file("generated.pcap");
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the import reads it.
    std::ofstream(capture, std::ios::binary)
        .write(reinterpret_cast<const char*>(pcap.bytes().data()),
               static_cast<std::streamsize>(pcap.bytes().size()));
    auto session = import_capture_file(capture);
    ASSERT_TRUE(session) << error_text(session);
    // 50,000 completions and 49,950 submissions make 99,950 records. The bound holds only if
    // nearly every record becomes its own row, not one row per URB.
    ASSERT_GE(session->transfers.size(), 99'000u);
    expect_round_trip(*session, "generated.kvane");
}

TEST_F(RoundTrip, EveryFieldOfTheDocument) {
    CaptureSession session = build_lab_session(LabCapture::Stm32EnumStall);
    SessionDocument& doc = session.document;
    doc.state = {CaptureStatus::Failed, "2026-01-01T00:00:00Z", "2026-01-01T00:01:00Z",
                 "pipe closed"};
    CaptureTrigger trigger;
    trigger.enabled = true;
    trigger.endpoint = "0x81";
    trigger.direction = TransferDirection::In;
    trigger.transfer_type = TransferType::Interrupt;
    trigger.status_error = true;
    trigger.text = "stall";
    trigger.hex = "de ad";
    trigger.packet_limit = 10;
    // The request takes the trigger as it stands here, so its fields have to be set first.
    doc.request =
        CaptureRequest{"usbpcap2", CaptureScope::Device, "usbpcap:2:5", 1024, 64, trigger};
    doc.filters = {"usbpcap:2:5",      "0x02 OUT",   TransferDirection::Out,
                   TransferType::Bulk, "text \"q\"", "00 ff"};
    // A tab, a non-ASCII letter and an escape character test that metadata text survives being
    // stored as JSON.
    doc.metadata["note"] = "tab\there, é, \x1b";
    session.title = doc.metadata["title"];
    expect_round_trip(session, "fields.kvane");
}

}  // namespace
}  // namespace korvane
