// Font lookup through fontconfig. A file of its own, so that a program
// that never looks up a font links neither this nor libfontconfig.
#include <fmt/format.h>
#include <fontconfig/fontconfig.h>

#include <mutex>

#include "quillex/platform/system.hpp"

namespace quillex::platform {

IoResult<std::filesystem::path> match_font_file(std::string_view pattern_text) {
    // fontconfig's default configuration is shared process state.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (!FcInit())
        return std::unexpected(IoError::custom("fontconfig could not load its configuration"));
    const std::string name(pattern_text);
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str()));
    if (pattern == nullptr)
        return std::unexpected(IoError::custom(fmt::format("invalid font pattern: {}", name)));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    std::filesystem::path path;
    FcChar8* file = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        file != nullptr) {
        path = reinterpret_cast<const char*>(file);
    }
    if (match != nullptr) FcPatternDestroy(match);
    if (path.empty())
        return std::unexpected(IoError::custom(fmt::format("no font file matches {}", name)));
    return path;
}

IoResult<std::filesystem::path> sans_serif_font_file() { return match_font_file("sans-serif"); }

}  // namespace quillex::platform
