// history.json: every form the reader accepts comes back, written in the
// current form, as the same entries, and that form is stable.
#include <cstddef>
#include <cstdint>

#include "app/settings/history_file.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace quillex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto entries = settings::parse_history_text(fuzz::as_text(data, size));
    if (!entries) return 0;
    auto written = settings::serialize_history(*entries);
    if (!written) return 0;  // refused whole, never written in part
    auto again = settings::parse_history_text(*written);
    QUILLEX_FUZZ_CHECK(again.has_value(), *written);
    QUILLEX_FUZZ_CHECK(*again == *entries, *written);
    auto rewritten = settings::serialize_history(*again);
    QUILLEX_FUZZ_CHECK(rewritten && *rewritten == *written, *written);
    return 0;
}
