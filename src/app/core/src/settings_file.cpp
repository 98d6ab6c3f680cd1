#include "app/core/settings_file.hpp"

#include <cerrno>
#include <span>

#include "base/utf8.hpp"
#include "domain/settings_json.hpp"
#include "export/atomic_write.hpp"
#include "json/json.hpp"
#include "platform/known_folders.hpp"
#include "platform/path_text.hpp"
#include "platform/read_only_file.hpp"
#include "platform/staged_file.hpp"
#include "usb/helpers.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

SettingsError read_error(std::string detail) {
    return {SettingsError::Kind::Read, std::move(detail)};
}
SettingsError save_error(std::string detail) {
    return {SettingsError::Kind::Save, std::move(detail)};
}

bool is_missing(const fs::path& path) {
    auto found = look_up_target(path_text(path), true);
    return found && found->kind == TargetLookup::Kind::Missing;
}

// The whole file; none when it does not exist. The read runs on the UI thread
// before the first frame, so it never waits: the open does not wait for a
// FIFO's writer, anything but a regular file is refused, and so is a file
// larger than any settings file (a file that keeps growing stops there too).
Result<std::optional<std::string>, SettingsError> read_whole_file(const fs::path& path) {
    if (is_missing(path)) return std::optional<std::string>{};
    auto file = ReadOnlyFile::open(path);
    if (!file) {
        if (is_missing(path)) return std::optional<std::string>{};  // gone meanwhile
        return make_error(read_error(std::move(file).error()));
    }
    if (const auto kind = file->non_regular_kind()) {
        if (*kind == "a folder") return make_error(read_error(system_error_text(EISDIR)));
        return make_error(read_error("the path is " + std::string(*kind) + ", not a regular file"));
    }
    const auto too_large = [] {
        return make_error(read_error("the file is larger than " +
                                     std::to_string(kMaxSettingsFileBytes) + " bytes"));
    };
    if (file->size() > kMaxSettingsFileBytes) return too_large();
    std::string text;
    std::uint8_t buf[65536];
    while (true) {
        auto got = file->read(buf);
        if (!got) return make_error(read_error(std::move(got).error()));
        if (*got == 0) break;
        if (text.size() + *got > kMaxSettingsFileBytes) return too_large();
        text.append(reinterpret_cast<const char*>(buf), *got);
    }
    return std::optional<std::string>(std::move(text));
}

// Where a save of `path` writes: the file its links lead to (a relative link
// from the link's own folder), so that a settings file kept as a link stays
// one; `path` itself when it is no link.
Result<fs::path, SettingsError> follow_links(fs::path path) {
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec)) || ec) return path;
        const fs::path target = fs::read_symlink(path, ec);
        if (ec) return make_error(save_error(ec.message()));
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return make_error(save_error(system_error_text(ELOOP)));
}

}  // namespace

std::string SettingsError::text() const {
    switch (kind) {
        case Kind::Read:
            return "Could not read settings: " + detail;
        case Kind::Malformed:
            return "Settings file is malformed: " + detail;
        case Kind::Save:
            break;
    }
    return "Could not save settings: " + detail;
}

SettingsPaths resolve_settings_path() {
    const fs::path base = local_app_data_folder().value_or(fs::path("."));
    SettingsPaths paths;
    paths.folder = base / "ostrel-software" / "korvane";
    paths.file = paths.folder / "settings.json";
    return paths;
}

Result<std::optional<AppSettings>, SettingsError> load_settings_file(const fs::path& path) {
    auto text = read_whole_file(path);
    if (!text) return make_error(std::move(text).error());
    if (!text->has_value()) return std::optional<AppSettings>{};
    if (!utf8::is_valid(**text)) return make_error(read_error("the file is not valid UTF-8"));
    auto settings = read_app_settings_json(**text);
    if (!settings) {
        return make_error(SettingsError{SettingsError::Kind::Malformed,
                                        json::format_json_error(settings.error())});
    }
    return std::optional<AppSettings>(normalize_settings(std::move(settings).value()));
}

Status<SettingsError> save_settings_file(const fs::path& path, const AppSettings& settings) {
    const fs::path folder = path.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return make_error(save_error(ec.message()));
    }
    json::Writer writer(json::Style::Indented);
    write_settings_json(writer, normalize_settings(settings));
    const std::string& text = writer.text();

    auto target = follow_links(path);
    if (!target) return make_error(std::move(target).error());
    // A FIFO or a device at the file's place (or where its link leads) is left
    // as it is: the rename would put a file in its place. Folders are the
    // atomic writer's "is a directory".
    if (auto found = look_up_target(path_text(*target), true);
        found && found->kind == TargetLookup::Kind::Other) {
        return make_error(save_error(path_text(*target) + " is " + std::string(found->other_kind) +
                                     ", not a regular file, and was left as it is"));
    }
    auto staged = stage_atomic_write(path_text(*target), true);
    if (!staged) return make_error(save_error(staged.error().message));
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    if (auto written = write_staged_bytes(*staged, bytes); !written) {
        return make_error(save_error(written.error().message));  // the staged file goes with it
    }
    if (auto committed = commit_atomic_write(std::move(staged).value()); !committed) {
        return make_error(save_error(committed.error().message));
    }
    return Unit{};
}

Result<std::optional<fs::path>, SettingsError> keep_settings_copy(const fs::path& path) {
    auto real = follow_links(path);
    if (!real) return make_error(std::move(real).error());
    auto found = look_up_target(path_text(*real), true);
    if (!found) return make_error(save_error(file_error_text(found.error())));
    if (found->kind != TargetLookup::Kind::RegularFile) {
        return std::optional<fs::path>{};  // nothing a copy could hold
    }

    fs::path base = *real;
    base += ".bak";
    for (int n = 0; n < 1000; ++n) {
        fs::path name = base;
        if (n > 0) name += "." + std::to_string(n);
        // A second name for the same bytes: the save's rename leaves it alone.
        std::error_code ec;
        fs::create_hard_link(*real, name, ec);
        if (!ec) return std::optional<fs::path>(name);
        if (ec == std::errc::file_exists) continue;
        // A file system without hard links: a copy, never over an existing file.
        ec.clear();
        if (fs::copy_file(*real, name, fs::copy_options::none, ec)) {
            return std::optional<fs::path>(name);
        }
        if (ec == std::errc::file_exists) continue;
        return make_error(save_error(ec.message()));
    }
    return make_error(save_error(system_error_text(EEXIST)));
}

}  // namespace korvane
