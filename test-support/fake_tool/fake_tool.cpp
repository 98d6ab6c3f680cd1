// A stand-in for the Windows tools the program starts (USBPcapCMD.exe, reg.exe,
// powershell.exe, shutdown.exe). Tests copy it into a folder of their own under
// each tool's name and make that folder their whole PATH. Each run appends its
// arguments to "<name>.calls" beside itself, then answers from files beside it:
// "<name>.stderr" (written first), "<name>.stdout", and "<name>.exit" (a decimal
// exit code, or "signal N" to end by that signal; 0 when missing).
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

std::string read_all(const std::filesystem::path& path, bool* found) {
    std::ifstream in(path, std::ios::binary);
    *found = static_cast<bool>(in);
    if (!in) return {};
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // The answers' bytes as they stand: no line-ending translation of the C runtime.
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
#endif
    std::error_code ec;
    // Linux names the running program in /proc; elsewhere the starter's full path is argv[0].
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec && argc > 0) self = std::filesystem::absolute(argv[0], ec);
    if (ec) return 125;
    const std::filesystem::path dir = self.parent_path();
    const std::string name = self.filename().string();
    auto beside = [&](const char* suffix) { return dir / (name + suffix); };

    // One record per run: the argument count, then each argument, each ended by NUL.
    {
        std::ofstream calls(beside(".calls"), std::ios::binary | std::ios::app);
        calls << (argc - 1) << '\0';
        for (int i = 1; i < argc; ++i)
            calls << argv[i] << '\0';
    }

    bool found = false;
    const std::string err = read_all(beside(".stderr"), &found);
    write_all(2, err);
    const std::string out = read_all(beside(".stdout"), &found);
    write_all(1, out);

    const std::string exit_text = read_all(beside(".exit"), &found);
    if (!found) return 0;
    if (exit_text.rfind("signal ", 0) == 0) {
        std::signal(std::atoi(exit_text.c_str() + 7), SIG_DFL);
        std::raise(std::atoi(exit_text.c_str() + 7));
        return 124;
    }
    return std::atoi(exit_text.c_str());
}
