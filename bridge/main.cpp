// quillex-bridge: the browser's native-messaging host.
#include <cstdio>

int main() {
    std::fputs("quillex-bridge: not available in this build\n", stderr);
    return 1;
}
