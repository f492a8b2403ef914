// A ShareX custom-uploader file (.sxcu): a destination the import accepts is
// written as our destination file, without the secrets it brought, and reads
// back as the same destination.
#include <cstddef>
#include <cstdint>

#include "app/upload_profiles/sharex_import.hpp"
#include "tests/fuzz/destination_support.hpp"

using namespace quillex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto imported =
        upload_profiles::import_sharex_uploader(fuzz::as_text(data, size), fuzz::fixed_id);
    if (!imported) return 0;
    QUILLEX_FUZZ_CHECK(imported->destination.id == fuzz::fixed_id());
    fuzz::check_destination_round_trip(imported->destination);
    return 0;
}
