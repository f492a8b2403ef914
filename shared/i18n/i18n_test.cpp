/*
 * Pins exact results of text lookup, placeholder filling, language detection and the parsing of
 * the embedded JSON, mostly as tables of cases run through a loop. Two pieces of state are shared
 * by the whole process: the system language, which is fixed at its first use, and the published
 * interface language. Tests that need a certain locale therefore run in a fresh process or hand a
 * made-up environment to preferred_languages_from_environment, whose result goes on to
 * match_system_language. A test that publishes an interface language has to leave "system" behind
 * for the ones after it.
 */
#include "shared/i18n/i18n.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shared/i18n/i18n_detail.hpp"

namespace quillex::i18n {
namespace {

// One lookup: `language` is passed to native_text as a setting, so "en" is allowed here although
// the registry tag is "en-US".
struct TextCase {
    std::string language;
    TextId id;
    std::string expected;
};

// All cases share one source line for their check, so the language and id are added to the failure
// message to tell them apart.
void expect_texts(const std::vector<TextCase>& cases) {
    for (const TextCase& c : cases) {
        EXPECT_EQ(native_text(c.language, c.id), c.expected) << c.language << " id " << int(c.id);
    }
}

// Texts are compared byte for byte, so "…" is the single ellipsis character and the curly quotes
// count. The percent sign belongs to the text and not to the value: English has "{percent}%" where
// Turkish has "%{percent}", and the caller supplies just the number.
TEST(NativeText, BuiltInTextsForEnglishAndTurkish) {
    const std::vector<TextCase> cases = {
        {"en", 0, "Capture region"},
        {"tr", 0, "Alan yakala"},
        {"en", 7, "Capture after…"},
        {"tr", 7, "Gecikmeli yakala…"},
        {"tr", 9, "{seconds} sn"},
        {"tr", 16, "Ayarlar"},
        {"tr", 17, "Çıkış"},
        {"en", 18, "quillex - Screen capture"},
        {"en", 28,
         "Enable “Allow coding agents to capture the screen” in Settings → Capture behavior."},
        {"tr", 28,
         "Ayarlar’da “Kodlama ajanlarının ekranı yakalamasına izin ver” seçeneğini açın."},
        // Ids that share an English text keep their own Turkish wording.
        {"en", 31, "The clipboard does not contain an image."},
        {"en", 37, "The clipboard does not contain an image."},
        {"tr", 31, "Panoda görüntü yok."},
        {"tr", 37, "Panoda görsel yok."},
        {"en", 39, "quillex · Image editor"},
        {"tr", 46, "Metin tanıma kullanılamıyor."},
        {"tr", 56, "Numara pozitif olmalı. Etiket tek satırda en fazla 40 karakter olabilir."},
        {"en", 75, "Cancel"},
        {"en", 166, "Cancel"},
        {"tr", 75, "İptal"},
        {"tr", 166, "Vazgeç"},
        {"en", 79, "Uploading… {percent}%"},
        {"tr", 79, "Yükleniyor… %{percent}"},
        {"tr", 88, "Kayıt"},
        {"tr", 151, "Kayıt sürüyor"},
        {"en", 95, "The folder is unavailable. Select it again in Settings."},
        {"tr", 95, "Klasör kullanılamıyor. Ayarlar’da klasörü yeniden seçin."},
        {"en", 127,
         "There is not enough free disk space to record. Free up at least 1 GB on the drive that "
         "holds quillex’s app data."},
        {"en", 169, "Stops automatically at {time}"},
        {"tr", 169, "{time} anında otomatik durur"},
        {"en", 175, "Finish the current capture first."},
        {"tr", 175, "Önce mevcut yakalamayı bitirin."},
        // Messages that once reached every language as Turkish literals.
        {"en", 184, "Could not register the shortcuts: {error}; restore: {restore}"},
        {"tr", 184, "Kısayol kaydedilemedi: {error}; geri yükleme: {restore}"},
        {"en", 187, "Could not write the recovery information: {error}"},
        {"tr", 187, "Kurtarma bilgisi yazılamadı: {error}"},
        {"en", 236, "The recording is already running."},
        {"tr", 236, "Kayıt zaten sürüyor."},
        {"en", 263, "The shortcut \"{shortcut}\" is already in use by another program."},
    };
    expect_texts(cases);
}

// The data checks compare only the shape of a translation, so two texts with the same placeholders
// could trade places and still pass them. These samples tie a wording to its id, some of them late
// in the table, where a shift by one entry would show.
TEST(NativeText, CatalogueTextsQuotedForOtherLanguages) {
    const std::vector<TextCase> cases = {
        {"de-DE", 9, "{seconds} Sek."},
        {"de-DE", 46, "Die Texterkennung ist nicht verfügbar."},
        {"de-DE", 49, "Gefundene Treffer: {count}."},
        {"de-DE", 79, "Wird hochgeladen… {percent} %"},
        {"de-DE", 169, "Endet automatisch bei {time}"},
        {"de-DE", 179, "Das Format der Einstellungsdatei ist ungültig"},
        {"zh-Hans", 181, "快捷键操作无效"},
        {"de-DE", 224, "Der ausgewählte Bereich ist zu klein."},
        {"de-DE", 265, "Wiederherstellung: {path}"},
        {"ja", 9, "{seconds} 秒"},
        {"ja", 50, "機密情報をオフラインで検索し、黒塗りします"},
        {"ja", 79, "アップロード中… {percent}%"},
        {"ja", 169, "{time} に自動停止"},
        {"ar", 9, "{seconds} ث"},
        {"ar", 79, "جارٍ التحميل… {percent}٪"},
        {"ar", 169, "يتوقف تلقائيًا عند {time}"},
        {"he", 9, "{seconds} שנ׳"},
        {"he", 79, "מעלה… {percent}%"},
        {"he", 169, "תיעצר אוטומטית ב-{time}"},
    };
    expect_texts(cases);
}

// A setting has to match a tag exactly, unlike the locale matching further down: "fr" and "fr-fr"
// give English here, while match_system_language turns "fr-CA" into "fr-FR". "system-x" shows that
// "system" is recognised only as a whole word.
TEST(NativeText, LanguageSettingPicksTheTable) {
    const TextId id = 16;  // "Settings"
    const std::string_view english = english_native_texts()[id];
    const std::string_view turkish = turkish_native_texts()[id];
    const std::string_view french = native_menu_catalog().at("fr-FR")[id];
    // If the French text equalled the English one, the "fr-FR" case would pass even when the wrong
    // table was read.
    ASSERT_NE(french, english);

    struct Case {
        std::string language;
        std::string_view expected;
    };
    const std::vector<Case> cases = {
        {"en", english},    {"en-US", english}, {"", english},      {"fr", english},
        {"de", english},    {"TR", english},    {"tr-TR", english}, {"tr_TR", english},
        {"fr-fr", english}, {"tr", turkish},    {"fr-FR", french},  {"system-x", english},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(native_text(c.language, id), c.expected) << "language \"" << c.language << "\"";
    }
}

// Compares with the language detected on this machine instead of a fixed text, so the test holds
// under whatever locale it is run.
TEST(NativeText, SystemFollowsTheSystemLanguage) {
    EXPECT_EQ(native_text("system", 17), native_text(language_table(), 17));
    EXPECT_EQ(localized_label(46), native_text(language_table(), 46));
}

TEST(NativeText, SystemOnATurkishLocaleGivesTurkish) {
    // A fresh process, so the system language is worked out from this
    // environment and not from one cached by an earlier test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The variable is set in the child process alone, so the parent's environment and its
    // remembered language stay as they were. LANGUAGE is read before the other locale variables,
    // so "tr_TR" heads the list whatever they hold. The child can report only an exit status: 0
    // when both texts are Turkish, 1 otherwise.
    EXPECT_EXIT(
        {
            setenv("LANGUAGE", "tr_TR.UTF-8", 1);
            std::exit(native_text("system", 17) == "Çıkış" &&
                              localized_label(46) == "Metin tanıma kullanılamıyor."
                          ? 0
                          : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(NativeText, SystemLanguageIsWorkedOutOncePerProcess) {
    // This call settles the system language if no earlier test has, so the change below certainly
    // comes after the first use.
    const std::string first(language_table());
    const char* saved = std::getenv("LANGUAGE");
    // The pointer from getenv may stop being valid once setenv changes the variable, so the value
    // is copied before that.
    const std::optional<std::string> previous =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    // Picks a language that differs from the remembered one, "ko" if that is "ja" and "ja"
    // otherwise. Reading the environment again would then give another tag and fail the check.
    setenv("LANGUAGE", first == "ja" ? "ko" : "ja", 1);
    EXPECT_EQ(language_table(), first);
    // An unset variable is removed again rather than set to an empty string. The check above is an
    // EXPECT, so this restoring runs even when it fails.
    if (previous)
        setenv("LANGUAGE", previous->c_str(), 1);
    else
        unsetenv("LANGUAGE");
}

// 277 is the first id past the end and so tests the bound itself; 300 shows that the message
// reports the id that was passed.
TEST(NativeText, IdBeyondTheTableStops) {
    EXPECT_DEATH(native_text("en", 277), "native text id 277 is outside 0 to 276");
    EXPECT_DEATH(native_text("tr", 300), "native text id 300 is outside 0 to 276");
}

// The gap in the ids is an ordinary lookup with an empty result: 93 lies inside the table, so it
// does not stop the program as 277 does.
TEST(NativeText, UnassignedIdIsEmpty) {
    for (const char* language : {"en", "tr", "de-DE", "he"}) {
        EXPECT_EQ(native_text(language, 93), "") << language;
    }
}

TEST(ReplacePlaceholder, FillsEveryOccurrence) {
    EXPECT_EQ(replace_placeholder(native_text("en", 9), "{seconds}", "10"), "10 s");
    EXPECT_EQ(replace_placeholder(native_text("tr", 9), "{seconds}", "10"), "10 sn");
    EXPECT_EQ(replace_placeholder(native_text("tr", 79), "{percent}", "42"), "Yükleniyor… %42");
    EXPECT_EQ(replace_placeholder("{n} of {n}", "{n}", "3"), "3 of 3");
    EXPECT_EQ(replace_placeholder("no placeholder", "{n}", "3"), "no placeholder");
    // The value is not searched again, so a value holding the placeholder is kept.
    EXPECT_EQ(replace_placeholder("[{n}]", "{n}", "{n}{n}"), "[{n}{n}]");
    // An empty search string matches at every position, so it is a case of its own: the text comes
    // back unchanged.
    EXPECT_EQ(replace_placeholder("abc", "", "x"), "abc");
}

// Filling in one pass matters when a value looks like another placeholder. Two replace_placeholder
// calls in a row, first {error} with "{restore}" and then {restore} with "x", would give "Could
// not register the shortcuts: x; restore: x", and the error's own words would be lost.
TEST(NativeMessage, FillsEachPlaceholderInTheLanguage) {
    EXPECT_EQ(native_message("en", 184, {{"{error}", "F9 held"}, {"{restore}", "done"}}),
              "Could not register the shortcuts: F9 held; restore: done");
    EXPECT_EQ(native_message("tr", 184, {{"{error}", "F9 held"}, {"{restore}", "tamam"}}),
              "Kısayol kaydedilemedi: F9 held; geri yükleme: tamam");
    // A value is not searched again: an error that reads "{restore}" stays.
    EXPECT_EQ(native_message("en", 184, {{"{error}", "{restore}"}, {"{restore}", "x"}}),
              "Could not register the shortcuts: {restore}; restore: x");
    // A placeholder without a value stays for the reader to see.
    EXPECT_EQ(native_message("en", 183, {}), "Repeated shortcut: {shortcut}");
}

TEST(InterfaceLanguage, MessagesFollowThePublishedLanguageAtOnce) {
    // Holds only if no earlier test in this process left another language published.
    EXPECT_EQ(interface_language(), "system");
    {
        const ScopedInterfaceLanguage german{"de-DE"};
        EXPECT_EQ(interface_text(238), "Keine Aufnahme aktiv.");
        // A direct call replaces the language within the scope. The destructor then publishes
        // "system" whatever was set meanwhile, and it does not bring back an earlier value, so
        // nested scopes would not restore the outer language.
        set_interface_language("en");
        EXPECT_EQ(interface_text(238), "No recording is active.");
        EXPECT_EQ(interface_message(251, {{"{error}", "disk full"}}),
                  "Could not join the recording segments: disk full");
    }
    EXPECT_EQ(interface_language(), "system");
}

// Neither a region nor another letter case is accepted, so "ar-SA" and "AR" give "ltr". A locale
// has to be mapped to its registry tag before its direction is asked for.
TEST(PageDirection, OnlyExactArabicAndHebrewAreRightToLeft) {
    const std::map<std::string, std::string> cases = {
        {"ar", "rtl"},    {"he", "rtl"}, {"ar-SA", "ltr"}, {"AR", "ltr"},
        {"en-US", "ltr"}, {"tr", "ltr"}, {"", "ltr"},
    };
    for (const auto& [tag, expected] : cases) EXPECT_EQ(page_direction(tag), expected) << tag;
}

struct MatchCase {
    std::vector<std::string> preferred;
    std::string expected;
};

// The order of preference outranks the quality of a match: "de-AT" gives "de-DE" although the
// exact "en-US" follows it. An entry that maps to nothing is passed over, so "sr-Latn-RS" followed
// by "fr-CA" gives "fr-FR".
TEST(MatchSystemLanguage, MapsPreferredLanguagesOntoRegistryTags) {
    // In Chinese a script decides before the region: "zh-HK" is traditional, but "zh-Hans-HK" is
    // simplified. In Spanish a region other than Spain leads to "es-MX", while Portuguese goes to
    // "pt-PT" unless the region is Brazil. The older codes "iw" and "in" stand for "he" and "id".
    // Letter case is ignored.
    const std::vector<MatchCase> cases = {
        {{"de-AT", "en-US"}, "de-DE"},
        {{"zh-TW"}, "zh-Hant"},
        {{"zh-Hant-HK"}, "zh-Hant"},
        {{"zh-HK"}, "zh-Hant"},
        {{"zh-MO"}, "zh-Hant"},
        {{"zh-CN"}, "zh-Hans"},
        {{"zh-SG"}, "zh-Hans"},
        {{"zh-Hans-HK"}, "zh-Hans"},
        {{"zh-Latn"}, "zh-Hans"},
        {{"zh"}, "zh-Hans"},
        {{"ZH-HANT"}, "zh-Hant"},
        {{"pt"}, "pt-PT"},
        {{"pt-AO"}, "pt-PT"},
        {{"pt-BR"}, "pt-BR"},
        {{"pt-br"}, "pt-BR"},
        {{"es"}, "es-ES"},
        {{"es-es"}, "es-ES"},
        {{"es-419"}, "es-MX"},
        {{"es-US"}, "es-MX"},
        {{"es-Latn-AR"}, "es-MX"},
        {{"iw-IL"}, "he"},
        {{"he-IL"}, "he"},
        {{"in-ID"}, "id"},
        {{"EN-us"}, "en-US"},
        {{"en-GB"}, "en-US"},
        {{"nl-BE"}, "nl-NL"},
        {{"sv-FI"}, "sv"},
        {{"ar-EG"}, "ar"},
        {{"fil-PH", "tr-TR"}, "tr"},
        {{"fil-PH"}, "en-US"},
        {{"sr-Latn-RS"}, "en-US"},
        {{"sr-Latn-RS", "fr-CA"}, "fr-FR"},
        {{}, "en-US"},
        {{"-"}, "en-US"},
        // Locale spellings.
        {{"pt_BR"}, "pt-BR"},
        {{"de_AT"}, "de-DE"},
        {{"zh_TW"}, "zh-Hant"},
        {{"es_AR"}, "es-MX"},
        {{"en_US"}, "en-US"},
    };
    for (const MatchCase& c : cases) {
        std::string shown;
        // Joins the list into one line for the failure message; an empty list shows as nothing.
        for (const std::string& tag : c.preferred) shown += tag + " ";
        EXPECT_EQ(match_system_language(c.preferred), c.expected) << "preferred: " << shown;
    }
}

using Environment = std::map<std::string, std::string, std::less<>>;

// The variables add to one another instead of the first one set winning, so LC_ALL, LC_MESSAGES
// and LANG can each contribute an entry. The codeset has to be cut before "C" and "POSIX" are
// dropped, since "C.UTF-8" is recognised only once it has become "C".
TEST(PreferredLanguages, ReadFromTheLocaleVariablesInOrder) {
    struct Case {
        Environment env;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{{"LANG", "de_DE.UTF-8"}}, {"de_DE"}},
        {{{"LANGUAGE", "pt_BR:pt:en"}, {"LANG", "de_DE.UTF-8"}}, {"pt_BR", "pt", "en", "de_DE"}},
        {{{"LC_ALL", "fr_FR.UTF-8"}, {"LC_MESSAGES", "tr_TR.UTF-8"}, {"LANG", "en_US.UTF-8"}},
         {"fr_FR", "tr_TR", "en_US"}},
        {{{"LC_MESSAGES", "ja_JP.eucJP"}}, {"ja_JP"}},
        {{{"LANG", "C.UTF-8"}}, {}},
        {{{"LANG", "C"}, {"LC_ALL", "POSIX"}}, {}},
        {{{"LC_ALL", "POSIX"}, {"LANG", "fr_FR.UTF-8"}}, {"fr_FR"}},
        {{{"LANG", "sr_RS.UTF-8@latin"}}, {"sr_RS"}},
        {{{"LANG", "ca_ES@valencia"}}, {"ca_ES"}},
        {{{"LANGUAGE", "::de:"}}, {"de"}},
        {{{"LANGUAGE", ""}, {"LANG", ""}}, {}},
    };
    for (const Case& c : cases) {
        // The lookup is served from the case's map, so the real environment is neither read nor
        // changed.
        EXPECT_EQ(preferred_languages_from_environment(platform::fixed_environment(c.env)),
                  c.expected);
    }
}

// Runs both steps in a row. "fil:ja_JP" with LANG "de_DE.UTF-8" becomes fil, ja_JP, de_DE; nothing
// matches fil, so ja_JP decides and the result is "ja".
TEST(PreferredLanguages, FirstMatchingEntryWins) {
    struct Case {
        Environment env;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{{"LANG", "pt_BR.UTF-8"}}, "pt-BR"},
        {{{"LANG", "de_AT.UTF-8"}}, "de-DE"},
        {{{"LANGUAGE", "fil:ja_JP"}, {"LANG", "de_DE.UTF-8"}}, "ja"},
        {{{"LANGUAGE", "ko:tr"}, {"LANG", "tr_TR.UTF-8"}}, "ko"},
        {{{"LC_ALL", "fil_PH.UTF-8"}, {"LANG", "uk_UA.UTF-8"}}, "uk"},
        {{{"LANG", "xx_YY.UTF-8"}}, "en-US"},
        {{{"LANG", "C.UTF-8"}}, "en-US"},
        {{}, "en-US"},
    };
    for (const Case& c : cases) {
        const auto preferred =
            preferred_languages_from_environment(platform::fixed_environment(c.env));
        EXPECT_EQ(match_system_language(preferred), c.expected);
    }
}

// Builds a JSON array that repeats `entry`, so 2 gives ["t","t"] and 0 gives []. The entry is
// inserted as raw JSON: a string needs its own quotes, while 1 or null makes an element of the
// wrong type.
std::string catalogue_with(std::size_t entries, std::string_view entry = "\"t\"") {
    std::string list;
    for (std::size_t i = 0; i < entries; ++i) {
        // Commas go only between elements, as JSON allows none after the last.
        if (i > 0) list += ",";
        list += entry;
    }
    return "[" + list + "]";
}

TEST(ParseNativeCatalog, RefusesBrokenTexts) {
    const std::string invalid = "invalid quillex native language catalog";
    const std::string wrong_count =
        "quillex native language catalog has the wrong number of entries";
    const std::string good = catalogue_with(kNativeTextCount);
    // The count is tried one below and one above the required 277. An empty array for a language
    // is well typed, so it is a count fault, whereas "[]" as the whole text is invalid because a
    // catalogue has to be an object.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", invalid},
        {"{\"de-DE\": ", invalid},
        {"[]", invalid},
        {"{\"de-DE\": \"text\"}", invalid},
        {"{\"de-DE\": " + catalogue_with(kNativeTextCount, "1") + "}", invalid},
        // A type fault anywhere outranks a count fault elsewhere.
        {"{\"ar\": " + catalogue_with(3) +
             ", \"de-DE\": " + catalogue_with(kNativeTextCount, "null") + "}",
         invalid},
        {"{\"de-DE\": " + catalogue_with(kNativeTextCount - 1) + "}", wrong_count},
        {"{\"de-DE\": " + catalogue_with(kNativeTextCount + 1) + "}", wrong_count},
        {"{\"ar\": " + good + ", \"de-DE\": []}", wrong_count},
    };
    for (const auto& [text, message] : cases) {
        auto parsed = detail::parse_native_catalog(text);
        // Stops before error() is called, which is valid only on a refused result. The quoted text
        // is cut to 60 bytes because a full catalogue would flood the output.
        ASSERT_FALSE(parsed.has_value()) << text.substr(0, 60);
        EXPECT_EQ(parsed.error(), message) << text.substr(0, 60);
    }
}

TEST(ParseNativeCatalog, ReadsTextsByIdUnderTheirTag) {
    std::string list = "[";
    // Each text is its own index, so an entry stored under the wrong id shows at once: id 175 has
    // to read "175".
    for (std::size_t i = 0; i < kNativeTextCount; ++i)
        list += (i > 0 ? ",\"" : "\"") + std::to_string(i) + "\"";
    list += "]";
    auto parsed = detail::parse_native_catalog(
        "{\"zz\": " + list + ", \"aa\": " + catalogue_with(kNativeTextCount) + "}");
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    ASSERT_EQ(parsed->size(), 2u);
    // "zz" comes first in the input, so finding "aa" at the front shows that the result is ordered
    // by tag. Neither tag is a registry language, so the parser does not check tags against the
    // registry.
    EXPECT_EQ(parsed->begin()->first, "aa");
    EXPECT_EQ(parsed->at("zz")[0], "0");
    EXPECT_EQ(parsed->at("zz")[175], "175");
}

TEST(ParseLanguageRegistry, ReadsTagsAndRefusesBrokenTexts) {
    auto parsed = detail::parse_language_registry(
        "{\"tr\": \"Türkçe\", \"en-US\": \"English (United States)\"}");
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->begin()->first, "en-US");
    EXPECT_EQ(parsed->at("tr"), "Türkçe");

    // Cut-off JSON, a wrong outer type and a name that is not a string share one message, so a
    // caller cannot tell them apart.
    for (const char* text : {"", "{", "[\"tr\"]", "{\"tr\": 1}", "{\"tr\": null}"}) {
        auto refused = detail::parse_language_registry(text);
        ASSERT_FALSE(refused.has_value()) << text;
        EXPECT_EQ(refused.error(), "invalid quillex language registry") << text;
    }
}

}  // namespace
}  // namespace quillex::i18n
