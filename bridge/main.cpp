// quillex-bridge: the browser's native-messaging host.
#include <malloc.h>

#include <csignal>
#include <string>
#include <vector>

#include "bridge/bridge.hpp"
#include "quillex/platform/process.hpp"

int main(int argc, char** argv) {
    quillex::platform::ignore_file_size_signal();
    // A browser that closes the pipe must not end the bridge before it
    // removes an unfinished job.
    std::signal(SIGPIPE, SIG_IGN);
    // Every frame body, its copy as text and its decoded bytes are large
    // buffers of about the same sizes: kept on the heap and reused, they
    // are not mapped and zeroed by the kernel anew for each tile.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return quillex::bridge::run_bridge(arguments);
}
