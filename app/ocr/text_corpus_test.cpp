/*
 * Tests the search corpus through its free functions: the fold, the substring search, the loss of
 * empty entries, and the race between a slow build and live changes. The race is played on one
 * thread by call order: reset hands out a generation, live calls follow, and install then brings
 * the built items. What a cache holds is read back only through library_text_search. Calls that
 * want the guard get it in a block of their own, which ends before the next call that takes none.
 */
#include "app/ocr/text_corpus.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/ocr/library_text.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::app_ocr {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

TEST(LibraryTextFold, LowerCasesAndCollapsesWhiteSpace) {
    struct Case {
        std::string_view input, expected;
    };
    // U+3000 at the end of the second row is the ideographic space, which is trimmed like any
    // other white space. The Japanese row loses its inner space and the Korean row keeps it,
    // because Korean is written with spaces between words.
    const Case cases[] = {
        {"Hello  World", "hello world"},
        {"  \tInvoice\nTOTAL \u3000", "invoice total"},
        {"今日 は", "今日は"},
        {"한국 어", "한국 어"},
        {"\u0130stanbul", "istanbul"},  // capital dotted I: i plus U+0307, which is dropped
        {"ΟΔΟΣ", "οδος"},               // the final sigma
        {"Straße", "straße"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(library_text_fold(c.input), c.expected) << c.input;
}

TEST(LibraryTextSearch, FindsFoldedSubstringsOfTextOrTitle) {
    LibraryTextCache cache;
    {
        auto held = cache.lock();
        library_text_cache_set_text(cache, held, "a1", "invoice total");
    }
    library_text_cache_set_title(cache, "b2", "Quarterly Report – Draft");
    // The second query loses its outer spaces in the fold, and the third spans the space between
    // two words, so matching goes by substring and not by word.
    for (std::string_view q : {"INVOICE", " total ", "ice tot"})
        EXPECT_THAT(library_text_search(cache, q), ElementsAre("a1")) << q;
    EXPECT_THAT(library_text_search(cache, "report"), ElementsAre("b2"));
    EXPECT_THAT(library_text_search(cache, ""), IsEmpty());
    // White space folds to nothing and so counts as an empty query, not as one that is found in
    // every text.
    EXPECT_THAT(library_text_search(cache, "   "), IsEmpty());

    library_text_cache_set_title(cache, "c3", "\u0130stanbul");
    EXPECT_THAT(library_text_search(cache, "istanbul"), ElementsAre("c3"));
    EXPECT_THAT(library_text_search(cache, "\u0130STANBUL"), ElementsAre("c3"));
}

TEST(LibraryTextCache, EmptyValuesRemoveEntriesWithNothingLeft) {
    LibraryTextCache cache;
    library_text_cache_set_title(cache, "a1", "Window");
    {
        auto held = cache.lock();
        library_text_cache_set_text(cache, held, "a1", "body");
    }
    // This title folds to nothing, but the entry must stay because it still has its text; only the
    // title half goes.
    library_text_cache_set_title(cache, "a1", "   ");
    EXPECT_THAT(library_text_search(cache, "body"), ElementsAre("a1"));
    EXPECT_THAT(library_text_search(cache, "window"), IsEmpty());
    {
        auto held = cache.lock();
        library_text_cache_set_text(cache, held, "a1", "");
    }
    EXPECT_THAT(library_text_search(cache, "body"), IsEmpty());
    // an entry with neither text nor title is gone: a new title stands alone
    library_text_cache_set_title(cache, "a1", "again");
    EXPECT_THAT(library_text_search(cache, "body"), IsEmpty());
}

TEST(LibraryTextCache, ABuildKeepsLiveChangesAndIsDroppedAfterAClear) {
    platform::testing::ScopedTempDir dir;
    ASSERT_TRUE(library_text_write(dir.path(), "a1", "Old Text").has_value());
    ASSERT_TRUE(library_text_write(dir.path(), "b2", "stale build text").has_value());
    ASSERT_TRUE(library_text_write(dir.path(), "d4", "bad \xFF utf8").has_value());
    const std::vector<CorpusSource> sources = {
        {"a1", std::nullopt, true},
        {"b2", std::string("Title B"), true},
        {"c3", std::nullopt, true},  // no file and no title: no item
        {"d4", std::nullopt, true},  // invalid UTF-8 counts as no text
        {"e5", std::string("Only Title"), false},
    };
    const auto items = library_text_cache_build_items(dir.path(), sources);
    // Five sources give three items, in source order, which the indices below rely on: a1 and b2
    // have text, and e5 has only a title.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].id, "a1");
    EXPECT_EQ(items[0].text, "old text");
    EXPECT_EQ(items[1].title, "title b");
    EXPECT_EQ(items[2].id, "e5");
    EXPECT_EQ(items[2].text, "");

    LibraryTextCache cache;
    // The reset has to come before the live change to b2, since it starts the touched set that
    // makes the install skip that id.
    const std::uint64_t generation = library_text_cache_reset(cache);
    {
        auto held = cache.lock();
        library_text_cache_set_text(cache, held, "b2", "fresh worker text");
    }
    library_text_cache_install(cache, generation, items);
    EXPECT_THAT(library_text_search(cache, "fresh worker"), ElementsAre("b2"));
    EXPECT_THAT(library_text_search(cache, "stale build"), IsEmpty());
    EXPECT_THAT(library_text_search(cache, "old text"), ElementsAre("a1"));
    // After the install live changes are no longer tracked, and a later
    // build of the same generation changes nothing twice.
    EXPECT_THAT(library_text_search(cache, "title"), UnorderedElementsAre("e5"));

    LibraryTextCache cleared;
    const std::uint64_t started = library_text_cache_reset(cleared);
    library_text_cache_clear(cleared);
    // The clear raised the generation, so `started` is one behind and the whole batch is dropped,
    // although no id was changed live.
    library_text_cache_install(cleared, started, items);
    EXPECT_THAT(library_text_search(cleared, "text"), IsEmpty());
}

TEST(LibraryTextCache, RemovalDuringABuildWins) {
    LibraryTextCache cache;
    const std::uint64_t generation = library_text_cache_reset(cache);
    {
        auto held = cache.lock();
        // The cache never held a1, yet its removal must be remembered; otherwise the install would
        // bring the deleted text back.
        library_text_cache_remove(cache, held, "a1");
    }
    library_text_cache_install(cache, generation,
                               {{"a1", "deleted capture", ""}, {"b2", "kept", ""}});
    EXPECT_THAT(library_text_search(cache, "deleted"), IsEmpty());
    EXPECT_THAT(library_text_search(cache, "kept"), ElementsAre("b2"));
}

}  // namespace
}  // namespace quillex::app_ocr
