// The JSON reader under every record reader: what it reads, written in
// either form, reads back as the same value and writes the same text again.
#include <cstddef>
#include <cstdint>

#include "shared/json/json.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace quillex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    for (const bool strict : {false, true}) {
        json::ParseOptions options;
        options.reject_duplicate_keys = strict;
        auto value = json::parse(text, options);
        if (!value) continue;
        for (const json::Style style : {json::Style::compact, json::Style::indented}) {
            const std::string written = json::write(*value, style);
            auto again = json::parse(written, options);
            QUILLEX_FUZZ_CHECK(again.has_value(), written);
            QUILLEX_FUZZ_CHECK(*again == *value, written);
            QUILLEX_FUZZ_CHECK(json::write(*again, style) == written, written);
        }
    }
    return 0;
}
