// The shared half of the two destination-file targets: a destination read
// from outside, written as a destination file, reads back as the same
// destination, and no secret value reaches that file.
#pragma once

#include <string>
#include <variant>

#include "app/upload_profiles/destination_file.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace quillex::fuzz {

inline std::string fixed_id() { return "00000000-0000-4000-8000-000000000000"; }

inline void check_destination_round_trip(const upload_profiles::UploadDestination& read) {
    using namespace upload_profiles;
    auto written = write_destination_file(read);
    if (!written) return;
    auto again = read_destination_file(*written, fixed_id);
    QUILLEX_FUZZ_CHECK(again.has_value(), again ? *written : again.error() + "\n  " + *written);
    QUILLEX_FUZZ_CHECK(again->destination.id == read.id, *written);
    auto rewritten = write_destination_file(again->destination);
    QUILLEX_FUZZ_CHECK(rewritten && *rewritten == *written, *written);
    if (const auto* http = std::get_if<CustomHttp>(&again->destination.kind)) {
        for (const Header& h : http->headers)
            QUILLEX_FUZZ_CHECK(!h.secret || h.value.empty(), *written);
        for (const auto* list : {&http->fields, &http->query})
            for (const Field& f : *list) QUILLEX_FUZZ_CHECK(!f.secret || f.value.empty(), *written);
        for (const Header& h : http->headers) QUILLEX_FUZZ_CHECK(!h.credential_id, *written);
    } else {
        QUILLEX_FUZZ_CHECK(!std::get<S3>(again->destination.kind).credential_id, *written);
    }
}

}  // namespace quillex::fuzz
