// quillex: the desktop app.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--pdf-render-worker") == 0) {
        std::fputs("Quillex PDF worker: not available in this build\n", stderr);
        return 1;
    }
    std::fputs("Quillex: the desktop shell is not available in this build\n", stderr);
    return 1;
}
