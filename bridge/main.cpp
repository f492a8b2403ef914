// quillex-bridge: the browser's native-messaging host.
#include <csignal>
#include <string>
#include <vector>

#include "bridge/bridge.hpp"

int main(int argc, char** argv) {
    // A browser that closes the pipe must not end the bridge before it
    // removes an unfinished job.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return quillex::bridge::run_bridge(arguments);
}
