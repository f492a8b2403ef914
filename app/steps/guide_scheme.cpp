/*
 * Turns a request for a step picture into its bytes or an empty 404. `scheme_raw_path` cuts the
 * undecoded path out of an address; `guide_scheme_answer` splits such a path into guide id and
 * file name, checks both, and reads the file only if a step in the guide's index names it.
 */
#include "app/steps/guide_scheme.hpp"

#include <mutex>

#include "app/steps/guide_file.hpp"
#include "app/steps/guide_store.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::steps {

namespace fs = std::filesystem;

namespace {

// A step picture is never larger than the decoder would take anyway.
constexpr std::uint64_t max_picture_bytes = std::uint64_t(1) << 31;

}  // namespace

std::string_view scheme_raw_path(std::string_view uri) {
    // Text without a colon gives an empty path, which is later answered with 404.
    const std::size_t scheme_end = uri.find(':');
    if (scheme_end == std::string_view::npos) return {};
    std::string_view rest = uri.substr(scheme_end + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t path_start = rest.find_first_of("/?#");
        rest = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
    }
    return rest.substr(0, rest.find_first_of("?#"));
}

GuideSchemeAnswer guide_scheme_answer(const fs::path& root, std::string_view window,
                                      std::string_view method, std::string_view path) {
    if (window != "step-guide" || method != "GET") return {};
    if (path.empty()) path = "/";
    if (path.front() != '/') return {};
    const std::string_view rest = path.substr(1);
    // Names are taken as they stand: nothing is decoded, nothing nested.
    if (rest.find_first_of("%/\\") != std::string_view::npos) return {};
    // 32 characters of id, the underscore and at least one of name make 34. The length is tested
    // first so that `rest[32]` is in range.
    if (rest.size() < 34 || rest[32] != '_') return {};
    const std::string_view id = rest.substr(0, 32);
    const std::string_view name = rest.substr(33);
    const auto file = parse_step_file_name(name);
    if (!is_lower_hex(id, 32) || !file || file->kind != StepFileKind::png) return {};
    fs::path picture;
    {
        // The lock covers the folder check and the index, not the picture. A picture deleted in
        // between simply fails to open and gives 404.
        std::lock_guard lock(guide_lock());
        const auto folder = guide_dir_for_id(root, id);
        // A linked guide folder could lead out of step-guides.
        if (!folder || !platform::is_directory_no_link(*folder)) return {};
        auto guide = read_step_guide(*folder);
        if (!guide) return {};
        for (const GuideStep& step : guide->steps)
            if (step.image == name || (step.annotations && *step.annotations == name)) {
                picture = *folder / std::string(name);
                break;
            }
    }
    if (picture.empty()) return {};
    auto bytes = platform::read_file_no_follow(picture, max_picture_bytes);
    if (!bytes) return {};
    return {200, std::move(*bytes)};
}

}  // namespace quillex::steps
