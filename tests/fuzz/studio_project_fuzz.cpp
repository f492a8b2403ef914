// studio.json: a project the reader accepts is written as the same text
// again when that text is read, and through the file reader and writer of a
// data folder it comes back as the same project.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/studio/project.hpp"
#include "shared/json/json.hpp"
#include "tests/fuzz/fuzz_check.hpp"
#include "tests/fuzz/scratch_folder.hpp"

using namespace quillex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = json::parse(fuzz::as_text(data, size));
    if (!value) return 0;
    auto project = studio::studio_sanitize_project(*value);
    if (!project) {
        QUILLEX_FUZZ_CHECK(project.error() == studio::kInvalidProject ||
                               project.error() == studio::kUnsupportedVersion,
                           project.error());
        return 0;
    }
    const std::string text = studio::studio_project_text(*project);
    auto reread = json::parse(text);
    QUILLEX_FUZZ_CHECK(reread.has_value(), text);
    auto again = studio::studio_sanitize_project(*reread);
    QUILLEX_FUZZ_CHECK(again.has_value(), again ? text : again.error() + "\n  " + text);
    QUILLEX_FUZZ_CHECK(studio::studio_project_text(*again) == text, text);

    const std::filesystem::path& folder = fuzz::scratch_folder();
    std::error_code ignored;
    std::filesystem::remove(folder / studio::kProjectFileName, ignored);
    auto written = studio::studio_write_project(folder, *project);
    QUILLEX_FUZZ_CHECK(written.has_value(), written ? text : written.error());
    auto loaded = studio::studio_read_project(folder);
    QUILLEX_FUZZ_CHECK(loaded && *loaded, loaded ? text : loaded.error());
    QUILLEX_FUZZ_CHECK(studio::studio_project_text(**loaded) == text, text);
    return 0;
}
