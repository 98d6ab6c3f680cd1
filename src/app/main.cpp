// Process entry of Korvane.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("korvane 0.1.12\n", stdout);
        return 0;
    }
    std::fputs("Error: \"Korvane could not start: the window is not available in this build\"\n",
               stderr);
    return 1;
}
