// A save killed at any moment (SIGKILL of the process doing it) leaves the
// old target byte for byte and nothing in its folder but the target and, at
// most, the save's own temporary file: no journal, write-ahead log or other
// companion.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "save_flow.hpp"
#include "store_fixture.hpp"

namespace korvane {
namespace {

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Enough transfers for a save to take a while, each with a payload.
CaptureSession sizeable_session(std::size_t transfers) {
    CaptureSession session = testing::empty_session("sizeable");
    session.transfers.reserve(transfers, transfers * 24);
    for (std::size_t n = 0; n < transfers; ++n) {
        const std::string suffix = std::to_string(n);
        session.transfers.push_back(
            testing::plain_transfer("packet-" + suffix, "payload-" + suffix),
            Bytes(24, static_cast<std::uint8_t>(n)), true);
    }
    return session;
}

bool is_save_temporary(const std::string& name) {
    return name.size() == 26 && name.starts_with(".korvane-save-") && name.ends_with(".kvane");
}

class KilledSave : public testing::StoreTest {};

TEST_F(KilledSave, LeavesTheOldFileAndAtMostTheTemporaryFile) {
    const auto target = file("target.kvane");
    ASSERT_TRUE(save_session(target.native(), testing::empty_session("old")));
    std::string old_bytes = file_bytes(target);
    const CaptureSession session = sizeable_session(20'000);

    // How long a whole save takes here, to spread the kills over it.
    const auto scratch = file("scratch.kvane");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(save_session(scratch.native(), session));
    const auto whole = std::chrono::steady_clock::now() - start;
    std::filesystem::remove(scratch);

    std::mt19937 random(20260101);
    std::uniform_real_distribution<double> moment(0.0, 1.1);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(
            whole * (round == 0 ? 0.0 : moment(random)));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const bool saved = static_cast<bool>(save_session(target.native(), session));
            ::_exit(saved ? 0 : 1);
        }
        std::this_thread::sleep_for(delay);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        const std::vector<std::string> names = listing();
        std::vector<std::string> others;
        for (const std::string& name : names) {
            if (name != "target.kvane" && !is_save_temporary(name)) others.push_back(name);
        }
        EXPECT_EQ(others, std::vector<std::string>{});
        EXPECT_LE(names.size(), 2u);
        // The target is the old file, or (the save renamed its file before the kill, or
        // finished) the new one whole; never anything between.
        const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (finished || file_bytes(target) != old_bytes) {
            auto loaded = open_session_file(target.native());
            ASSERT_TRUE(loaded) << testing::error_text(loaded);
            EXPECT_EQ(loaded->transfers.size(), session.transfers.size());
            ASSERT_TRUE(save_session(target.native(), testing::empty_session("old")));
            old_bytes = file_bytes(target);
        }
        for (const std::string& name : listing()) {
            if (is_save_temporary(name)) std::filesystem::remove(file(name));
        }
    }
}

// A save stopped for good inside its transfers (killed) or held there (still
// running) in a child process, through the save's step seam: no timing.
class StaleSave : public testing::StoreTest {
  protected:
    void TearDown() override {
        if (held_ > 0) {
            ::kill(held_, SIGKILL);
            ::waitpid(held_, nullptr, 0);
        }
        StoreTest::TearDown();
    }
    // Forks a save of `target` that dies (or, with `hold`, waits) once its
    // temporary file has rows in it; returns when it got there.
    pid_t start_save(const std::filesystem::path& target, bool hold) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            storage::SaveSeam seam;
            seam.before = [&](storage::SaveStep step,
                              const std::filesystem::path&) -> storage::Status {
                if (step == storage::SaveStep::Finish) {
                    (void)::write(ready[1], "x", 1);
                    if (hold) ::pause();
                    ::raise(SIGKILL);
                }
                return Unit{};
            };
            (void)storage::save_session_file(target.native(), sizeable_session(600), seam);
            ::_exit(1);
        }
        char byte = 0;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        return child;
    }
    std::vector<std::string> temporaries() const {
        std::vector<std::string> out;
        for (const std::string& name : listing()) {
            if (name.starts_with(".korvane-save-")) out.push_back(name);
        }
        return out;
    }

    pid_t held_ = -1;
};

TEST_F(StaleSave, ALaterSaveRemovesWhatKilledSavesLeftButNotARunningOnesFile) {
    const auto target = file("target.kvane");
    held_ = start_save(file("other.kvane"), true);  // still running
    const auto running = temporaries();
    ASSERT_EQ(running.size(), 1u);

    const pid_t child = start_save(target, false);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Left by a save of an older program, with a journal beside it, and a journal alone.
    testing::write_text(file(".korvane-save-Old123.kvane"), "old");
    testing::write_text(file(".korvane-save-Old123.kvane-journal"), "old");
    testing::write_text(file(".korvane-save-Gone99.kvane-journal"), "old");
    ASSERT_EQ(temporaries().size(), 5u);

    ASSERT_TRUE(save_session(target.native(), testing::empty_session("later")));
    EXPECT_EQ(temporaries(), running);  // the running save's own stays
    EXPECT_TRUE(open_session_file(target.native()));

    ::kill(held_, SIGKILL);
    ::waitpid(held_, nullptr, 0);
    held_ = -1;
    ASSERT_TRUE(save_session(target.native(), testing::empty_session("last")));
    EXPECT_EQ(listing(), std::vector<std::string>{"target.kvane"});
}

}  // namespace
}  // namespace korvane
