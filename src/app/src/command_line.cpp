// Mode choice, the modes' outcomes and the failure output of the process entry.
#include "app/command_line.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <type_traits>

#include "app/acceptance.hpp"
#include "app/window_mode.hpp"
#include "base/terminal_text.hpp"
#include "base/utf8.hpp"
#include "capture/capture_environment.hpp"
#include "quoted_text_table.hpp"

namespace korvane {
namespace {

constexpr std::string_view kHelpSwitch = "--help";
constexpr std::string_view kVersionSwitch = "--version";
constexpr std::string_view kAcceptanceSwitch = "--acceptance-smoke";
constexpr std::string_view kOutputDirSwitch = "--output-dir";
constexpr std::string_view kFixtureSwitch = "--write-native-acceptance-fixture";
constexpr std::string_view kExportWord = "export";
constexpr std::string_view kFormatSwitch = "--format";
constexpr std::string_view kListInterfacesSwitch = "--list-interfaces";

// Every capture adapter with its devices, then the access, one line each.
std::string list_interfaces(const UsbmonSystem& usbmon) {
    // A sysfs problem is added as a last line of ordinary output, not returned as a failure, so
    // the listing still ends with status 0.
    const CaptureEnvironment env = probe_capture_environment(usbmon);
    std::string out;
    for (const std::string& line :
         describe_capture_interfaces(env.adapters, env.devices, env.usbmon))
        out.append(line).push_back('\n');
    if (env.sysfs_problem) out.append(*env.sysfs_problem).push_back('\n');
    return out;
}

}  // namespace

// The switches are compared in turn and the window is what remains. Help and version count only
// when they stand alone: "--help x" falls through to the last line, where the leading "-" gives a
// window without a capture. The other switches and the word "export" claim the whole command line,
// so a wrong form of them is a usage failure and never opens a window.
CommandLineMode choose_mode(std::span<const std::string> args) {
    if (args.empty()) return OpenWindow{};
    const std::string_view first = args[0];
    if (first == kHelpSwitch && args.size() == 1) return ShowHelp{};
    if (first == kVersionSwitch && args.size() == 1) return ShowVersion{};
    if (first == kAcceptanceSwitch) {
        if (args.size() == 3 && args[1] == kOutputDirSwitch) return RunAcceptanceSmoke{args[2]};
        return UsageFailure{kAcceptanceUsage};
    }
    if (first == kListInterfacesSwitch) {
        if (args.size() == 1) return ListInterfaces{};
        return UsageFailure{kListInterfacesUsage};
    }
    if (first == kFixtureSwitch) {
        // Arguments after the target are ignored here, while the other switches want an exact
        // count.
        if (args.size() >= 2) return WriteAcceptanceFixture{args[1]};
        return UsageFailure{kFixtureUsage};
    }
    // A capture file named just "export" is taken for this mode; written as "./export" it reaches
    // the window.
    if (first == kExportWord) {
        // For "export --format csv in.pcap out.csv" the size is 5 and the fields become csv,
        // in.pcap and out.csv. The format word is not checked here: run_export_file refuses an
        // unknown one.
        if (args.size() == 5 && args[1] == kFormatSwitch)
            return ExportFile{args[2], args[3], args[4]};
        return UsageFailure{kExportUsage};
    }
    return OpenWindow{window_capture_path(args)};
}

std::optional<std::string> window_capture_path(std::span<const std::string> args) {
    // The text form of a first argument that is not UTF-8 begins with "-" exactly
    // when its first byte is "-", so the test reads the bytes.
    if (args.empty() || args[0].starts_with('-')) return std::nullopt;
    return args[0];
}

ModeOutcome launch_gui(const OpenWindow& mode, AppServices services) {
    auto shown = run_window(mode.capture_path, std::move(services));
    if (!shown) return make_error(std::string(kWindowFailurePrefix) + shown.error());
    return std::string();
}

ModeOutcome run_mode(const CommandLineMode& mode, AppServices services, std::FILE* progress,
                     std::FILE* warnings) {
    // The services are captured by reference, so the window branch can move them out although the
    // lambda is not mutable, and the listing branch reads them in place.
    return std::visit(
        [&services, progress, warnings](const auto& m) -> ModeOutcome {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, ShowHelp>) {
                return std::string(kHelpText);
            } else if constexpr (std::is_same_v<M, ShowVersion>) {
                return std::string(kVersionText);
            } else if constexpr (std::is_same_v<M, RunAcceptanceSmoke>) {
                auto report = run_acceptance_smoke(m.output_dir);
                if (!report) {
                    return make_error("Korvane acceptance smoke failed: " + report.error());
                }
                // The line end is added for standard output only; the report file is written
                // without it.
                return std::move(report).value() + "\n";
            } else if constexpr (std::is_same_v<M, WriteAcceptanceFixture>) {
                auto summary = write_native_acceptance_fixture(m.target);
                if (!summary) return make_error("Fixture write failed: " + summary.error());
                return write_fixture_summary_json(*summary) + "\n";
            } else if constexpr (std::is_same_v<M, ExportFile>) {
                auto exported = run_export_file(m, progress, warnings);
                if (!exported) return make_error(std::move(exported).error());
                // The result is the output file itself, so nothing is left to print.
                return std::string();
            } else if constexpr (std::is_same_v<M, ListInterfaces>) {
                return list_interfaces(services.worker.usbmon);
            } else if constexpr (std::is_same_v<M, UsageFailure>) {
                // A usage text travels as a failure, so it comes out quoted on the error stream
                // with status 1.
                return make_error(std::string(m.text));
            } else {
                // The last branch stands for OpenWindow. A new alternative without its own branch
                // would land here and fail to compile, because launch_gui takes no other type.
                return launch_gui(m, std::move(services));
            }
        },
        mode);
}

// Each text repeats the prefix that the mode's ordinary failures carry, so the two must be changed
// together. Help, version, the listing and usage failures share the bare text at the end.
std::string out_of_memory_failure(const CommandLineMode& mode) {
    if (std::holds_alternative<ExportFile>(mode))
        return "Export failed: there is not enough memory to finish the export; the output was "
               "not written";
    if (std::holds_alternative<RunAcceptanceSmoke>(mode))
        return "Korvane acceptance smoke failed: there is not enough memory to finish the run";
    if (std::holds_alternative<WriteAcceptanceFixture>(mode))
        return "Fixture write failed: there is not enough memory to write the session";
    if (std::holds_alternative<OpenWindow>(mode))
        return std::string(kWindowFailurePrefix) + "there is not enough memory to go on";
    return "there is not enough memory to finish";
}

int run_command_line(std::span<const std::string> args, std::FILE* out, std::FILE* err,
                     AppServices services) {
    // Progress lines are wanted only by someone watching, so a redirected error stream gets none;
    // the warnings go to it regardless.
    std::FILE* progress = ::isatty(::fileno(err)) == 1 ? err : nullptr;
    const CommandLineMode mode = choose_mode(args);
    // Calling the lambda at once lets the outcome be const although it comes from either the try
    // or the handler. The mode is passed by const reference and stays whole, so the handler can
    // still pick its text by it.
    const ModeOutcome outcome = [&]() -> ModeOutcome {
        try {
            return run_mode(mode, std::move(services), progress, err);
        } catch (const std::bad_alloc&) {
            // What the mode held is gone by now: there is memory for its one line.
            return make_error(out_of_memory_failure(mode));
        }
    }();
    if (!outcome) {
        // What reaches a terminal is shown, never obeyed: device strings and file
        // names may hold escape sequences.
        const std::string text = terminal_safe(format_cli_failure(outcome.error()));
        (void)std::fwrite(text.data(), 1, text.size(), err);
        (void)std::fflush(err);
        return 1;
    }
    const std::string text = terminal_safe(*outcome);
    // A successful export or window run leaves an empty text, so only the flush happens.
    if (!text.empty()) (void)std::fwrite(text.data(), 1, text.size(), out);
    (void)std::fflush(out);
    return 0;
}

// ---- quoted form ------------------------------------------------------------------

namespace {

// Written as a backslash and the letter at the same place.
constexpr std::string_view kEscaped("\\\"\t\r\n\0", 6);
// Paired with kEscaped by index: the tab at 2 gives t, the NUL at 5 gives 0. Both must keep the
// same length and order. The explicit length 6 above is needed because a view made from the plain
// literal would end before the NUL.
constexpr std::string_view kEscapeLetters = "\\\"trn0";

// Finds the first range that begins after the code point, so only the range before it can hold the
// point. This needs a table sorted by first value without overlaps. If the ranges were 0 to 1F and
// 7F to 9F, 41 would find the second, step back to the first and lie past its end. A point below
// the whole table stops at the begin test.
bool is_unprintable(char32_t cp) {
    const auto* begin = detail::kUnprintableRanges;
    const auto* end = begin + detail::kUnprintableRangeCount;
    const auto* range = std::upper_bound(
        begin, end, cp, [](char32_t c, const detail::CodePointRange& r) { return c < r.first; });
    return range != begin && cp <= (range - 1)->last;
}

void append_hex_escape(std::string& out, char32_t cp) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.append("\\u{");
    // Starts at the highest of six hex digits, enough for 10FFFF, and skips leading zeros. It
    // stops at shift 0, so at least one digit is written. For 1B it comes down to shift 4 and
    // writes 1, then b.
    int shift = 20;
    while (shift > 0 && ((cp >> shift) & 0xF) == 0)
        shift -= 4;
    for (; shift >= 0; shift -= 4)
        out.push_back(kHex[(cp >> shift) & 0xF]);
    out.push_back('}');
}

}  // namespace

std::string quote_debug(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (std::size_t at = 0; at < text.size();) {
        // A sequence that is not UTF-8 gives U+FFFD for its longest valid
        // beginning (at least one byte).
        const auto [cp, length, valid] = utf8::decode(text, at);
        const std::string_view bytes = text.substr(at, length);
        at += length;
        // The bound keeps the cast from cutting a larger code point down to an escaped character:
        // U+0122 would become 22, the double quote.
        if (const std::size_t escape =
                cp < 0x80 ? kEscaped.find(static_cast<char>(cp)) : std::string_view::npos;
            escape != std::string_view::npos) {
            out.push_back('\\');
            out.push_back(kEscapeLetters[escape]);
        } else if (is_unprintable(cp)) {
            append_hex_escape(out, cp);
        } else if (cp == utf8::kReplacement) {
            out.append(utf8::kReplacementText);  // what a broken sequence reads as
        } else {
            // Printable text is copied as the bytes it came in, with no encoding step.
            out.append(bytes);
        }
    }
    out.push_back('"');
    return out;
}

// The line end is added after quoting, so it is the only real one: a line feed inside the failure
// is already written as \n and the message stays on one line.
std::string format_cli_failure(std::string_view failure) {
    return "Error: " + quote_debug(failure) + "\n";
}

}  // namespace korvane
