// A stand-in for zenity and yad in the dialog tests. Copied into a private
// folder under the tool's name, it records its arguments in argv.txt beside
// itself (each followed by a NUL byte), its pid in pid.txt, and answers as
// answer.txt beside it says: the first line is "exit <status>", "signal" (it
// kills itself) or "wait" (it waits until it is killed); the rest of the file
// is written to standard output as it stands.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 90;
    std::string folder(self, static_cast<std::size_t>(n));
    folder.erase(folder.rfind('/'));

    {
        std::ofstream args(folder + "/argv.txt", std::ios::binary | std::ios::trunc);
        for (int i = 0; i < argc; ++i)
            args << argv[i] << '\0';
    }
    {
        std::ofstream pid(folder + "/pid.txt", std::ios::trunc);
        pid << ::getpid() << '\n';
    }
    std::ifstream answer_file(folder + "/answer.txt", std::ios::binary);
    if (!answer_file) return 91;
    std::string command;
    std::getline(answer_file, command);
    const std::string output((std::istreambuf_iterator<char>(answer_file)),
                             std::istreambuf_iterator<char>());
    std::fwrite(output.data(), 1, output.size(), stdout);
    std::fflush(stdout);

    if (command == "signal") ::raise(SIGKILL);
    if (command == "wait") {
        while (true)
            ::pause();
    }
    if (command.rfind("exit ", 0) == 0) return std::atoi(command.c_str() + 5);
    return 92;
}
