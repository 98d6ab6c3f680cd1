// PowerShell's JSON output of the Plug and Play device query.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "capture/windows/device_list.hpp"

// Runs collect_pnp_entities on arbitrary bytes and traps when a returned device breaks the checked
// shape.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& device : korvane::collect_pnp_entities(text)) {
        // vid and pid are tested for presence first, because reading size() through an empty
        // optional is undefined.
        if (!device.key.starts_with("windows:") || !device.vid || device.vid->size() != 4 ||
            !device.pid || device.pid->size() != 4 || device.interfaces.size() > 1)
            __builtin_trap();
    }
    return 0;
}
