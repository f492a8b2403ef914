#include "cli/command_tree/cli_error.hpp"

#include "shared/json/json.hpp"
#include "shared/text/text.hpp"

namespace quillex::command_tree {

std::string format_command_error(bool json, const CliError& error) {
    // Messages can quote argument bytes; the JSON form must stay valid text.
    const std::string message = quillex::text::to_valid_utf8(error.message);
    if (!json) return "quillex-cli: " + message + "\n";
    json::Writer writer;
    writer.begin_object();
    writer.field("code", cli_ipc::error_code_name(error.code));
    writer.field("error", message);
    writer.end_object();
    return writer.take() + "\n";
}

}  // namespace quillex::command_tree
