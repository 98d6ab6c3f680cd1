// The JSON readers of every stored record: byte 0 picks the record type, the
// rest is the text. Whatever reads must write and read back to the same record
// in both layouts (a confidence too large for a 32-bit float being the one
// loss: it is written as null and comes back as the default 0.75).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "domain/pnp_entity.hpp"
#include "domain/session_json.hpp"
#include "domain/settings_json.hpp"
#include "usb/analysis_json.hpp"
#include "usb/records_json.hpp"

namespace {

using namespace korvane;

template <typename T>
void settle(T&) {}
void settle(Diagnostic& d) {
    if (!std::isfinite(d.confidence)) d.confidence = 0.75f;
}

// Reads the text; when it reads, writes the record in both layouts and
// requires each text to read back to the same record.
template <typename T, typename Read, typename Write>
void check(std::string_view text, Read read, Write write) {
    auto first = read(text);
    if (!first.ok()) {
        (void)json::format_json_error(first.error());
        return;
    }
    T record = std::move(first.value());
    settle(record);
    for (json::Style style : {json::Style::Compact, json::Style::Indented}) {
        json::Writer w(style);
        write(w, record);
        if (!utf8::is_valid(w.text())) __builtin_trap();
        auto back = read(w.text());
        if (!back.ok() || !(back.value() == record)) __builtin_trap();
    }
}

// The readers at a position, as whole texts.
template <typename T, bool (*ReadAt)(json::Reader&, T&)>
Result<T, json::JsonError> whole(std::string_view text) {
    return json::read_document<T>(text, ReadAt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 16) {
        case 0:
            check<UsbTransfer>(text, read_transfer_json, write_transfer_json);
            break;
        case 1:
            check<UsbDescriptorNode>(text, read_descriptor_node_json, write_descriptor_node_json);
            break;
        case 2:
            check<DecodedEvent>(text, read_decoded_event_json, write_decoded_event_json);
            break;
        case 3:
            check<Diagnostic>(text, read_diagnostic_json, write_diagnostic_json);
            break;
        case 4:
            check<TimelineEvent>(text, read_timeline_event_json, write_timeline_event_json);
            break;
        case 5:
            check<TransferStatistics>(text, read_statistics_json, write_statistics_json);
            break;
        case 6:
            check<PacketFilter>(text, read_packet_filter_json, write_packet_filter_json);
            break;
        case 7:
            check<CaptureTrigger>(text, whole<CaptureTrigger, read_capture_trigger_json>,
                                  write_capture_trigger_json);
            break;
        case 8:
            check<CaptureState>(text, read_capture_state_json, write_capture_state_json);
            break;
        case 9:
            check<CaptureRequest>(text, read_capture_request_json, write_capture_request_json);
            break;
        case 10:
            check<UsbDeviceSummary>(text, read_device_summary_json, write_device_summary_json);
            break;
        case 11:
            check<SessionAnnotation>(text, read_annotation_json, write_annotation_json);
            break;
        case 12:
            check<std::map<std::string, std::string>>(text, read_json_text_map,
                                                      write_json_text_map);
            break;
        case 13:
            check<AppSettings>(text, read_app_settings_json, write_settings_json);
            break;
        case 14:
            check<UsbSetupPacket>(text, whole<UsbSetupPacket, read_setup_packet_json>,
                                  write_setup_packet_json);
            break;
        default: {
            auto entity = read_pnp_entity(text);
            if (!entity.ok()) (void)json::format_json_error(entity.error());
            break;
        }
    }
    return 0;
}
