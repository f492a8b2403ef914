// quillex-cli: the command-line tool.
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "cli/command_tree/cli_error.hpp"
#include "cli/command_tree/command_line.hpp"

namespace {

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

int main(int argc, char** argv) {
    namespace ct = quillex::command_tree;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto cli = ct::parse_command_line(args);
    if (!cli) {
        write_all(1, cli.error().out);
        write_all(2, cli.error().err);
        return cli.error().code;
    }
    // The runner is not built yet: every parsed command says so.
    const quillex::cli_ipc::CliError error{
        ct::command_path(cli->command) + " is not available in this build",
        quillex::cli_ipc::CliErrorCode::unsupported};
    write_all(2, ct::format_command_error(cli->json, error));
    return static_cast<int>(error.code);
}
