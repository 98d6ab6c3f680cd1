/*
 * Checks how a command line is turned into a mode and what the program then prints. Some tests
 * start the program and compare its status and both streams exactly; others call choose_mode and
 * window_capture_path directly, to see which arguments they keep. Command lines that match no mode
 * are recognised by the window's failure without a display, which shows that they got as far as
 * opening it. The last test covers the quoted form in which the failures above are written.
 */
#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include "program.hpp"
#include "testsupport/paths.hpp"

namespace korvane {
namespace {

using testing::run_korvane;

// The window host's own text when there is no display to open the window on.
const std::string kWindowFailure =
    "Error: \"Korvane could not start: could not initialise GLFW (no display?)\"\n";

TEST(CommandLine, HelpAndVersionTextsByteForByte) {
    const auto help = run_korvane({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output,
              "Korvane\n\nUsage: korvane [<capture.kvane|.pcap|.pcapng> | --acceptance-smoke "
              "--output-dir <dir> | --write-native-acceptance-fixture <path> | --version | "
              "--help]\n");
    EXPECT_EQ(help.error_output, "");

    const auto version = run_korvane({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "korvane 0.1.12\n");
    EXPECT_EQ(version.error_output, "");
}

// Every wrong continuation of the two modes that take a parameter: the usage
// text in quoted form, status 1, nothing in the folder named.
TEST(CommandLine, UsageFailuresWriteNothing) {
    const std::string acceptance =
        "Error: \"Usage: korvane --acceptance-smoke --output-dir <existing-directory>\"\n";
    const std::string fixture =
        "Error: \"Usage: korvane --write-native-acceptance-fixture <path.kvane>\"\n";
    // "DIR" is a placeholder for the folder made for each case. err is a reference, so the two
    // usage strings have to be declared before the table and outlive it.
    const struct {
        std::vector<std::string> args;
        const std::string& err;
    } cases[] = {
        {{"--acceptance-smoke"}, acceptance},
        {{"--acceptance-smoke", "--output-dir"}, acceptance},
        {{"--acceptance-smoke", "--output-dir", "DIR", "more"}, acceptance},
        {{"--acceptance-smoke", "--output-dir=DIR"}, acceptance},
        {{"--acceptance-smoke", "DIR"}, acceptance},
        {{"--acceptance-smoke", "DIR", "--output-dir"}, acceptance},
        {{"--write-native-acceptance-fixture"}, fixture},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so a file left by one cannot be blamed on the next.
        const auto dir = testing::make_temp_dir("korvane-cli-dir");
        std::vector<std::string> args = c.args;
        // Whole arguments are compared, so the form joined with '=' needs its own line.
        for (std::string& arg : args) {
            if (arg == "DIR") arg = dir.string();
            if (arg == "--output-dir=DIR") arg = "--output-dir=" + dir.string();
        }
        const auto run = run_korvane(args);
        // Several cases begin with the same switch; the number of arguments helps to tell them
        // apart in a failure.
        EXPECT_EQ(run.status, 1) << args[0] << " with " << args.size() << " arguments";
        EXPECT_EQ(run.error_output, c.err);
        EXPECT_EQ(run.output, "");
        EXPECT_TRUE(testing::folder_entries(dir).empty());
        std::filesystem::remove_all(dir);
    }
}

// The mode takes no argument; what it lists is each system's (linux/, windows/).
TEST(CommandLine, ListInterfacesTakesNoArgument) {
    const auto run = run_korvane({"--list-interfaces", "usbmon1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.error_output, "Error: \"Usage: korvane --list-interfaces\"\n");
    EXPECT_EQ(run.output, "");
}

// Anything that is not one of the four modes asks for the window, which cannot open
// without a display (the window itself is tested under Xvfb).
TEST(CommandLine, EveryOtherCommandLineAsksForTheWindow) {
    // These are near misses: a switch followed by something more, in capitals, shortened, or not
    // in first place. An empty argument and one that is not UTF-8 also have to reach the window
    // instead of failing earlier.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--help", "more"},
        {"--version", "--help"},
        {"--HELP"},
        {"-h"},
        {"--no-such-switch"},
        {"first.pcap", "second.pcap"},
        {""},
        {"\xff\xfe capture.pcap"},
        {"--output-dir", "x", "--acceptance-smoke"},
    };
    for (const auto& args : cases) {
        const auto run = testing::run_korvane_without_display(args);
        // The first case has no arguments, so args[0] may not be read for it.
        EXPECT_EQ(run.status, 1) << (args.empty() ? "(none)" : args[0]);
        EXPECT_EQ(run.error_output, kWindowFailure);
        EXPECT_EQ(run.output, "");
    }
}

// A leading '-' is what makes a switch here, even when it stands alone; in "\xff-x" the dash comes
// second and does not count.
TEST(CommandLine, WindowCapturePathIsTheFirstArgumentUnlessItIsASwitch) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(window_capture_path(Args{}), std::nullopt);
    EXPECT_EQ(window_capture_path(Args{"--help", "x"}), std::nullopt);
    EXPECT_EQ(window_capture_path(Args{"-"}), std::nullopt);
    EXPECT_EQ(window_capture_path(Args{"a.pcap", "b.pcap"}), "a.pcap");
    // An empty argument is still an argument: the result is an empty path, not the absence of one.
    EXPECT_EQ(window_capture_path(Args{""}), "");
    EXPECT_EQ(window_capture_path(Args{"\xff-x"}), "\xff-x");  // passed on unchanged

    // The first argument decides, so a "--help" after a path does not ask for the help text.
    const auto mode = choose_mode(Args{"b.kvane", "--help"});
    ASSERT_TRUE(std::holds_alternative<OpenWindow>(mode));
    EXPECT_EQ(std::get<OpenWindow>(mode).capture_path, "b.kvane");
}

TEST(CommandLine, ParameterModesTakeTheirArgumentsAsGiven) {
    using Args = std::vector<std::string>;
    const auto smoke = choose_mode(Args{"--acceptance-smoke", "--output-dir", "\xff dir/"});
    ASSERT_TRUE(std::holds_alternative<RunAcceptanceSmoke>(smoke));
    EXPECT_EQ(std::get<RunAcceptanceSmoke>(smoke).output_dir, "\xff dir/");

    // Extra arguments after the target, here "c" and "d", are ignored in this mode, whereas
    // --acceptance-smoke answers a surplus argument with its usage text.
    const auto fixture = choose_mode(Args{"--write-native-acceptance-fixture", "a b", "c", "d"});
    ASSERT_TRUE(std::holds_alternative<WriteAcceptanceFixture>(fixture));
    EXPECT_EQ(std::get<WriteAcceptanceFixture>(fixture).target, "a b");
}

TEST(QuotedForm, EscapesAsTheFailureOutputWritesThem) {
    // Some literals are split because a hex escape takes in every hex digit that follows: "\xa0b"
    // would be read as one escape. The text with a NUL is given its length, since a string_view
    // made from the bare literal would end before it.
    const struct {
        std::string_view text;
        std::string_view quoted;
    } cases[] = {
        {"", R"("")"},
        {"plain text: /tmp/out", R"("plain text: /tmp/out")"},
        {R"(C:\dir "x")", R"("C:\\dir \"x\"")"},
        {std::string_view("\t\r\n\0", 4), R"("\t\r\n\0")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        {"\xc2\x85", R"("\u{85}")"},  // C1 control
        {"a\xc2\xa0"
         "b",
         R"("a\u{a0}b")"},                                      // no-break space
        {"\xe2\x80\x8b\xe2\x80\xa8", R"("\u{200b}\u{2028}")"},  // format, line separator
        {"\xee\x80\x80", R"("\u{e000}")"},                      // private use
        {"\xcd\xb8", R"("\u{378}")"},                           // unassigned
        {"\xf4\x8f\xbf\xbf", R"("\u{10ffff}")"},
        {"\xe4\xb8\xad \xf0\x9f\x98\x80 \xc3\xa9 ' ~",
         "\"\xe4\xb8\xad \xf0\x9f\x98\x80 \xc3\xa9 ' ~\""},
        {"\xff", "\"\xef\xbf\xbd\""},                                  // not UTF-8
        {"\xe4\xb8", "\"\xef\xbf\xbd\""},                              // cut short: one replacement
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // encoded surrogate
        {"\xc0\xaf"
         "a",
         "\"\xef\xbf\xbd\xef\xbf\xbd"
         "a\""},  // overlong
    };
    for (const auto& c : cases)
        EXPECT_EQ(quote_debug(c.text), c.quoted) << c.quoted;
    // The whole failure line: the prefix, the quoted text and one line feed.
    EXPECT_EQ(format_cli_failure("Usage: x"), "Error: \"Usage: x\"\n");
}

}  // namespace
}  // namespace korvane
