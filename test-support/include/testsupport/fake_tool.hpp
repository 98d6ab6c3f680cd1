// Fake Windows tools for tests: a folder holding copies of the fake_tool program
// under the tools' names (USBPcapCMD.exe, reg.exe, powershell.exe,
// shutdown.exe), meant to be the test's whole PATH, so no test can reach a real
// program of those names. Each copy records the arguments of every run and
// answers with the output and exit code the test gave it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::testing {

class FakeToolBin {
  public:
    FakeToolBin();  // a fresh empty folder
    ~FakeToolBin();
    FakeToolBin(const FakeToolBin&) = delete;
    FakeToolBin& operator=(const FakeToolBin&) = delete;

    const std::filesystem::path& dir() const { return dir_; }

    // Copies the fake program into the folder as `name` (executable); its path.
    std::filesystem::path install(std::string_view name);
    // What the tool `name` answers from now on.
    void answer(std::string_view name, std::string_view standard_output,
                std::string_view standard_error = {}, int exit_code = 0);
    // The tool ends by this signal after writing its output.
    void answer_signal(std::string_view name, int signal_number);
    // The arguments (without argv[0]) of every run of `name`, in order.
    std::vector<std::vector<std::string>> calls(std::string_view name) const;

  private:
    std::filesystem::path dir_;
};

// Sets (or, with no value, unsets) an environment variable for the life of the
// object, then puts the previous state back.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace korvane::testing
