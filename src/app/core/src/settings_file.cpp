#include "app/core/settings_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <span>

#include "app/core/app.hpp"
#include "app/core/notices.hpp"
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

// The whole file; none when it does not exist.
Result<std::optional<std::string>, SettingsError> read_whole_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>{};
        return make_error(read_error(system_error_text(errno)));
    }
    std::string text;
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            const int code = errno;
            ::close(fd);
            return make_error(read_error(system_error_text(code)));
        }
    }
    ::close(fd);
    return std::optional<std::string>(std::move(text));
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

    auto staged = stage_atomic_write(path.native(), true);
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

void persist_settings(AnalyzerApp& app) {
    auto saved = save_settings_file(app.settings_paths.file, app.session_workspace.settings);
    if (!saved) {
        app.session_workspace.last_notice =
            warning_notice_owned("Could not save settings", saved.error().text());
    }
}

}  // namespace korvane
