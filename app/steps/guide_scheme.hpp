// The quillex-guide scheme: the guide window loads step pictures by
// "/<guide id>_<step file name>.png". Only a picture that a step of that
// guide names is served; every other request gets the same empty 404.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillex::steps {

inline constexpr std::string_view guide_scheme = "quillex-guide";

struct GuideSchemeAnswer {
    std::uint16_t status = 404;
    std::string body;  // the PNG's bytes with 200
};

// The path of a scheme address as it was written, without its query or
// fragment and without decoding: "quillex-guide://localhost/a_b.png" gives
// "/a_b.png".
std::string_view scheme_raw_path(std::string_view uri);

// `window` is the requesting web view's label; only "step-guide" may read.
GuideSchemeAnswer guide_scheme_answer(const std::filesystem::path& root, std::string_view window,
                                      std::string_view method, std::string_view path);

}  // namespace quillex::steps
