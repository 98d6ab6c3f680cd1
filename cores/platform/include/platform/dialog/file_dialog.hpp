// File dialogs described as plain values: file-type filters checked when they
// are built, the request that collects title, starting folder and filters, the
// description that says open or save, and the parent window every dialog belongs to.
//
// Invariants: (1) a FileFilter's label is trimmed and never blank; (2) its
// extensions are lower-case ASCII words of letters, digits, "_" and "-"
// without dots, sorted by bytes, without duplicates, never empty; (3) a
// request keeps its filters in the order added. Pure values; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace korvane {

// ---- filters ------------------------------------------------------------------

struct FileFilter {
    std::string label;
    std::vector<std::string> extensions;
    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

struct FileFilterError {
    struct EmptyLabel {
        friend bool operator==(EmptyLabel, EmptyLabel) = default;
    };
    struct EmptyExtensions {
        friend bool operator==(EmptyExtensions, EmptyExtensions) = default;
    };
    struct InvalidExtension {
        std::string text;  // the caller's text, unchanged
        friend bool operator==(const InvalidExtension&, const InvalidExtension&) = default;
    };
    std::variant<EmptyLabel, EmptyExtensions, InvalidExtension> kind;
    friend bool operator==(const FileFilterError&, const FileFilterError&) = default;
};

// "EmptyLabel", "EmptyExtensions" or InvalidExtension("<text>").
std::string debug_text(const FileFilterError& error);

// Trims Unicode white space, drops every leading ".", lower-cases A to Z; any
// other character than an ASCII letter, digit, "_" or "-", or nothing left, is
// InvalidExtension with the caller's text.
Result<std::string, FileFilterError> normalize_filter_extension(std::string_view text);

// A blank label is EmptyLabel whatever the extensions; the first extension
// that fails is the error; no extension at all is EmptyExtensions.
Result<FileFilter, FileFilterError> new_file_filter(std::string_view label,
                                                    std::span<const std::string_view> extensions);

// ---- requests -------------------------------------------------------------------

struct FileDialogRequest {
    std::vector<FileFilter> filters;  // offered in this order
    std::optional<std::string> title;
    std::optional<std::filesystem::path> directory;
    friend bool operator==(const FileDialogRequest&, const FileDialogRequest&) = default;
};

// A blank title clears the title; any other is kept as given, blanks included.
FileDialogRequest with_title(FileDialogRequest request, std::string_view title);
// An empty path clears the directory.
FileDialogRequest with_directory(FileDialogRequest request, const std::filesystem::path& folder);
FileDialogRequest push_filter(FileDialogRequest request, FileFilter filter);
// new_file_filter, then push_filter; on an error the request is dropped.
Result<FileDialogRequest, FileFilterError> with_filter(
    FileDialogRequest request, std::string_view label,
    std::span<const std::string_view> extensions);

// ---- specs and the parent ---------------------------------------------------------

struct FileDialogSpec {
    // Choose one existing file.
    struct Open {
        FileDialogRequest request;
        friend bool operator==(const Open&, const Open&) = default;
    };
    // Choose a file to write; `file_name` is proposed in the name field.
    struct Save {
        FileDialogRequest request;
        std::string file_name;
        friend bool operator==(const Save&, const Save&) = default;
    };
    std::variant<Open, Save> mode;

    bool is_save() const { return std::holds_alternative<Save>(mode); }
    const FileDialogRequest& request() const;
    friend bool operator==(const FileDialogSpec&, const FileDialogSpec&) = default;
};

// The main window's native handles, each optional: on X11 the window id and the
// Display pointer as a number. Every dialog starts from a copy, so every dialog
// is owned by the main window.
struct DialogParent {
    std::optional<std::uint64_t> window;
    std::optional<std::uintptr_t> display;
    friend bool operator==(const DialogParent&, const DialogParent&) = default;
};

}  // namespace korvane
