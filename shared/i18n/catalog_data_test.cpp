// Checks of the translation data itself: every language has every text, with
// the placeholders and product words of the English text.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "shared/i18n/i18n.hpp"
#include "shared/i18n/i18n_detail.hpp"
#include "shared/json/json.hpp"

namespace quillex::i18n {
namespace {

// check_table expects an empty text at this id and skips its other checks there. If the id is ever
// given a text, this constant has to change with the tables.
constexpr TextId kUnassigned = 93;

// Serves twice: each tag becomes one run of CatalogueLanguage, and a sorted copy must equal the
// catalogue's keys, so a tag missing on either side fails a test. The order here carries no
// meaning.
const std::vector<std::string> kCatalogueTags = {
    "de-DE", "fr-FR", "es-ES", "es-MX", "it", "pt-BR", "pt-PT", "zh-Hans", "zh-Hant", "ja", "ko",
    "ar",    "hi",    "id",    "ru",    "uk", "pl",    "nl-NL", "sv",      "vi",      "th", "he",
};

// Names that stay as they are in every language.
const std::vector<std::string> kKeptWords = {
    "quillex", "Quillex", "FFmpeg",    "x11grab", "--window ID",       "HEVC", "macOS", "Windows",
    "DRM",     "OCR",     "Companion", "8.1",     "--timeout SECONDS",
};

// FFmpeg inputs of other systems: this build records through x11grab, so a
// text that names one of these sends the user after something no use here.
const std::vector<std::string> kForeignCaptureInputs = {"gfxcapture", "ddagrab", "gdigrab", "dshow",
                                                        "DirectShow"};

// Returns the placeholders sorted and with repeats kept, so two texts compare equal when they use
// the same ones equally often, in whatever order the grammar needs: "{b} {a} {a}" gives {a}, {a},
// {b}.
std::vector<std::string> placeholders(std::string_view text) {
    static const std::regex pattern(R"(\{[^{}]*\})");
    std::vector<std::string> found;
    // sregex_iterator refers into the string it searches, so the view is copied into a std::string
    // that outlives the loop.
    const std::string owned(text);
    for (auto it = std::sregex_iterator(owned.begin(), owned.end(), pattern);
         it != std::sregex_iterator(); ++it) {
        found.push_back(it->str());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The empty check comes first because front() and back() are undefined on an empty view. Only the
// plain space counts, not a tab or a no-break space.
bool has_outer_space(std::string_view text) {
    return !text.empty() && (text.front() == ' ' || text.back() == ' ');
}

// The checks every table must pass, built-in or from the catalogue.
void check_table(std::string_view tag, const auto& texts) {
    // The reference for placeholders and kept words. When the English table itself is checked,
    // those two comparisons hold trivially and the remaining checks do the work.
    const BuiltInTable& english = english_native_texts();
    for (std::size_t id = 0; id < kNativeTextCount; ++id) {
        const std::string_view text = texts[id];
        if (id == kUnassigned) {
            EXPECT_EQ(text, "") << tag << ": id 93 is unassigned";
            continue;
        }
        EXPECT_FALSE(text.empty()) << tag << " id " << id;
        EXPECT_FALSE(has_outer_space(text)) << tag << " id " << id << ": \"" << text << "\"";
        EXPECT_EQ(text.find('\n'), std::string_view::npos) << tag << " id " << id;
        EXPECT_EQ(placeholders(text), placeholders(english[id]))
            << tag << " id " << id << ": \"" << text << "\"";
        for (const std::string& input : kForeignCaptureInputs) {
            EXPECT_EQ(text.find(input), std::string_view::npos)
                << tag << " id " << id << " names \"" << input << "\": \"" << text << "\"";
        }
        // A word is required only where the English text of the same id has it. The search is
        // case-sensitive and asks for presence, not for an equal count, so "quillex" and "Quillex"
        // are separate requirements.
        for (const std::string& word : kKeptWords) {
            if (english[id].find(word) != std::string_view::npos) {
                EXPECT_TRUE(text.find(word) != std::string_view::npos)
                    << tag << " id " << id << " lost \"" << word << "\": \"" << text << "\"";
            }
        }
    }
    EXPECT_EQ(texts[18], texts[19])
        << tag << ": the tray tooltip and the capture window title are one text";
}

class CatalogueLanguage : public testing::TestWithParam<std::string> {};

TEST_P(CatalogueLanguage, HasEveryTextWithTheEnglishPlaceholders) {
    const NativeCatalog& catalog = native_menu_catalog();
    // at() below throws for an absent tag, so the test stops here first with a readable message.
    ASSERT_TRUE(catalog.contains(GetParam())) << GetParam() << " is missing from the catalogue";
    check_table(GetParam(), catalog.at(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, CatalogueLanguage, testing::ValuesIn(kCatalogueTags),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             // Test names take only letters, digits and underscores, so "pt-BR"
                             // runs as "pt_BR".
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(BuiltInTables, EnglishAndTurkishPassTheSameChecks) {
    check_table("en-US", english_native_texts());
    check_table("tr", turkish_native_texts());
}

// The keys need no sorting: the map yields them in byte order, which is also how std::sort orders
// the expected strings.
TEST(Catalogue, HoldsExactlyTheOtherRegistryLanguages) {
    std::vector<std::string> keys;
    for (const auto& [tag, texts] : native_menu_catalog()) keys.push_back(tag);
    std::vector<std::string> expected = kCatalogueTags;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
}

// A map holds one entry per tag, so a repeated language cannot be seen in the finished catalogue.
// The embedded text is therefore parsed again with duplicate keys refused.
TEST(Catalogue, EmbeddedTextNamesNoLanguageTwice) {
    json::ParseOptions strict;
    strict.reject_duplicate_keys = true;
    auto parsed = json::parse(detail::embedded_native_catalog(), strict);
    EXPECT_TRUE(parsed.has_value()) << parsed.error().to_string();
}

// Texts a Linux user can meet that once named a Windows facility, each with
// the Linux facility it names now, in every language.
TEST(Catalogue, TextsAboutTheDesktopNameWhatThisBuildUses) {
    const std::pair<TextId, std::string_view> linux_words[] = {
        {92, "quillex-url-handler.desktop"},  // registering the launcher links
        {98, "PulseAudio"},                   // the microphone refused
    };
    // The catalogue holds std::string and the built-in tables string_view, so views of both are
    // gathered into one type. They stay valid because the tables live for the whole process.
    std::vector<std::pair<std::string, std::vector<std::string_view>>> tables;
    const auto add = [&](std::string tag, const auto& texts) {
        tables.emplace_back(std::move(tag),
                            std::vector<std::string_view>(texts.begin(), texts.end()));
    };
    add("en-US", english_native_texts());
    add("tr", turkish_native_texts());
    for (const auto& [tag, texts] : native_menu_catalog()) add(tag, texts);
    for (const auto& [tag, texts] : tables) {
        for (const auto& [id, word] : linux_words) {
            const std::string_view text = texts[id];
            EXPECT_EQ(text.find("Windows"), std::string_view::npos)
                << tag << " id " << id << ": " << text;
            EXPECT_NE(text.find(word), std::string_view::npos)
                << tag << " id " << id << ": " << text;
        }
    }
}

TEST(Registry, NamesTheTwentyFourLanguagesInTheirOwnLanguage) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"en-US", "English (United States)"},
        {"tr", "Türkçe"},
        {"de-DE", "Deutsch"},
        {"fr-FR", "Français"},
        {"es-ES", "Español (España)"},
        {"es-MX", "Español (México)"},
        {"it", "Italiano"},
        {"pt-BR", "Português (Brasil)"},
        {"pt-PT", "Português (Portugal)"},
        {"zh-Hans", "简体中文"},
        {"zh-Hant", "繁體中文"},
        {"ja", "日本語"},
        {"ko", "한국어"},
        {"ar", "العربية"},
        {"hi", "हिन्दी"},
        {"id", "Bahasa Indonesia"},
        {"ru", "Русский"},
        {"uk", "Українська"},
        {"pl", "Polski"},
        {"nl-NL", "Nederlands"},
        {"sv", "Svenska"},
        {"vi", "Tiếng Việt"},
        {"th", "ไทย"},
        {"he", "עברית"},
    };
    const LanguageRegistry& registry = language_registry();
    // Equal sizes, together with the presence of each expected tag checked in the loop, show that
    // the registry holds no further language.
    EXPECT_EQ(registry.size(), expected.size());
    for (const auto& [tag, name] : expected) {
        ASSERT_TRUE(registry.contains(tag)) << tag;
        EXPECT_EQ(registry.at(tag), name) << tag;
    }

    // The built-in text lists the languages in the order above, pretty-printed.
    const std::string_view text = detail::embedded_language_registry();
    // Counted in UTF-8 bytes, not characters. An edit that lengthens or shortens a tag, a name or
    // the layout needs a new number here.
    EXPECT_EQ(text.size(), 636u);
    std::size_t last = 0;
    for (const auto& [tag, name] : expected) {
        const std::size_t at = text.find("\n  \"" + tag + "\": \"" + name + "\"");
        ASSERT_NE(at, std::string_view::npos) << tag;
        // Adding one keeps a match at offset 0 above the starting value of 0. After that, each
        // entry has to begin further on than the one before it.
        EXPECT_GT(at + 1, last) << tag << " is out of order";
        last = at + 1;
    }
}

}  // namespace
}  // namespace quillex::i18n
