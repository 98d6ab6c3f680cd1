// Saving on Windows: a target that another program holds open is kept as it was with a clear
// error, and file names outside the ANSI code page are saved and opened by their wide names.
#include <fstream>

#include "domain/examples.hpp"
#include "store_fixture.hpp"

namespace korvane {
namespace {

using testing::error_text;

class SaveOnWindows : public testing::StoreTest {
  protected:
    CaptureSession session_ = build_lab_session(LabCapture::Stm32EnumStall);
};

TEST_F(SaveOnWindows, TargetHeldOpenElsewhereIsKeptWithAClearError) {
    const auto target = file("held.kvane");
    testing::write_text(target, "the old content");
    {
        // The C runtime opens a file without sharing its deletion, as most programs do.
        std::ifstream held(target, std::ios::binary);
        ASSERT_TRUE(held);
        const std::string text = error_text(save_session(target.string(), session_));
        EXPECT_EQ(text,
                  "failed to persist temporary file path: the file is open in another program");
    }
    EXPECT_EQ(testing::read_text(target), "the old content");
    EXPECT_EQ(listing(), std::vector<std::string>{"held.kvane"});  // no temporary left
}

TEST_F(SaveOnWindows, WideFileNamesSaveAndOpen) {
    const std::string name =
        "Pr\xC3\xBC"
        "fung-\xE6\xB5\x8B\xE8\xAF\x95.kvane";
    const std::filesystem::path target =
        dir_ / std::filesystem::path(
                   std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
    const std::u8string dir_text = dir_.u8string();
    const std::string utf8_path =
        std::string(reinterpret_cast<const char*>(dir_text.data()), dir_text.size()) + "\\" + name;
    ASSERT_TRUE(save_session(utf8_path, session_)) << error_text(save_session(utf8_path, session_));
    EXPECT_TRUE(std::filesystem::exists(target));
    auto opened = open_session_file(utf8_path);
    ASSERT_TRUE(opened) << error_text(opened);
    EXPECT_EQ(opened->transfers.size(), session_.transfers.size());
}

}  // namespace
}  // namespace korvane
