#include "app/core/settings_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>

#include "base/utf8.hpp"
#include "domain/settings_json.hpp"
#include "export/atomic_write.hpp"
#include "json/json.hpp"
#include "platform/known_folders.hpp"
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

std::string_view non_regular_kind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

// Closes the descriptor when the read is done, whatever the outcome.
struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

// The whole file; none when it does not exist. The read runs on the UI thread
// before the first frame, so it never waits: the open does not wait for a
// FIFO's writer, anything but a regular file is refused, and so is a file
// larger than any settings file (a file that keeps growing stops there too).
Result<std::optional<std::string>, SettingsError> read_whole_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>{};
        return make_error(read_error(system_error_text(errno)));
    }
    const FileCloser closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return make_error(read_error(system_error_text(errno)));
    if (S_ISDIR(st.st_mode)) return make_error(read_error(system_error_text(EISDIR)));
    if (!S_ISREG(st.st_mode)) {
        return make_error(read_error("the path is " + std::string(non_regular_kind(st.st_mode)) +
                                     ", not a regular file"));
    }
    const auto too_large = [] {
        return make_error(read_error("the file is larger than " +
                                     std::to_string(kMaxSettingsFileBytes) + " bytes"));
    };
    if (static_cast<std::uint64_t>(st.st_size) > kMaxSettingsFileBytes) return too_large();
    std::string text;
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            if (text.size() + static_cast<std::size_t>(n) > kMaxSettingsFileBytes) {
                return too_large();
            }
            text.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return make_error(read_error(system_error_text(errno)));
        }
    }
    return std::optional<std::string>(std::move(text));
}

// Where a save of `path` writes: the file its links lead to (a relative link
// from the link's own folder), so that a settings file kept as a link stays
// one; `path` itself when it is no link.
Result<fs::path, SettingsError> follow_links(fs::path path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::error_code ec;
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
    if (struct stat st{};
        ::stat(target->c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        return make_error(save_error(target->string() + " is " +
                                     std::string(non_regular_kind(st.st_mode)) +
                                     ", not a regular file, and was left as it is"));
    }
    auto staged = stage_atomic_write(target->native(), true);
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
    struct stat st {};
    if (::stat(real->c_str(), &st) != 0) {
        if (errno == ENOENT) return std::optional<fs::path>{};
        return make_error(save_error(system_error_text(errno)));
    }
    if (!S_ISREG(st.st_mode)) return std::optional<fs::path>{};  // nothing a copy could hold

    const fs::path base = real->native() + ".bak";
    for (int n = 0; n < 1000; ++n) {
        const fs::path name = n == 0 ? base : fs::path(base.native() + "." + std::to_string(n));
        // A second name for the same bytes: the save's rename leaves it alone.
        if (::link(real->c_str(), name.c_str()) == 0) return std::optional<fs::path>(name);
        if (errno == EEXIST) continue;
        // A file system without hard links: a copy, never over an existing file.
        std::error_code ec;
        if (fs::copy_file(*real, name, fs::copy_options::none, ec)) {
            return std::optional<fs::path>(name);
        }
        if (ec == std::errc::file_exists) continue;
        return make_error(save_error(ec.message()));
    }
    return make_error(save_error(system_error_text(EEXIST)));
}

}  // namespace korvane
