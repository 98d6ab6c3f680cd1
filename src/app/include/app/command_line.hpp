// Process entry: reads the command line, picks exactly one mode (help, version,
// acceptance run, test-session writer, headless export, window), runs it and turns its outcome
// into output and an exit status.
//
// Invariants: (1) arguments are matched as whole, case-sensitive byte strings
// and paths taken from them are passed on as given, never re-encoded; (2) every
// mode returns its failure as one text and only the entry writes it, as
// "Error: " and the text in quoted form on standard error, with status 1;
// (3) a usage failure touches no file. Main thread only.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/core/app.hpp"
#include "app/export_mode.hpp"
#include "base/result.hpp"

namespace korvane {

// ---- fixed texts -------------------------------------------------------------------

inline constexpr std::string_view kHelpText =
    "Korvane\n"
    "\n"
    "Usage: korvane [<capture.kvane|.pcap|.pcapng> | --acceptance-smoke --output-dir <dir> | "
    "--write-native-acceptance-fixture <path> | --version | --help]\n";
inline constexpr std::string_view kVersionText = "korvane 0.1.12\n";
inline constexpr std::string_view kAcceptanceUsage =
    "Usage: korvane --acceptance-smoke --output-dir <existing-directory>";
inline constexpr std::string_view kFixtureUsage =
    "Usage: korvane --write-native-acceptance-fixture <path.kvane>";
inline constexpr std::string_view kListInterfacesUsage = "Usage: korvane --list-interfaces";
// The window mode's failure: the window host's text after it.
inline constexpr std::string_view kWindowFailurePrefix = "Korvane could not start: ";

// ---- mode choice -----------------------------------------------------------------------

struct ShowHelp {};
struct ShowVersion {};
struct RunAcceptanceSmoke {
    std::string output_dir;
};
struct WriteAcceptanceFixture {
    std::string target;
};
// The capture adapters, their devices and the capture access, one line each; no display.
struct ListInterfaces {};
struct UsageFailure {
    std::string_view text;  // kAcceptanceUsage, kFixtureUsage, kExportUsage or kListInterfacesUsage
};
struct OpenWindow {
    std::optional<std::string> capture_path;
};

using CommandLineMode =
    std::variant<ShowHelp, ShowVersion, RunAcceptanceSmoke, WriteAcceptanceFixture, ExportFile,
                 ListInterfaces, UsageFailure, OpenWindow>;

// The mode of the arguments after the program name. "export" takes exactly
// "--format", the format word, the input and the output after it.
CommandLineMode choose_mode(std::span<const std::string> args);

// The window's capture path: the first argument unless it is absent or begins
// with "-" (an empty first argument is an empty path); later ones are ignored.
std::optional<std::string> window_capture_path(std::span<const std::string> args);

// ---- running ---------------------------------------------------------------------------

// What a mode prints on standard output when it succeeds, or its failure text.
using ModeOutcome = Result<std::string, std::string>;

// `services` go to the application object of the window mode (the interface listing reads
// the machine through their worker setup's usbmon trees); `progress`, when given, receives
// the export mode's progress lines, `warnings` its warnings.
ModeOutcome run_mode(const CommandLineMode& mode, AppServices services = {},
                     std::FILE* progress = nullptr, std::FILE* warnings = nullptr);

// The window mode: run_window (window_mode.hpp) with the mode's capture path; nothing on
// standard output, "Korvane could not start: {}" when the window cannot run.
ModeOutcome launch_gui(const OpenWindow& mode, AppServices services);

// The whole entry over the arguments after the program name: runs the mode,
// writes its output or its failure, returns the exit status (0 or 1). A failed
// write to `err` is ignored. The export mode's progress goes to `err` when it is
// a terminal, its warnings always.
// An allocation that fails anywhere in the mode ends it with
// out_of_memory_failure's text, never without its one line.
int run_command_line(std::span<const std::string> args, std::FILE* out, std::FILE* err,
                     AppServices services = {});

// The failure of a mode that ran out of memory, in that mode's words.
std::string out_of_memory_failure(const CommandLineMode& mode);

// ---- failure output --------------------------------------------------------------------

// The text in double quotes: backslash, double quote, tab, carriage return, line
// feed and NUL as \\ \" \t \r \n \0, every other control, format, separator
// (except the blank), private-use or unassigned code point as \u{hex}; bytes
// that are not UTF-8 read as U+FFFD.
std::string quote_debug(std::string_view text);

// "Error: {quoted failure}\n".
std::string format_cli_failure(std::string_view failure);

}  // namespace korvane
