// The window mode: the main window's options (title, application id, sizes, the frame the
// application draws itself, the embedded icon) and the run of the window with the
// application object inside it.
// Invariants: (1) the icon is decoded each time the options are built, and a PNG that does
// not decode leaves the host's own icon, silently; (2) run_window returns only after the
// window is gone and every save and export the worker held or had queued is written.
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/core/app.hpp"
#include "base/result.hpp"
#include "quarn/host.hpp"

namespace korvane {

// The maker's reverse-domain prefix of the application id, which also names the folder of
// the window's UI memory ($XDG_DATA_HOME/<app id>).
inline constexpr std::string_view kAppIdPrefix = "com.ostrel-software";
inline constexpr std::string_view kAppIdSuffix = "korvane";
inline constexpr std::string_view kWindowTitle = "Korvane";

// The PNG embedded in the program: 256 x 256, 8-bit RGBA.
std::span<const std::uint8_t> embedded_window_icon();

// 8-bit RGBA pixels of a PNG (or any image stb_image reads); none when it does not decode.
std::optional<quarn::WindowIcon> decode_window_icon(std::span<const std::uint8_t> image);

// Title, "<prefix>.<suffix>" as the application id, inner size 1380 x 860, minimum
// 960 x 620, no system frame, centred, the decoded icon, dithering off; the host saves no
// window position or size. Every other option keeps the host's default.
quarn::WindowOptions build_window_options(std::string_view app_id_suffix, std::string_view title);

// Runs the main window with the application object (create_analyzer_app with the capture
// path and `services`) until it closes, then waits for the pending writes (invariant 2); the
// window host's error text when it cannot start or the application object cannot be built.
Status<std::string> run_window(std::optional<std::string> capture_path, AppServices services);

}  // namespace korvane
