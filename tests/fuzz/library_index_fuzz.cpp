// library/index.json: the cleaned map the reader makes writes out and reads
// back as the same map, and the written form is stable.
#include <cstddef>
#include <cstdint>

#include "app/library/library_index.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace quillex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto entries = library::library_index_parse(fuzz::as_text(data, size));
    if (!entries) return 0;
    const std::string written = library::library_index_serialize(*entries);
    auto again = library::library_index_parse(written);
    QUILLEX_FUZZ_CHECK(again.has_value(), written);
    QUILLEX_FUZZ_CHECK(*again == *entries, written);
    QUILLEX_FUZZ_CHECK(library::library_index_serialize(*again) == written, written);
    return 0;
}
