// The Windows sources of the platform layer: child runs, program lookup, the known folder,
// the held temporaries and their sweep, and the read-only file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/known_folders.hpp"
#include "platform/new_file.hpp"
#include "platform/process_run.hpp"
#include "platform/program_lookup.hpp"
#include "platform/read_only_file.hpp"
#include "platform/temporary_lock.hpp"
#include "testsupport/fake_tool.hpp"
#include "testsupport/paths.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::FakeToolBin;

// On Windows a child receives one command line string, so each argument has to survive being
// quoted and then split again. Left unquoted, the empty argument would vanish and "two words"
// would arrive as two; a backslash ahead of a closing quote would escape that quote unless
// doubled. The tool records what reached it, and the last check compares that with `args`.
TEST(RunToCompletionOnWindows, PassesTheArgumentsExactlyAndCollectsBothOutputs) {
    FakeToolBin bin;
    const auto tool = bin.install("reg.exe");
    bin.answer("reg.exe", "out line\r\n", "err line\n", 3);
    // Quotes, backslashes before quotes and at the end, empty and spaced arguments.
    const std::vector<std::string> args{"query",      "HKLM\\SYSTEM\\", "",         "two words",
                                        "say \"hi\"", "a\\\\\"b",       "trail\\\\"};
    auto run = run_to_completion(tool, args);
    ASSERT_TRUE(run.ok()) << run.error();
    // A non-zero exit code is still a completed run: `ok()` holds and the 3 is handed on as data.
    EXPECT_EQ(run->exit_code, 3);
    EXPECT_EQ(run->standard_output, "out line\r\n");
    EXPECT_EQ(run->standard_error, "err line\n");
    // Exactly one call is recorded, and its list holds the arguments without the program's name.
    EXPECT_EQ(bin.calls("reg.exe"), std::vector<std::vector<std::string>>{args});
}

// Both outputs are far larger than a pipe usually holds. A run that read one pipe to its end
// before touching the other could hang, with the child blocked on the full pipe and the parent
// waiting on the quiet one.
TEST(RunToCompletionOnWindows, DrainsBothPipesAndCapsAnOutput) {
    FakeToolBin bin;
    const auto tool = bin.install("powershell.exe");
    bin.answer("powershell.exe", std::string(2 << 20, 'o'), std::string(3 << 20, 'e'), 0);
    auto run = run_to_completion(tool, {});
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->standard_output.size(), std::size_t{2} << 20);
    EXPECT_EQ(run->standard_error.size(), std::size_t{3} << 20);
    // The default limits cut neither the 2 MiB nor the 3 MiB text.
    EXPECT_FALSE(run->output_capped);

    // Standard error alone this time: the tool writes it first.
    bin.answer("powershell.exe", std::string(2 << 20, 'o'), "", 0);
    RunLimits limits;
    // The limit counts bytes: of the 2,097,152 written, 1000 are kept. Reaching it is no error, so
    // a caller has to look at `output_capped` to know that text is missing.
    limits.output_limit = 1000;
    auto capped = run_to_completion(tool, {}, limits);
    ASSERT_TRUE(capped.ok()) << capped.error();
    EXPECT_TRUE(capped->output_capped);
    EXPECT_EQ(capped->standard_output.size(), 1000u);
}

TEST(RunToCompletionOnWindows, AMissingProgramIsAnError) {
    const fs::path dir = testing::make_temp_dir("korvane-run-missing");
    EXPECT_FALSE(run_to_completion(dir / "absent.exe", {}).ok());
    // PATH is narrowed to the new, empty folder, so the lookup cannot find a program of this name
    // elsewhere on the machine.
    testing::ScopedEnv path("PATH", dir.string());
    auto run = run_program_on_path("absent.exe", {});
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), "No such file or directory");
    fs::remove_all(dir);
}

TEST(ProgramLookupOnWindows, SplitsAtSemicolonsAndSkipsRelativeEntries) {
    // Of the four entries "C:\Tools", "relative", "" and "D:\Bin\", only the two absolute ones
    // give a candidate, in the order of the list. These folders need not exist, since the
    // candidates are compared as paths only.
    const auto found = path_candidates("C:\\Tools;relative;;D:\\Bin\\", "reg.exe");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], fs::path("C:\\Tools") / "reg.exe");
    EXPECT_EQ(found[1], fs::path("D:\\Bin\\") / "reg.exe");

    // From here real files are looked up. The program is an empty file, so its content plays no
    // part in the match, while a folder is passed over even though its name ends in .exe.
    const fs::path dir = testing::make_temp_dir("korvane-lookup");
    testing::write_text(dir / "USBPcapCMD.exe", "");
    fs::create_directory(dir / "folder.exe");
    testing::ScopedEnv path("PATH", "relative;" + dir.string());
    EXPECT_EQ(find_program_on_path("USBPcapCMD.exe"), dir / "USBPcapCMD.exe");
    EXPECT_EQ(find_program_on_path("folder.exe"), std::nullopt);
    fs::remove_all(dir);
}

TEST(KnownFoldersOnWindows, LocalAppDataIsAnAbsoluteFolder) {
    const auto folder = local_app_data_folder();
    ASSERT_TRUE(folder.has_value());
    // A Windows path is absolute only with both a root name and a root directory, so neither "C:x"
    // nor "\x" would pass.
    EXPECT_TRUE(folder->is_absolute());
}

TEST(HeldFileOnWindows, TheSweepKeepsHeldTemporariesAndRemovesStaleOnes) {
    const fs::path dir = testing::make_temp_dir("korvane-held");
    // The result has two layers: an error when the creation fails, and an empty optional when the
    // name is already taken. A caller can thus tell a collision from a failure.
    auto held = HeldFile::create_new(dir / ".save-AAAAAA.kvane");
    ASSERT_TRUE(held.ok()) << held.error();
    ASSERT_TRUE(held->has_value());
    EXPECT_TRUE((*held)->hold_as_temporary(dir / ".save-AAAAAA.kvane"));
    auto taken = HeldFile::create_new(dir / ".save-AAAAAA.kvane");
    ASSERT_TRUE(taken.ok()) << taken.error();
    EXPECT_FALSE(taken->has_value());  // a name that exists is never opened

    testing::write_text(dir / ".save-BBBBBB.kvane", "stale");
    testing::write_text(dir / ".save-BBBBBB.kvane-journal", "stale");
    testing::write_text(dir / ".save-CCCCCC.kvane-journal", "orphan");
    testing::write_text(dir / "kept.kvane", "not a temporary");
    const std::string_view companions[] = {"-journal"};
    // The three removed are BBBBBB, its journal, and the CCCCCC journal whose temporary is gone.
    // AAAAAA stays because `held` still holds it, and kept.kvane because it lacks the prefix.
    EXPECT_EQ(remove_stale_temporaries(dir, ".save-", ".kvane", companions), 3u);
    EXPECT_EQ(testing::folder_entries(dir),
              (std::vector<std::string>{".save-AAAAAA.kvane", "kept.kvane"}));

    // The held file can be renamed over a target and removed while held.
    testing::write_text(dir / "target.kvane", "old");
    ASSERT_TRUE(replace_file(dir / ".save-AAAAAA.kvane", dir / "target.kvane").ok());
    // Nothing was written through `held`, so the empty text shows that the new file took the place
    // of "old".
    EXPECT_EQ(testing::read_text(dir / "target.kvane"), "");
    // The handle is dropped before the folder is removed: a file deleted while open can keep its
    // name until the last handle closes, and the folder would then not be empty.
    held->reset();
    fs::remove_all(dir);
}

TEST(ReplaceFileOnWindows, ATargetHeldOpenElsewhereIsKept) {
    const fs::path dir = testing::make_temp_dir("korvane-replace");
    testing::write_text(dir / "new", "new");
    testing::write_text(dir / "target", "old");
    {
        // The stream's handle does not share delete access, which is what makes the replacement
        // fail. The inner block closes it again before the target is read and the folder removed.
        std::ifstream open_elsewhere(dir / "target");
        auto replaced = replace_file(dir / "new", dir / "target");
        ASSERT_FALSE(replaced.ok());
        EXPECT_FALSE(replaced.error().empty());
    }
    EXPECT_EQ(testing::read_text(dir / "target"), "old");
    fs::remove_all(dir);
}

TEST(ReadOnlyFileOnWindows, TellsFoldersAndDevicesFromFilesAndReadsAtAnOffset) {
    const fs::path dir = testing::make_temp_dir("korvane-read");
    testing::write_text(dir / "data.bin", "0123456789");
    auto file = ReadOnlyFile::open(dir / "data.bin");
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(file->non_regular_kind(), std::nullopt);
    EXPECT_EQ(file->size(), 10u);
    std::uint8_t four[4];
    // Offset 6 in a file of ten bytes leaves exactly the four that the buffer takes.
    auto at = file->read_at(6, four);
    ASSERT_TRUE(at.ok());
    EXPECT_EQ(std::string(four, four + *at), "6789");
    // The buffer is larger than the file, so the count returned, 10, marks where the valid bytes
    // end.
    std::uint8_t all[16];
    auto whole = file->read(all);  // the positioned read left the position at the start
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(std::string(all, all + *whole), "0123456789");

    // Opening a folder or a device succeeds, and the caller has to ask `non_regular_kind` before
    // treating it as a file. Only the missing name below is an open error.
    auto folder = ReadOnlyFile::open(dir);
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_EQ(folder->non_regular_kind(), std::optional<std::string_view>("a folder"));
    auto device = ReadOnlyFile::open("NUL");
    ASSERT_TRUE(device.ok()) << device.error();
    EXPECT_EQ(device->non_regular_kind(), std::optional<std::string_view>("a device"));
    EXPECT_FALSE(ReadOnlyFile::open(dir / "missing").ok());
    // The file may be removed while it is open for reading.
    EXPECT_TRUE(fs::remove(dir / "data.bin"));
    *file = std::move(*device);
    *folder = std::move(*file);
    // This overload throws on failure, so a handle that the two move assignments left open on the
    // folder could fail the test here.
    fs::remove_all(dir);
}

}  // namespace
}  // namespace korvane
