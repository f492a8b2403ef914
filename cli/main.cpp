// quillex-cli: the command-line tool.
#include <csignal>
#include <string>
#include <vector>

#include "cli/front/entry.hpp"
#include "cli/front/transport.hpp"

int main(int argc, char** argv) {
    // A reader that goes away gives EPIPE on the write instead of ending the
    // tool in the middle of a request.
    std::signal(SIGPIPE, SIG_IGN);
    // Ctrl-C, SIGTERM and a closed terminal leave no request folder behind.
    quillex::cli_front::remove_request_folders_on_signals();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return quillex::cli_front::cli_main(args);
}
