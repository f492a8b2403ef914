// Every language the settings offer must be drawable: the fonts the system
// falls back on from "sans-serif" cover each character of its own name
// (the name is what the language list shows), else it shows boxes.
#include <fmt/format.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/i18n/i18n.hpp"

namespace quillex::i18n {
namespace {

std::vector<FcChar32> code_points(const std::string& text) {
    std::vector<FcChar32> points;
    const auto* p = reinterpret_cast<const FcChar8*>(text.data());
    int left = int(text.size());
    while (left > 0) {
        FcChar32 c = 0;
        const int used = FcUtf8ToUcs4(p, &c, left);
        if (used <= 0) break;
        points.push_back(c);
        p += used;
        left -= used;
    }
    return points;
}

// The characters of `text` that no font of the sans-serif fallback list
// for `tag` carries.
std::vector<FcChar32> missing_characters(const std::string& tag, const std::string& text) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    FcLangSet* langs = FcLangSetCreate();
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>(tag.c_str()));
    FcPatternAddLangSet(pattern, FC_LANG, langs);
    FcLangSetDestroy(langs);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcCharSet* covered = nullptr;
    FcFontSet* fonts = FcFontSort(nullptr, pattern, FcTrue, &covered, &result);
    std::vector<FcChar32> missing;
    for (FcChar32 c : code_points(text))
        if (c > 0x20 && (covered == nullptr || !FcCharSetHasChar(covered, c))) missing.push_back(c);
    if (covered != nullptr) FcCharSetDestroy(covered);
    if (fonts != nullptr) FcFontSetDestroy(fonts);
    FcPatternDestroy(pattern);
    return missing;
}

TEST(LanguageFonts, EveryOfferedLanguageNameHasAFontForEachCharacter) {
    ASSERT_TRUE(FcInit());
    ASSERT_EQ(language_registry().size(), 24u);
    for (const auto& [tag, name] : language_registry()) {
        const auto missing = missing_characters(tag, name);
        std::string listed;
        for (FcChar32 c : missing) listed += fmt::format(" U+{:04X}", c);
        EXPECT_TRUE(missing.empty()) << tag << " \"" << name << "\" lacks" << listed;
    }
}

}  // namespace
}  // namespace quillex::i18n
