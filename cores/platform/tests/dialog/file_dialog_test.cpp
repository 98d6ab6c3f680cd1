/*
 * Checks the plain values behind a file dialog: extensions are normalized, gathered into a
 * labelled filter, added to a request together with a title and folder, and finally turned into
 * the configuration a native dialog takes. No dialog is opened. Bad input comes back as an error
 * value that can be compared and printed.
 */
#include "platform/dialog/file_dialog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialog/native_dialog.hpp"

namespace korvane {
namespace {

using Ext = std::vector<std::string_view>;

// Builds the expected error; the text is the caller's own, not a trimmed or lower-cased form.
FileFilterError invalid(std::string text) {
    return {FileFilterError::InvalidExtension{std::move(text)}};
}

TEST(FileFilter, NormalizesExtensions) {
    struct Case {
        std::string_view text;
        std::string_view normalized;
    };
    // White space is trimmed first, then leading dots go and letters become lower case: "  .PCAPNG
    // " becomes ".PCAPNG" and then "pcapng".
    const Case cases[] = {
        {"  .PCAPNG  ", "pcapng"},       {"..Cap", "cap"}, {"md", "md"}, {"my_ext-2", "my_ext-2"},
        {"\u3000.Kvane\u00A0", "kvane"},  // Unicode white space is trimmed too
    };
    for (const Case& c : cases) {
        auto result = normalize_filter_extension(c.text);
        ASSERT_TRUE(result.ok()) << c.text;
        EXPECT_EQ(result.value(), c.normalized);
    }
}

TEST(FileFilter, RejectsExtensionsWithTheCallersTextUnchanged) {
    // Refused are an inner dot or blank, a wildcard, a letter outside ASCII, and text with nothing
    // left once blanks and dots are removed.
    const std::string_view rejected[] = {
        "tar.gz", ".", " . ", "   ", "", "pcap*", "p\xC3\xA4p" /* päp */, " tar gz ", "*.pcap",
    };
    for (std::string_view text : rejected) {
        auto result = normalize_filter_extension(text);
        ASSERT_FALSE(result.ok()) << text;
        EXPECT_EQ(result.error(), invalid(std::string(text)));
    }
}

TEST(FileFilter, BuildsSortedDeduplicatedFiltersOrTheFirstError) {
    // "PCAP" and ".pcap" become equal only once normalized, so duplicates have to be dropped after
    // that step; sorting then puts cap first.
    auto filter = new_file_filter("  USB Captures \t", Ext{"PCAP", ".pcap", "cap"});
    ASSERT_TRUE(filter.ok());
    EXPECT_EQ(filter.value(), (FileFilter{"USB Captures", {"cap", "pcap"}}));

    struct Case {
        std::string_view label;
        Ext extensions;
        FileFilterError error;
        std::string debug;
    };
    // The order of the checks shows here: a blank label wins over a bad extension, and of two bad
    // extensions the first is reported ("tar.gz", not "a b").
    const Case cases[] = {
        {"  ", Ext{"tar.gz"}, {FileFilterError::EmptyLabel{}}, "EmptyLabel"},
        {"", Ext{}, {FileFilterError::EmptyLabel{}}, "EmptyLabel"},
        {"Archives", Ext{"cap", "tar.gz", "a b"}, invalid("tar.gz"),
         "InvalidExtension(\"tar.gz\")"},
        {"Archives", Ext{" x y "}, invalid(" x y "), "InvalidExtension(\" x y \")"},
        {"Nothing", Ext{}, {FileFilterError::EmptyExtensions{}}, "EmptyExtensions"},
    };
    for (const Case& c : cases) {
        auto result = new_file_filter(c.label, c.extensions);
        ASSERT_FALSE(result.ok()) << c.debug;
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(debug_text(result.error()), c.debug);
    }
}

TEST(FileDialogRequest, TitleAndDirectoryBuildersSetAndClear) {
    FileDialogRequest request;
    EXPECT_EQ(request, FileDialogRequest{});

    request = with_title(std::move(request), "  Open USB Capture  ");
    EXPECT_EQ(request.title, "  Open USB Capture  ");  // kept with its blanks
    request = with_title(std::move(request), " \t\u3000");
    EXPECT_EQ(request.title, std::nullopt);  // a blank title clears the earlier one

    request = with_directory(std::move(request), "/captures");
    EXPECT_EQ(request.directory, std::filesystem::path("/captures"));
    // An empty path clears the folder, as a blank title clears the title.
    request = with_directory(std::move(request), "");
    EXPECT_EQ(request.directory, std::nullopt);
}

TEST(FileDialogRequest, FiltersAreOfferedInTheOrderAdded) {
    auto request = with_filter({}, "Wireshark", Ext{"pcapng", "pcap"});
    ASSERT_TRUE(request.ok());
    request = with_filter(std::move(request).value(), "Korvane", Ext{"kvane"});
    ASSERT_TRUE(request.ok());
    auto config = configure_native_dialog(DialogParent{77, 5}, with_title(request.value(), "T"));
    // Extensions are sorted within a filter, but the filters keep the order of adding: Wireshark
    // stays ahead of Korvane.
    EXPECT_EQ(config, (NativeDialogConfig{DialogParent{77, 5},
                                          "T",
                                          std::nullopt,
                                          std::nullopt,
                                          {FileFilter{"Wireshark", {"pcap", "pcapng"}},
                                           FileFilter{"Korvane", {"kvane"}}}}));

    // One bad extension fails the whole call, so no request with a partial filter comes out.
    auto broken = with_filter(request.value(), "Broken", Ext{"tar.gz"});
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error(), invalid("tar.gz"));
}

}  // namespace
}  // namespace korvane
