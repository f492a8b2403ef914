// guide.json: a guide the reader accepts is written by the writer as a
// document that reads back as the same guide, and that document is stable;
// the guide's value (what the guide window and the command line receive)
// holds what that document holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/steps/guide_file.hpp"
#include "shared/json/record.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace quillex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto guide = steps::parse_step_guide(fuzz::as_text(data, size));
    if (!guide) {
        QUILLEX_FUZZ_CHECK(!guide.error().empty());
        return 0;
    }
    const std::string written = steps::serialize_step_guide(*guide);
    auto again = steps::parse_step_guide(written);
    QUILLEX_FUZZ_CHECK(again.has_value(), again ? written : again.error() + "\n  " + written);
    QUILLEX_FUZZ_CHECK(*again == *guide, written);
    QUILLEX_FUZZ_CHECK(steps::serialize_step_guide(*again) == written, written);
    auto document = json::parse(written);
    QUILLEX_FUZZ_CHECK(document.has_value(), written);
    QUILLEX_FUZZ_CHECK(
        json::write_compact(json::to_value(*guide)) == json::write_compact(*document), written);
    return 0;
}
