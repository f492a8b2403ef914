// A scripted MCP session, one message per line of the input, with an app
// that never answers: every reply reads back as JSON-RPC, and its id is null
// or the request's own: a string or a whole number that fits 64 bits.
#include <cstddef>
#include <cstdint>

#include "cli/front/mcp.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace quillex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    const cli_ipc::SendRequest send = [](const cli_ipc::CliRequest&,
                                         const std::optional<cli_ipc::RequestAttachment>&)
        -> cli_ipc::CliResult<cli_ipc::AppReply> {
        return std::unexpected(
            cli_ipc::cli_error(cli_ipc::CliErrorCode::app_unavailable, "Quillex is not running."));
    };
    cli_front::McpSession session;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const auto reply = cli_front::mcp_handle_line(session, line, send);
        if (!reply) continue;
        const std::string written = json::write_compact(*reply);
        json::ParseOptions options;
        options.keep_number_text = true;
        auto back = json::parse(written, options);
        QUILLEX_FUZZ_CHECK(back.has_value(), written);
        const json::Value* version = back->find("jsonrpc");
        QUILLEX_FUZZ_CHECK(version != nullptr && *version == json::Value("2.0"), written);
        const json::Value* id = back->find("id");
        QUILLEX_FUZZ_CHECK(id != nullptr, written);
        if (id->is_null()) continue;
        // -0 is whole too; the reader keeps it as a double to echo it as it came.
        const bool minus_zero = id->is_float() && id->as_double() == 0.0;
        QUILLEX_FUZZ_CHECK(id->is_string() || id->is_integer() || minus_zero, written);
        auto message = json::parse(line, options);
        QUILLEX_FUZZ_CHECK(
            message.has_value() && message->find("id") != nullptr && *message->find("id") == *id,
            written);
    }
    return 0;
}
