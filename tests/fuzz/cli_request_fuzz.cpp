// request.json: a request the app's decoder accepts, written again by the
// tool's encoder, decodes as the same request (the same bytes once more).
#include <cstddef>
#include <cstdint>

#include "shared/cli_ipc/request.hpp"
#include "shared/cli_ipc/wire.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace quillex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    auto request = cli_ipc::decode_cli_request(text);
    const auto name = cli_ipc::raw_command_name(text);
    if (!request) return 0;
    // The decoder takes the command from the same entry the peek reads.
    QUILLEX_FUZZ_CHECK(name.has_value());
    auto written = cli_ipc::serialize_cli_request(*request);
    QUILLEX_FUZZ_CHECK(written.has_value(), written.error());
    auto again = cli_ipc::decode_cli_request(*written);
    QUILLEX_FUZZ_CHECK(again.has_value(), again.error() + "\n  " + *written);
    QUILLEX_FUZZ_CHECK(again->command == request->command, *written);
    auto rewritten = cli_ipc::serialize_cli_request(*again);
    QUILLEX_FUZZ_CHECK(rewritten && *rewritten == *written, *written);
    return 0;
}
