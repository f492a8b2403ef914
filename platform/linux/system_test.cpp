/*
 * Checks language tags, random data, font lookup, thread names and the return of freed memory. The
 * fixed environments and FakeRandom make the parsing and the byte filter predictable; the other
 * cases run against the real system, so they assert only a form, a spread or a bound. The memory
 * case changes malloc settings for the whole process and does not put them back.
 */
#include "quillex/platform/system.hpp"

#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <thread>

#include "platform/testing/fake_random.hpp"

namespace quillex::platform {
namespace {

using Env = std::map<std::string, std::string, std::less<>>;

TEST(LanguagesTest, LocaleNamesBecomeTags) {
    // One bad part rejects the whole name: "en_" ends in an empty part, "12_34" has digits in the
    // language, and the space in "en US" is no separator, so it stays inside a single invalid
    // part.
    const std::pair<const char*, const char*> cases[] = {
        {"pt_BR.UTF-8", "pt-BR"},
        {"de_DE@euro", "de-DE"},
        {"sr_RS.UTF-8@latin", "sr-RS"},
        {"tr", "tr"},
        {"zh_Hant_TW", "zh-Hant-TW"},
        {"en-GB", "en-GB"},
        {"C", ""},
        {"C.UTF-8", ""},
        {"POSIX", ""},
        {"", ""},
        {".UTF-8", ""},
        {"e", ""},
        {"12_34", ""},
        {"en_", ""},
        {"en US", ""},
    };
    for (const auto& [locale, tag] : cases)
        EXPECT_EQ(locale_to_language_tag(locale), tag) << locale;
}

TEST(LanguagesTest, LanguageListThenTheMessagesLocale) {
    struct Case {
        Env env;
        std::vector<std::string> expected;
    };
    // The results keep the order in which tags are first seen. Empty entries and C in LANGUAGE
    // give no tag, an empty LC_ALL counts as unset, and in the "de:de_DE:de" row both the second
    // "de" and the one from LANG are dropped as duplicates.
    const Case cases[] = {
        {{{"LANG", "tr_TR.UTF-8"}}, {"tr-TR"}},
        {{{"LANGUAGE", "pt_BR:pt::en"}, {"LANG", "de_DE.UTF-8"}}, {"pt-BR", "pt", "en", "de-DE"}},
        // LC_ALL wins over LC_MESSAGES, which wins over LANG.
        {{{"LC_ALL", "fr_FR.UTF-8"}, {"LC_MESSAGES", "it_IT"}, {"LANG", "de_DE"}}, {"fr-FR"}},
        {{{"LC_MESSAGES", "it_IT"}, {"LANG", "de_DE"}}, {"it-IT"}},
        {{{"LC_ALL", ""}, {"LANG", "de_DE"}}, {"de-DE"}},
        // An explicit C locale asks for no translation; LANG below it is not consulted.
        {{{"LC_ALL", "C"}, {"LANG", "de_DE"}}, {}},
        {{{"LANGUAGE", "de:de_DE:de"}, {"LANG", "de_DE.UTF-8"}}, {"de", "de-DE"}},
        {{{"LANGUAGE", ":C:"}}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(preferred_ui_languages(fixed_environment(c.env)), c.expected);
    }
}

TEST(RandomTest, AlphanumericStringsHaveTheFormAndVary) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        auto text = random_alphanumeric(20);
        ASSERT_TRUE(text) << text.error().text();
        EXPECT_EQ(text->size(), 20u);
        EXPECT_TRUE(std::ranges::all_of(*text, [](unsigned char c) {
            return std::isalnum(c) != 0;
        })) << *text;
        seen.insert(*text);
    }
    // With 62^20 possible strings a repeat among 50 is practically impossible, so one would mean a
    // stuck source.
    EXPECT_EQ(seen.size(), 50u);
    auto empty = random_alphanumeric(0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "");
}

TEST(RandomTest, BytesThatWouldSkewTheAlphabetAreSkipped) {
    // 248..255 would make the first eight characters more likely.
    testing::FakeRandom source({0, 61, 62, 248, 255, 247, 1});
    // The seven bytes repeat to fill the 64-byte buffer. Two of them are dropped, so the first
    // pass gives five characters and the sixth comes from the start of the second.
    auto text = random_alphanumeric(6, source);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "A9A9BA");  // 0, 61, 62 (A), 247 (9: 247 % 62 = 61), 1 (B), 0 (A)

    // No byte here is ever usable. For length 4 the loop gives up once the round number passes
    // 1004 instead of spinning forever.
    testing::FakeRandom broken({255});
    EXPECT_FALSE(random_alphanumeric(4, broken));
    testing::FakeRandom failing;
    failing.fail_with(IoError::custom("no entropy"));
    auto failed = random_alphanumeric(4, failing);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "no entropy");
}

TEST(RandomTest, RandomBytesAreNotAllTheSame) {
    std::vector<std::uint8_t> bytes(64, 0);
    ASSERT_TRUE(random_bytes(bytes));
    // 64 random bytes hold about 57 different values on average, so 8 leaves a wide margin, while
    // a buffer left at zero holds one.
    EXPECT_GT(std::set<std::uint8_t>(bytes.begin(), bytes.end()).size(), 8u);
}

// The kernel hands out at most 32 MiB per call: the rest of a longer buffer
// must be filled too, not left as it was.
TEST(RandomTest, FillsBuffersLongerThanOneKernelCall) {
    std::vector<std::uint8_t> bytes((std::size_t{32} << 20) + 100, 0);
    ASSERT_TRUE(random_bytes(bytes));
    // The last 64 bytes lie beyond the first 32 MiB, so a single call could not have reached them
    // and they would all still be zero.
    const std::set<std::uint8_t> tail(bytes.end() - 64, bytes.end());
    EXPECT_GT(tail.size(), 8u);
}

TEST(FontTest, SansSerifResolvesToAnExistingFontFile) {
    auto font = sans_serif_font_file();
    ASSERT_TRUE(font) << font.error().text();
    EXPECT_TRUE(std::filesystem::is_regular_file(*font)) << *font;
    const std::string ext = font->extension().string();
    EXPECT_TRUE(ext == ".ttf" || ext == ".otf" || ext == ".ttc") << *font;
}

TEST(ThreadNameTest, NamesAreKeptToFifteenBytes) {
    const std::pair<const char*, const char*> cases[] = {
        {"quillex-shortcuts", "quillex-shortcu"}, {"gallery-ocr", "gallery-ocr"}, {"", ""}};
    for (const auto& [name, kept] : cases) {
        std::string seen = "unset";
        // The name goes to a short-lived thread so that the test runner's own stays as it was. A
        // failed ASSERT leaves only the lambda; `seen` then stays "unset" and the check after the
        // join fails too.
        std::thread([&, name = name] {
            ASSERT_TRUE(set_current_thread_name(name));
            char buffer[32] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            seen = buffer;
        }).join();
        EXPECT_EQ(seen, kept);
    }
}

// A page buffer freed on a worker thread raises the C library's dynamic
// threshold; the next, smaller one would then stay in that thread's heap
// after it is freed, and the app would grow with each document it opens.
TEST(LargeBlocksTest, LargeBuffersGoBackToTheSystemAfterAnEarlierFree) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
#endif
    // Must come before the first malloc. It fixes the threshold at 1 MiB, so both buffers below
    // get mappings of their own; otherwise freeing the 24 MiB one would raise the threshold above
    // 12 MiB.
    return_large_blocks_to_system();
    std::thread([] {
        constexpr std::size_t first_size = 24u << 20, second_size = 12u << 20;
        auto* first = static_cast<volatile char*>(std::malloc(first_size));
        ASSERT_NE(first, nullptr);
        // The volatile write keeps the compiler from dropping the malloc and free as a pair
        // without effect.
        first[first_size - 1] = 1;
        std::free(const_cast<char*>(first));

        // hblkhd is the number of bytes in mapped blocks, so it grows only if the second buffer is
        // mapped and shrinks again only if free unmaps it.
        const std::size_t before = mallinfo2().hblkhd;
        auto* second = static_cast<volatile char*>(std::malloc(second_size));
        ASSERT_NE(second, nullptr);
        second[second_size - 1] = 1;
        const std::size_t during = mallinfo2().hblkhd;
        EXPECT_GE(during, before + second_size) << "the buffer came from the heap";
        std::free(const_cast<char*>(second));
        EXPECT_LE(mallinfo2().hblkhd, during - second_size) << "the buffer stayed with us";
    }).join();
}

}  // namespace
}  // namespace quillex::platform
