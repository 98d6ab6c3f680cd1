/*
 * Runs a PowerShell query for plug-and-play devices and turns its JSON output into USB device
 * summaries. The text is cut into rows, each row is read as an entity, and an entity becomes a
 * summary when its id carries both a vendor and a product number. Rows that fail either step are
 * dropped without an error, and a failed run gives an empty list. The rows are views, so the JSON
 * text has to outlive the whole pass.
 */
#include "capture/windows/device_list.hpp"

#include "json/json.hpp"
#include "platform/process_run.hpp"

namespace korvane {
namespace {

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The rows of the query's output as JSON value texts.
std::vector<std::string_view> split_rows(std::string_view json_text) {
    json::Reader document(json_text);
    std::string_view value;
    // finish() must also succeed, so text with anything unreadable after the first value yields no
    // rows at all.
    if (!document.skip_value(&value) || !document.finish()) return {};
    const std::size_t first = value.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    // A bare object counts as a list of one row, so a single device needs no enclosing array.
    if (value[first] == '{') return {value};
    if (value[first] != '[') return {};
    std::vector<std::string_view> rows;
    json::Reader array(value);
    const bool read = array.read_list([&] {
        std::string_view element;
        if (!array.skip_value(&element)) return false;
        rows.push_back(element);
        return true;
    });
    // A fault part way through the array discards the rows already gathered; callers get the full
    // list or nothing.
    if (!read) return {};
    return rows;
}

}  // namespace

std::vector<std::string> pnp_query_arguments() {
    return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
            "Bypass",     "-Command",        std::string(kPnpQueryScript)};
}

std::vector<UsbDeviceSummary> list_windows_pnp_devices() {
    auto run = run_program_on_path("powershell.exe", pnp_query_arguments());
    if (!run || run->exit_code != 0) return {};
    return collect_pnp_entities(console_text(run->standard_output));
}

std::vector<UsbDeviceSummary> collect_pnp_entities(std::string_view json_text) {
    std::vector<std::string_view> rows = split_rows(json_text);
    std::vector<UsbDeviceSummary> devices;
    std::size_t next = 0;
    while (auto device = next_pnp_device(rows, next))
        devices.push_back(std::move(*device));
    return devices;
}

std::optional<UsbDeviceSummary> next_pnp_device(std::vector<std::string_view>& rows,
                                                std::size_t& next) {
    // The index moves on before the row is judged, so a skipped row is not read again and the next
    // call resumes after the returned one.
    while (next < rows.size()) {
        auto entity = read_pnp_entity(rows[next++]);
        if (!entity) continue;
        if (auto device = summarize_pnp_device(*entity)) return device;
    }
    return std::nullopt;
}

std::optional<UsbDeviceSummary> summarize_pnp_device(const WindowsPnpEntity& entity) {
    if (!entity.pnp_device_id) return std::nullopt;
    const std::string& id = *entity.pnp_device_id;
    // Markers are searched in an uppercase copy, since the search is case-sensitive; the serial
    // below still comes from the id as written.
    std::string upper(id);
    for (char& c : upper)
        c = ascii_upper(c);
    auto vid = extract_hex_id_after_marker(upper, "VID_");
    auto pid = extract_hex_id_after_marker(upper, "PID_");
    if (!vid || !pid) return std::nullopt;

    UsbDeviceSummary device;
    // The key is the id in lower case with forward slashes: USB\VID_12AB&PID_0001\X7 becomes
    // windows:usb/vid_12ab&pid_0001/x7.
    device.key = "windows:";
    for (char c : id)
        device.key.push_back(c == '\\' ? '/' : ascii_lower(c));
    device.platform = CapturePlatform::Windows;
    device.vid = std::move(vid);
    device.pid = std::move(pid);
    device.manufacturer = entity.manufacturer;
    device.product = entity.name;
    // The serial is whatever follows the last separator, X7 in the example above. An id without a
    // separator is used whole, and one ending in a separator gives an empty serial.
    const std::size_t cut = id.find_last_of("\\/");
    device.serial = cut == std::string::npos ? id : id.substr(cut + 1);
    device.device_class = entity.pnp_class;
    std::optional<UsbInterfaceSummary> interface;
    // Without a service the interface list stays empty; with one it holds a single entry, whose
    // class falls back to "USB".
    if (entity.service) {
        interface.emplace();
        interface->class_name = entity.pnp_class.value_or("USB");
        interface->driver = entity.service;
    }
    device.interfaces = wrap_optional_entry(std::move(interface));
    return device;
}

std::optional<std::string> extract_hex_id_after_marker(std::string_view upper_id,
                                                       std::string_view marker) {
    const std::size_t at = upper_id.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    // substr shortens at the end of the id, so VID_12 yields two characters and is refused by the
    // length test. Of a longer run of digits, the first four are taken.
    const std::string_view digits = upper_id.substr(at + marker.size(), 4);
    if (digits.size() != 4) return std::nullopt;
    for (char c : digits) {
        if (!is_hex_digit(c)) return std::nullopt;
    }
    return std::string(digits);
}

std::vector<UsbInterfaceSummary> wrap_optional_entry(std::optional<UsbInterfaceSummary> entry) {
    std::vector<UsbInterfaceSummary> out;
    if (entry) out.push_back(std::move(*entry));
    return out;
}

}  // namespace korvane
