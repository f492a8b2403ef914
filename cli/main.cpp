// quillex-cli: the command-line tool.
#include <cstdio>

int main() {
    std::fputs("quillex-cli: not available in this build\n", stderr);
    return 1;
}
