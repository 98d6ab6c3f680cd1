// Save then load gives the session back unchanged: the example captures and
// imported real captures.
#include "domain/examples.hpp"
#include "domain/import.hpp"
#include "store_fixture.hpp"

namespace korvane {
namespace {

using testing::error_text;

class RoundTrip : public testing::StoreTest {
  protected:
    void expect_round_trip(const CaptureSession& session, const std::string& name) {
        SCOPED_TRACE(name);
        const auto path = file(name);
        const auto saved = save_session(path.native(), session);
        ASSERT_TRUE(saved) << error_text(saved);
        auto loaded = open_session_file(path.native());
        ASSERT_TRUE(loaded) << error_text(loaded);
        // Field by field first, so that a difference names its place.
        EXPECT_EQ(loaded->document, session.document);
        EXPECT_EQ(loaded->title, session.title);
        EXPECT_EQ(loaded->transfers, session.transfers);
        EXPECT_EQ(loaded->transactions, session.transactions);
        EXPECT_EQ(loaded->payloads, session.payloads);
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
        if (ext != ".pcap" && ext != ".pcapng") continue;
        auto session = import_capture_file(entry.path());
        if (!session) continue;  // not every capture holds USB records
        expect_round_trip(*session, entry.path().filename().string() + ".kvane");
        ++imported;
    }
    if (imported == 0) GTEST_SKIP() << "no capture imported";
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
    doc.request =
        CaptureRequest{"usbpcap2", CaptureScope::Device, "usbpcap:2:5", 1024, 64, trigger};
    doc.filters = {"usbpcap:2:5",      "0x02 OUT",   TransferDirection::Out,
                   TransferType::Bulk, "text \"q\"", "00 ff"};
    doc.metadata["note"] = "tab\there, é, \x1b";
    session.title = doc.metadata["title"];
    expect_round_trip(session, "fields.kvane");
}

}  // namespace
}  // namespace korvane
