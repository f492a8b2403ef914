// settings.json: what the reader takes from a file or from the front end
// writes out in both forms, and each form reads back as the same settings
// (the same text once more).
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/settings/settings.hpp"
#include "shared/json/json.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace quillex;

namespace {

settings::Result<settings::Settings> read_settings(std::string_view text) {
    auto value = json::parse(text);
    if (!value) return std::unexpected(value.error().to_string());
    return settings::settings_from_value(*value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto first = read_settings(fuzz::as_text(data, size));
    if (!first) return 0;
    using Writer = std::string (*)(const settings::Settings&);
    for (const Writer write : {&settings::settings_file_text, &settings::serialize_settings}) {
        const std::string written = write(*first);
        auto again = read_settings(written);
        QUILLEX_FUZZ_CHECK(again.has_value(), again ? written : again.error() + "\n  " + written);
        QUILLEX_FUZZ_CHECK(write(*again) == written, written);
    }
    auto value = settings::settings_to_value(*first);
    QUILLEX_FUZZ_CHECK(value.has_value());
    auto from_value = settings::settings_from_value(*value);
    QUILLEX_FUZZ_CHECK(from_value.has_value());
    QUILLEX_FUZZ_CHECK(settings::settings_file_text(*from_value) ==
                       settings::settings_file_text(*first));
    return 0;
}
