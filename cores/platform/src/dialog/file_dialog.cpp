/*
 * Turns loose text into the checked values a file dialog request is made of. A filter passes
 * through new_file_filter, which trims the label and sends each extension through
 * normalize_filter_extension, so bad input comes back as a FileFilterError before a dialog is
 * started. The with_ functions take a request by value, change one part and return it, so calls
 * can be chained.
 */
#include "platform/dialog/file_dialog.hpp"

#include <algorithm>

#include "base/unicode.hpp"

namespace korvane {
namespace {

// A dot is refused, so "tar.gz" is no valid extension; so are the space and ';' that the dialog
// facilities put between patterns. Capitals fail too, so the caller lowers each character first.
bool allowed_extension_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

Err<FileFilterError> invalid_extension(std::string_view text) {
    return make_error(FileFilterError{FileFilterError::InvalidExtension{std::string(text)}});
}

}  // namespace

std::string debug_text(const FileFilterError& error) {
    struct Visitor {
        std::string operator()(const FileFilterError::EmptyLabel&) const { return "EmptyLabel"; }
        std::string operator()(const FileFilterError::EmptyExtensions&) const {
            return "EmptyExtensions";
        }
        std::string operator()(const FileFilterError::InvalidExtension& e) const {
            return "InvalidExtension(\"" + e.text + "\")";
        }
    };
    return std::visit(Visitor{}, error.kind);
}

// Trims, drops every leading dot, then lowers ASCII capitals: " .PNG " gives "png". Text with
// nothing left, such as "..", is an error, and errors carry the text as it was passed in.
Result<std::string, FileFilterError> normalize_filter_extension(std::string_view text) {
    std::string_view word = unicode::trim_white_space(text);
    while (!word.empty() && word.front() == '.')
        word.remove_prefix(1);
    if (word.empty()) return invalid_extension(text);
    std::string lowered(word);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!allowed_extension_char(c)) return invalid_extension(text);
    }
    return lowered;
}

Result<FileFilter, FileFilterError> new_file_filter(std::string_view label,
                                                    std::span<const std::string_view> extensions) {
    const std::string_view trimmed = unicode::trim_white_space(label);
    if (trimmed.empty()) return make_error(FileFilterError{FileFilterError::EmptyLabel{}});
    FileFilter filter{std::string(trimmed), {}};
    filter.extensions.reserve(extensions.size());
    for (std::string_view extension : extensions) {
        auto normalized = normalize_filter_extension(extension);
        if (!normalized) return make_error(std::move(normalized).error());
        filter.extensions.push_back(std::move(normalized).value());
    }
    // std::unique removes only neighbouring duplicates, so the sort must come first: "png",
    // ".PNG", "jpg" ends as "jpg", "png".
    std::sort(filter.extensions.begin(), filter.extensions.end());
    filter.extensions.erase(std::unique(filter.extensions.begin(), filter.extensions.end()),
                            filter.extensions.end());
    // A finished filter has at least one extension; the Windows save dialog takes the first one
    // without checking.
    if (filter.extensions.empty()) {
        return make_error(FileFilterError{FileFilterError::EmptyExtensions{}});
    }
    return filter;
}

FileDialogRequest with_title(FileDialogRequest request, std::string_view title) {
    // A blank title clears an earlier one; any other is kept untrimmed.
    if (unicode::trim_white_space(title).empty()) {
        request.title.reset();
    } else {
        request.title = std::string(title);
    }
    return request;
}

FileDialogRequest with_directory(FileDialogRequest request, const std::filesystem::path& folder) {
    if (folder.empty()) {
        request.directory.reset();
    } else {
        request.directory = folder;
    }
    return request;
}

FileDialogRequest push_filter(FileDialogRequest request, FileFilter filter) {
    request.filters.push_back(std::move(filter));
    return request;
}

Result<FileDialogRequest, FileFilterError> with_filter(
    FileDialogRequest request, std::string_view label,
    std::span<const std::string_view> extensions) {
    auto filter = new_file_filter(label, extensions);
    if (!filter) return make_error(std::move(filter).error());
    return push_filter(std::move(request), std::move(filter).value());
}

const FileDialogRequest& FileDialogSpec::request() const {
    // The spelled-out return type keeps the lambda from returning a copy. The reference points
    // into this spec and must not outlive it.
    return std::visit([](const auto& m) -> const FileDialogRequest& { return m.request; }, mode);
}

}  // namespace korvane
