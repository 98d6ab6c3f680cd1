/*
 * Fills a temporary folder with copies of one prebuilt program under chosen tool names, and
 * changes environment variables for the life of an object. The canned output, the exit and the log
 * of calls are plain files beside the copies, named after the tool plus a suffix. Destroying the
 * folder's object deletes them all, so calls must be read before that.
 */
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "environment.hpp"
#include "testsupport/fake_tool.hpp"
#include "testsupport/paths.hpp"

namespace korvane::testing {
namespace {

std::filesystem::path file_of(const std::filesystem::path& dir, std::string_view name,
                              const char* suffix) {
    return dir / (std::string(name) + suffix);
}

}  // namespace

FakeToolBin::FakeToolBin() : dir_(make_temp_dir("korvane-fake-bin")) {}

FakeToolBin::~FakeToolBin() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::filesystem::path FakeToolBin::install(std::string_view name) {
    const auto target = dir_ / name;
    std::filesystem::copy_file(KORVANE_FAKE_TOOL_PROGRAM, target,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(target, std::filesystem::perms::owner_all);
    return target;
}

void FakeToolBin::answer(std::string_view name, std::string_view standard_output,
                         std::string_view standard_error, int exit_code) {
    write_text(file_of(dir_, name, ".stdout"), standard_output);
    write_text(file_of(dir_, name, ".stderr"), standard_error);
    write_text(file_of(dir_, name, ".exit"), std::to_string(exit_code));
}

void FakeToolBin::answer_signal(std::string_view name, int signal_number) {
    write_text(file_of(dir_, name, ".exit"), "signal " + std::to_string(signal_number));
}

// The log is a run of NUL-terminated pieces: for each call a decimal argument count, then that
// many arguments. The pieces "2", "-r", "a", "0" give {"-r", "a"} and then an empty list. A
// missing log reads as empty text and gives no calls; a last piece without its NUL is dropped.
std::vector<std::vector<std::string>> FakeToolBin::calls(std::string_view name) const {
    const std::string text = read_text(file_of(dir_, name, ".calls"));
    std::vector<std::vector<std::string>> out;
    std::size_t pos = 0;
    auto next = [&](std::string& piece) {
        const std::size_t end = text.find('\0', pos);
        if (end == std::string::npos) return false;
        piece.assign(text, pos, end - pos);
        pos = end + 1;
        return true;
    };
    std::string piece;
    while (next(piece)) {
        const long count = std::strtol(piece.c_str(), nullptr, 10);
        std::vector<std::string> args;
        for (long i = 0; i < count && next(piece); ++i)
            args.push_back(piece);
        out.push_back(std::move(args));
    }
    return out;
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // The old value is copied before the change, which may invalidate getenv's pointer; a variable
    // that was unset leaves previous_ empty and is removed again at the end.
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    set_process_env(name_, value);
}

ScopedEnv::~ScopedEnv() {
    set_process_env(name_, previous_);
}

}  // namespace korvane::testing
