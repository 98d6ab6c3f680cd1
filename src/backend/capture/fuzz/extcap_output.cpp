// USBPcapCMD.exe's --extcap-interfaces output as the environment probe reads it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "capture/windows/usbpcap_environment.hpp"

// Runs collect_extcap_interfaces on arbitrary bytes, which need not be null-terminated, and traps
// when a returned adapter's id lacks the "windows-USBPcap" prefix; an empty result passes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto adapters = korvane::collect_extcap_interfaces(text, "/tools/USBPcapCMD.exe");
    for (const auto& adapter : adapters) {
        if (!adapter.id.starts_with("windows-USBPcap")) __builtin_trap();
    }
    return 0;
}
