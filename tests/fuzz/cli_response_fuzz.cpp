// The tool's reader of the app's answer: an answer it accepts, written by
// the app's writer, reads back as the same outcome, and that text is stable;
// a fault it lays to a success answer's data leaves an answer that reads.
#include <cstddef>
#include <cstdint>

#include "shared/cli_ipc/protocol.hpp"
#include "shared/json/json.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace quillex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    auto outcome = cli_ipc::parse_cli_response(text);
    if (!outcome) {
        // A fault laid to the data is one of a success answer that reads
        // once repeated keys are let through.
        if (outcome.error().in_data) {
            auto lenient = json::parse(text);
            QUILLEX_FUZZ_CHECK(lenient && (lenient->is_object() || lenient->is_array()),
                               outcome.error().text);
        }
        return 0;
    }
    const std::string written = cli_ipc::write_cli_response(*outcome);
    auto again = cli_ipc::parse_cli_response(written);
    QUILLEX_FUZZ_CHECK(again.has_value(), again ? written : again.error().text + "\n  " + written);
    QUILLEX_FUZZ_CHECK(*again == *outcome, written);
    QUILLEX_FUZZ_CHECK(cli_ipc::write_cli_response(*again) == written, written);
    return 0;
}
