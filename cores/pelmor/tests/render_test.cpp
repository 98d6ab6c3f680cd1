// Whole reports rendered with the carried fonts, checked by their structure and,
// when poppler-utils and qpdf are installed, by those tools as oracles.
#include <gtest/gtest.h>

#include <fstream>

#include "fixtures.hpp"
#include "pelmor/report.hpp"
#include "testsupport/paths.hpp"

namespace pelmor {
namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Counts matches from left to right, moving on by one character after each, so overlapping matches
// count too.
std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// Brings together what the oracle test looks for: Latin and Chinese text in the title, a paragraph
// and a key-value list, then a table too long for one page. The last row, i = 79, holds "payload
// 553".
Report mixed_report() {
    Report report = new_report(
        "Korvane lab report \xe2\x80\x94 \xe5\xae\x9e\xe9\xaa\x8c\xe6\x8a\xa5\xe5\x91\x8a");
    add_report_heading(report, "Summary", 1);
    add_report_paragraph(report,
                         "Bulk transfers on endpoint 0x81 "
                         "\xe6\x95\xb0\xe6\x8d\xae\xe4\xbc\xa0\xe8\xbe\x93 completed.");
    add_report_key_values(report,
                          {{"Device", "STM32 \xe8\x99\x9a\xe6\x8b\x9f\xe4\xb8\xb2\xe5\x8f\xa3"},
                           {"Packets", "1234"}});
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 80; ++i) {
        rows.push_back({std::to_string(i), "IN", "Bulk", "payload " + std::to_string(i * 7)});
    }
    add_report_table(report, {"#", "Direction", "Type", "Summary"}, rows);
    return report;
}

class Rendered : public ::testing::Test {
  protected:
    // Call it once per test: dir holds a single directory, and that is the one TearDown removes.
    void write(const std::vector<std::uint8_t>& bytes) {
        dir = korvane::testing::make_temp_dir("pelmor-render");
        path = dir / "report.pdf";
        korvane::testing::write_file_bytes(path, bytes);
    }
    void TearDown() override {
        // dir stays empty in tests that never call write().
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // The output of a tool run on the file; skips the test when the tool is missing.
    std::optional<std::string> tool(const std::string& name, std::vector<std::string> args) {
        auto program = testing::find_program(name);
        // A missing program leaves out only the caller's own check; the rest of the test still
        // runs.
        if (!program) return std::nullopt;
        auto result = testing::run_program(*program, args);
        // Not fatal, so the output is still returned and the caller's checks can show what the
        // tool printed.
        EXPECT_EQ(result.status, 0) << name;
        return result.output;
    }
    std::filesystem::path dir, path;
};

TEST_F(Rendered, EmptyReportIsOnePageWithTheLatinFontOnly) {
    auto bytes = render_report_pdf(new_report(""));
    ASSERT_TRUE(bytes.ok()) << format_report_error(bytes.error());
    const std::string text = text_of(*bytes);
    EXPECT_EQ(text.rfind("%PDF-1.5\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 6), "%%EOF\n");
    // Object numbers are part of the expected text, so adding objects or changing their order
    // shows up here.
    EXPECT_NE(text.find("/Type /Pages /Kids [10 0 R] /Count 1"), std::string::npos)
        << text.substr(0, 400);
    EXPECT_NE(text.find("/Title () /Creator (pelmor) /Producer (pelmor report builder)"),
              std::string::npos);
    // The six letters before the plus sign are the subset tag. They are compared literally, so the
    // tag has to come out the same on every run.
    EXPECT_NE(text.find("/BaseFont /XRVGYJ+Inter"), std::string::npos);
    EXPECT_EQ(count(text, "/Type /FontDescriptor"), 1u);
    EXPECT_EQ(text.find("/CJK"), std::string::npos);
    EXPECT_EQ(text.find("\nxref"), std::string::npos);
}

TEST_F(Rendered, MixedLatinAndChineseReportPassesTheOracles) {
    auto bytes = render_report_pdf(mixed_report());
    ASSERT_TRUE(bytes.ok()) << format_report_error(bytes.error());
    const std::string text = text_of(*bytes);
    // The title has characters outside ASCII, so it is written as UTF-16BE hex starting with FEFF.
    EXPECT_NE(text.find("/Title <FEFF"), std::string::npos);
    EXPECT_EQ(count(text, "/Type /FontDescriptor"), 2u);
    EXPECT_NE(text.find("/Font <</Latin 7 0 R /CJK 13 0 R>>"), std::string::npos);
    // All pages share one resource dictionary. The space after "/Page" keeps the "/Pages" node out
    // of the count.
    EXPECT_EQ(count(text, "/Resources 14 0 R"), count(text, "/Type /Page "));
    EXPECT_GE(count(text, "/Type /Page "), 2u);
    write(*bytes);

    if (auto check = tool("qpdf", {"--check", path.string()})) {
        EXPECT_NE(check->find("No syntax or stream encoding errors"), std::string::npos) << *check;
    }
    if (auto fonts = tool("pdffonts", {path.string()})) {
        EXPECT_NE(fonts->find("+Inter"), std::string::npos) << *fonts;
        EXPECT_NE(fonts->find("+NotoSansCJKsc-Regular"), std::string::npos) << *fonts;
        EXPECT_EQ(count(*fonts, " yes yes yes "), 2u) << *fonts;  // embedded, subset, ToUnicode
    }
    if (auto plain = tool("pdftotext", {"-layout", path.string(), "-"})) {
        for (const char* expected :
             {"Korvane lab report \xe2\x80\x94 \xe5\xae\x9e\xe9\xaa\x8c\xe6\x8a\xa5\xe5\x91\x8a",
              "Summary", "\xe6\x95\xb0\xe6\x8d\xae\xe4\xbc\xa0\xe8\xbe\x93",
              "STM32 \xe8\x99\x9a\xe6\x8b\x9f\xe4\xb8\xb2\xe5\x8f\xa3", "payload 553",
              "Direction"}) {
            EXPECT_NE(plain->find(expected), std::string::npos) << expected;
        }
        // The header repeats on the second page.
        EXPECT_EQ(count(*plain, "Direction"), count(*plain, "\f"));
    }
    // Looked up here because the result to check is an image file, not the tool's output.
    if (testing::find_program("pdftoppm")) {
        tool("pdftoppm",
             {"-r", "30", "-gray", "-f", "1", "-l", "1", path.string(), (dir / "page").string()});
        // pdftoppm pads the page number to the width of the last one, so the name is page-1 only
        // while the report has fewer than ten pages.
        std::ifstream pgm(dir / "page-1.pgm", std::ios::binary);
        std::string magic;
        int width = 0, height = 0, max = 0;
        pgm >> magic >> width >> height >> max;
        // Exactly one whitespace byte separates the header from the pixels; left unread, it would
        // shift the whole raster by one.
        pgm.get();
        ASSERT_EQ(magic, "P5");
        std::vector<char> pixels(std::size_t(width) * std::size_t(height));
        pgm.read(pixels.data(), std::streamsize(pixels.size()));
        std::size_t dark = 0;
        // Without the cast, white (255) would be -1 where char is signed and would count as dark.
        for (const char p : pixels)
            dark += static_cast<unsigned char>(p) < 128;
        // Asks for more than one dark pixel in 200: a raster of 250 by 350 has 87500 pixels and
        // needs at least 438.
        EXPECT_GT(dark, pixels.size() / 200) << "page 1 is blank";
    }
}

TEST_F(Rendered, UncoveredCharacterFailsTheWholeRendering) {
    Report report = new_report("ok");
    add_report_paragraph(report, "emoji \xf0\x9f\x98\x80 and alef \xd7\x90");
    auto bytes = render_report_pdf(std::move(report));
    ASSERT_FALSE(bytes.ok());
    // One character without a glyph gives an error and no PDF. The message names alef, although
    // the emoji comes earlier in the text.
    EXPECT_EQ(format_report_error(bytes.error()), "report font does not contain U+05D0");
}

// Puts line feeds in the title, a header cell and a body cell. They have to be used up as line
// breaks, because a line feed looked up as a character could fail the rendering like the alef
// above.
TEST_F(Rendered, LineFeedsNeverReachTheFonts) {
    Report report = new_report("a\nb");
    add_report_table(report, {"x\ny"}, {{"1\n2\n3"}});
    auto bytes = render_report_pdf(std::move(report));
    ASSERT_TRUE(bytes.ok()) << format_report_error(bytes.error());
}

}  // namespace
}  // namespace pelmor
