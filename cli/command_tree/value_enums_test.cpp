/*
 * Checks the word tables of the value enums against their members. A table is matched to its enum
 * by position alone, so the tests fix the order of the words, walk each word to its member and
 * back, and then try aliases, near misses and the one member without a word.
 */
#include "cli/command_tree/value_enums.hpp"

#include <gtest/gtest.h>

namespace quillex::command_tree {
namespace {

using Words = std::vector<std::string>;

// Every member with a word, walked by its word, gives itself back.
template <class E>
void expect_round_trip() {
    // This walk alone would not notice two swapped words, because both directions use the same
    // index. The order test and the direct comparisons with named members cover that.
    for (const std::string& word : shown_values<E>()) {
        const auto value = parse_value_enum<E>(word);
        ASSERT_TRUE(value.has_value()) << word;
        EXPECT_EQ(value_word(*value), word);
    }
}

// The lists are written out in full, so adding, moving or renaming a word has to be repeated here.
TEST(CliValueEnums, ShownWordsAreInDeclarationOrder) {
    EXPECT_EQ(shown_values<ImageFormat>(), (Words{"png", "jpeg", "webp"}));
    EXPECT_EQ(shown_values<SplitMode>(), (Words{"smart", "pages", "single"}));
    EXPECT_EQ(shown_values<PageOrientation>(), (Words{"portrait", "landscape"}));
    EXPECT_EQ(shown_values<BackgroundRatio>(), (Words{"free", "1:1", "16:9", "4:5", "9:16", "og"}));
    EXPECT_EQ(shown_values<SensitiveCategory>(),
              (Words{"secret", "email", "iban", "ip", "card", "phone", "face"}));
    EXPECT_EQ(shown_values<RedactMode>(), (Words{"auto"}));
    EXPECT_EQ(shown_values<VideoResolution>(), (Words{"native", "1080p", "720p"}));
    EXPECT_EQ(shown_values<VideoCodec>(), (Words{"h264", "hevc"}));
    EXPECT_EQ(shown_values<RecordingQuality>(), (Words{"sharp", "balanced", "small"}));
    EXPECT_EQ(shown_values<ColorFormat>(), (Words{"hex", "rgb", "hsl", "oklch"}));
    EXPECT_EQ(shown_values<StepExportFormat>(), (Words{"markdown", "html", "images", "pdf"}));
}

TEST(CliValueEnums, EachWordSelectsTheMemberAtItsPosition) {
    expect_round_trip<ImageFormat>();
    expect_round_trip<SplitMode>();
    expect_round_trip<PageOrientation>();
    expect_round_trip<BackgroundRatio>();
    expect_round_trip<SensitiveCategory>();
    expect_round_trip<RedactMode>();
    expect_round_trip<VideoResolution>();
    expect_round_trip<VideoCodec>();
    expect_round_trip<RecordingQuality>();
    expect_round_trip<ColorFormat>();
    expect_round_trip<StepExportFormat>();
    // These tie words to named members. "16:9" is at index 2 of its table, and Ratio16x9 is the
    // third member.
    EXPECT_EQ(parse_value_enum<BackgroundRatio>("16:9"), BackgroundRatio::Ratio16x9);
    EXPECT_EQ(parse_value_enum<VideoResolution>("720p"), VideoResolution::P720);
    EXPECT_EQ(parse_value_enum<SensitiveCategory>("face"), SensitiveCategory::Face);
}

// The way back gives the main word, so "jpg" does not survive a round trip.
TEST(CliValueEnums, AnAliasIsAcceptedButNeverShown) {
    EXPECT_EQ(parse_value_enum<ImageFormat>("jpg"), ImageFormat::jpeg);
    EXPECT_EQ(value_word(ImageFormat::jpeg), "jpeg");
}

TEST(CliValueEnums, MatchingIsExact) {
    // The list covers letter case, an alias in capitals, an unknown word, a space on either side
    // and empty text.
    const char* refused_formats[] = {"PNG", "Jpeg", "JPG", "gif", " png", "png ", ""};
    for (const char* text : refused_formats)
        EXPECT_FALSE(parse_value_enum<ImageFormat>(text)) << text;
    EXPECT_FALSE(parse_value_enum<ColorFormat>("HEX"));
    // The member name uses an x, but the word is written with a colon.
    EXPECT_FALSE(parse_value_enum<BackgroundRatio>("16x9"));
    EXPECT_FALSE(parse_value_enum<BackgroundRatio>("FREE"));
    EXPECT_FALSE(parse_value_enum<RedactMode>("yes"));
    EXPECT_FALSE(parse_value_enum<VideoResolution>("4k"));
    EXPECT_FALSE(parse_value_enum<StepExportFormat>("pdf "));
}

// Literal is the last member, at index 7, while the table has seven words with indexes 0 to 6. Its
// index is thus past the end, and value_word returns an empty view.
TEST(CliValueEnums, TheLiteralCategoryHasNoWord) {
    EXPECT_FALSE(parse_value_enum<SensitiveCategory>("literal"));
    EXPECT_EQ(value_word(SensitiveCategory::Literal), "");
}

}  // namespace
}  // namespace quillex::command_tree
