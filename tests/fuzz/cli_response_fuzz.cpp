// The tool's reader of the app's answer: an answer it accepts, written by
// the app's writer, reads back as the same outcome, and that text is stable.
#include <cstddef>
#include <cstdint>

#include "shared/cli_ipc/protocol.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace quillex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto outcome = cli_ipc::parse_cli_response(fuzz::as_text(data, size));
    if (!outcome) return 0;
    const std::string written = cli_ipc::write_cli_response(*outcome);
    auto again = cli_ipc::parse_cli_response(written);
    QUILLEX_FUZZ_CHECK(again.has_value(), again ? written : again.error() + "\n  " + written);
    QUILLEX_FUZZ_CHECK(*again == *outcome, written);
    QUILLEX_FUZZ_CHECK(cli_ipc::write_cli_response(*again) == written, written);
    return 0;
}
