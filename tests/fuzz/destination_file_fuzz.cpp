// An imported destination file (.json): what the reader accepts survives a
// write and a second read unchanged, without its secrets.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/destination_support.hpp"

using namespace quillex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto read = upload_profiles::read_destination_file(fuzz::as_text(data, size), fuzz::fixed_id);
    if (!read) return 0;
    QUILLEX_FUZZ_CHECK(read->destination.id == fuzz::fixed_id());
    // The reader already dropped every secret: writing changes nothing.
    auto written = upload_profiles::write_destination_file(read->destination);
    QUILLEX_FUZZ_CHECK(written.has_value(), written.error());
    fuzz::check_destination_round_trip(read->destination);
    return 0;
}
