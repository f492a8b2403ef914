/*
 * Pins the tag rules at their edges: the cleaning of a single tag, the limits and duplicates of a
 * list, and the fold that both tags and searches are compared by. Inputs outside ASCII are spelled
 * as UTF-8 bytes.
 */
#include "app/library/tags.hpp"

#include <gtest/gtest.h>

namespace quillex::library {
namespace {

using Kind = NormalizedTag::Kind;

TEST(NormalizeTag, CleansSeparatorsControlsAndCountsCharacters) {
    struct Case {
        std::string input;
        Kind kind;
        std::string tag;
    };
    std::string e40;
    // Each of these is one character in two bytes: 40 of them make 80 bytes and still pass, so the
    // limit counts characters.
    for (int i = 0; i < 40; ++i) e40 += "\xC3\xA9";
    const Case cases[] = {
        {"  Travel,  2024 ", Kind::tag, "Travel 2024"},
        {",,,", Kind::empty, ""},
        {std::string(41, 'x'), Kind::too_long, ""},
        {std::string(40, 'x'), Kind::tag, std::string(40, 'x')},
        {e40, Kind::tag, e40},
        {"a\xC2\xA0"
         "b",
         Kind::tag, "a b"},
        {"a\tb", Kind::tag, "ab"},
        {"a\xC2\x85"
         "b\x7F",
         Kind::tag, "ab"},                    // C1 control and DEL
        {" \xE2\x80\x83 ", Kind::empty, ""},  // em space only
    };
    for (const Case& c : cases) {
        const NormalizedTag got = normalize_tag(c.input);
        EXPECT_EQ(got.kind, c.kind) << c.input;
        EXPECT_EQ(got.tag, c.tag) << c.input;
    }
}

TEST(NormalizeTagList, KeepsFirstOfEachFoldAndRefusesOverLimits) {
    using List = std::vector<std::string>;
    // The third one loses its trailing space first and then folds like the others.
    EXPECT_EQ(normalize_tag_list({"Work", "WORK", "work "}), List{"Work"});
    EXPECT_EQ(normalize_tag_list({"a", "", "b"}), (List{"a", "b"}));
    // Nothing left is an empty list, not a refusal.
    EXPECT_EQ(normalize_tag_list({"", " , "}), List{});
    EXPECT_FALSE(normalize_tag_list({"a", std::string(41, 'y'), "b"}));

    List twenty_one;
    for (int i = 0; i < 21; ++i) twenty_one.push_back("t" + std::to_string(i));
    EXPECT_FALSE(normalize_tag_list(twenty_one));
    // Now 21 tags go in but 20 remain, which is just allowed.
    twenty_one[20] = "T3";  // folds like t3
    auto twenty = normalize_tag_list(twenty_one);
    ASSERT_TRUE(twenty);
    EXPECT_EQ(twenty->size(), 20u);
}

TEST(SearchFold, LowersFullyAndCollapsesSpace) {
    EXPECT_EQ(search_fold("\xC4\xB0STANBUL"), search_fold("istanbul"));
    EXPECT_EQ(search_fold("\xC4\xB0STANBUL"), "istanbul");
    EXPECT_EQ(search_fold("  Two   Words "), "two words");
    // Final capital sigma becomes the final small sigma.
    EXPECT_EQ(search_fold("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");
    // Unlike the corpus fold, spaces between CJK characters stay.
    EXPECT_EQ(search_fold("\xE6\x97\xA5 \xE6\x9C\xAC"), "\xE6\x97\xA5 \xE6\x9C\xAC");
}

}  // namespace
}  // namespace quillex::library
