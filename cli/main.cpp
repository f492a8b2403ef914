// quillex-cli: the command-line tool.
#include <openssl/crypto.h>

#include <csignal>
#include <string>
#include <vector>

#include "cli/front/entry.hpp"
#include "cli/front/transport.hpp"

int main(int argc, char** argv) {
    // The tool makes no TLS connection and needs no engine or provider from
    // the system's OpenSSL configuration: its hashes and random bytes come
    // from the default provider, so the configuration file is not read.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    // A reader that goes away gives EPIPE on the write instead of ending the
    // tool in the middle of a request.
    std::signal(SIGPIPE, SIG_IGN);
    // Ctrl-C, SIGTERM and a closed terminal leave no request folder behind.
    quillex::cli_front::remove_request_folders_on_signals();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return quillex::cli_front::cli_main(args);
}
