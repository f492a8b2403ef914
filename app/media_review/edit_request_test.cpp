/*
 * Pins the limits of the edit checks through tables of cases, mostly with values on or just past
 * each boundary. The first test covers reading JSON, the next two validate_edit, then one the
 * comparison with the probe, and the last two the command line range functions. The request helper
 * supplies a valid frame, rate and volume, so a case needs to set only what it is about.
 */
#include "app/media_review/edit_request.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace quillex::media_review {
namespace {

// The tables rely on these defaults: a 1920x1080 frame bounds the crops and 10 s bounds the
// ranges, while volume and rate keep their initial 1.
EditRequest request(std::vector<Range> ranges, double duration = 10) {
    EditRequest r;
    r.ranges = std::move(ranges);
    r.duration = duration;
    r.dimensions = {1920, 1080};
    return r;
}

TEST(EditRequestTest, ReadsBothFormsOfRangesAndCrop) {
    // Ranges and crop may come as objects or as arrays, even mixed in one list. The unknown key
    // "x" inside a range is ignored, and 3e0 reads as 3.
    auto read = json::from_text<EditRequest>(
        R"({"ranges":[{"start":0,"end":1.5,"x":1},[2,3e0]],"crop":[0,2,4,6],)"
        R"("volume":1,"rate":0.5,"duration":10,"dimensions":[640,480]})");
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(read->ranges, (std::vector<Range>{{0, 1.5}, {2, 3}}));
    EXPECT_EQ(read->crop, (Crop{0, 2, 4, 6}));
    EXPECT_EQ(read->dimensions, (Dimensions{640, 480}));

    // Reading succeeds with no ranges and a 0x0 frame; refusing those is left to the later checks.
    auto no_crop = json::from_text<EditRequest>(
        R"({"ranges":[],"volume":1,"rate":1,"duration":1,"dimensions":[0,0]})");
    ASSERT_TRUE(no_crop);
    EXPECT_FALSE(no_crop->crop);

    // In order: dimensions missing, dimensions with three elements, a negative number for an
    // unsigned field, a range with one element, a crop lacking fields, and a number given as a
    // string.
    for (const char* bad : {
             R"({"ranges":[],"volume":1,"rate":1,"duration":1})",
             R"({"ranges":[],"volume":1,"rate":1,"duration":1,"dimensions":[1,2,3]})",
             R"({"ranges":[],"volume":1,"rate":1,"duration":1,"dimensions":[-1,2]})",
             R"({"ranges":[[1]],"volume":1,"rate":1,"duration":1,"dimensions":[1,2]})",
             R"({"ranges":[],"crop":{"x":1},"volume":1,"rate":1,"duration":1,"dimensions":[1,2]})",
             R"({"ranges":[],"volume":"1","rate":1,"duration":1,"dimensions":[1,2]})",
         })
        EXPECT_FALSE(json::from_text<EditRequest>(bad)) << bad;
}

TEST(EditRequestTest, RangeRules) {
    struct Case {
        std::vector<Range> ranges;
        std::optional<std::vector<Range>> merged;  // nullopt: refused
    };
    // Against the helper's 10 s, {9, 10.01} runs past the end. A start of -0.0 is accepted since
    // it is not less than zero, and it compares equal to the expected 0.
    const Case cases[] = {
        {{{0, 1}, {1, 2}}, {{{0, 2}}}},
        {{{0, 1}, {0.5, 2}}, std::nullopt},
        {{{1, 2}, {0, 0.5}}, std::nullopt},
        {{{0, 0.05}}, {{{0, 0.05}}}},
        {{{0, 0.04}}, std::nullopt},
        {{{9, 10.01}}, std::nullopt},
        {{{-0.0, 1}}, {{{0, 1}}}},
        {{{-0.001, 1}}, std::nullopt},
        {{{0, NAN}}, std::nullopt},
        {{{NAN, 1}}, std::nullopt},
        {{}, std::nullopt},
        {{{0, 1}, {2, 3}, {3, 4}}, {{{0, 1}, {2, 4}}}},
    };
    for (const Case& c : cases) {
        auto edit = validate_edit(request(c.ranges), false);
        if (c.merged) {
            ASSERT_TRUE(edit) << c.ranges.size();
            EXPECT_EQ(edit->ranges, *c.merged);
        } else {
            ASSERT_FALSE(edit);
            EXPECT_EQ(edit.error(), ReviewError::invalid_edit);
        }
    }
    // The count is tested before merging.
    std::vector<Range> touching;
    // Each end is computed by the same expression as the next start, (i + 1) * 0.1, so the two are
    // bit for bit equal and merge. Writing the end as start + 0.1 could leave tiny gaps or
    // overlaps.
    for (int i = 0; i < 65; ++i) touching.push_back({i * 0.1, (i + 1) * 0.1});
    EXPECT_FALSE(validate_edit(request(touching), false));
    // With 64 ranges the limit is met, and all of them join into one.
    touching.pop_back();
    auto sixty_four = validate_edit(request(touching), false);
    ASSERT_TRUE(sixty_four);
    EXPECT_EQ(sixty_four->ranges.size(), 1u);
}

TEST(EditRequestTest, RateVolumeDurationAndCrop) {
    struct Case {
        double rate, volume, duration;
        std::optional<Crop> crop;
        bool crop_forbidden;
        bool accepted;
    };
    // A refused row departs from an accepted one in a single respect. Crop{1900, 1060, 20, 20}
    // ends exactly at 1920 and 1080, while 1902 + 20 passes the right edge. The row with
    // 0xFFFFFFFE covers a sum that does not fit in 32 bits.
    const Case cases[] = {
        {0.25, 0, 10, {}, false, true},
        {2, 1, 10, {}, false, true},
        {2.01, 1, 10, {}, false, false},
        {0.24, 1, 10, {}, false, false},
        {1, 1.01, 10, {}, false, false},
        {1, -0.1, 10, {}, false, false},
        {1, NAN, 10, {}, false, false},
        {1, 1, INFINITY, {}, false, false},
        {1, 1, 1'000'001, {}, false, false},
        {1, 1, 10, Crop{0, 0, 2, 2}, false, true},
        {1, 1, 10, Crop{0, 0, 3, 2}, false, false},
        {1, 1, 10, Crop{1, 0, 2, 2}, false, false},
        {1, 1, 10, Crop{0, 0, 0, 2}, false, false},
        {1, 1, 10, Crop{1900, 1060, 20, 20}, false, true},
        {1, 1, 10, Crop{1902, 0, 20, 2}, false, false},
        {1, 1, 10, Crop{0, 1062, 2, 20}, false, false},
        {1, 1, 10, Crop{0xFFFFFFFE, 0, 4, 2}, false, false},
        {1, 1, 10, Crop{0, 0, 2, 2}, true, false},
    };
    for (const Case& c : cases) {
        // The range {0, 1} fits every duration in the table, so a refusal comes from the value
        // under test and not from the range.
        EditRequest r = request({{0, 1}}, c.duration);
        r.rate = c.rate;
        r.volume = c.volume;
        r.crop = c.crop;
        auto edit = validate_edit(r, c.crop_forbidden);
        EXPECT_EQ(edit.has_value(), c.accepted) << c.rate << " " << c.volume << " " << c.duration;
        if (edit) {
            EXPECT_EQ(edit->crop, c.crop);
        }
    }
    // A range over the whole of a 0.04 s media is still refused: both the duration and the range
    // fall below the minimum.
    EditRequest short_media = request({{0, 0.04}}, 0.04);
    EXPECT_FALSE(validate_edit(short_media, false));
}

TEST(EditRequestTest, StudioHoldsTheRequestAgainstTheProbe) {
    // The request claims 20 s so that validate_edit lets 10.1 through and the probe's 10 s, with
    // its 0.1 s allowance, decides.
    EditRequest r = request({{0, 10.1}}, 20);
    EXPECT_TRUE(studio_edit_from_request(r, {10, 1920, 1080}));
    r.ranges = {{0, 10.11}};
    EXPECT_FALSE(studio_edit_from_request(r, {10, 1920, 1080}));
    r.ranges = {{0, 5}};
    EXPECT_FALSE(studio_edit_from_request(r, {10, 1921, 1080}));
    EXPECT_FALSE(studio_edit_from_request(r, {10, 1920, 1079}));
    // Both sides agree on 0x0 here, so equality alone would accept it.
    r.dimensions = {0, 0};
    EXPECT_FALSE(studio_edit_from_request(r, {10, 0, 0}));
}

TEST(EditRequestTest, CommandLineTimeRangeIsCheckedInOrder) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::optional<double> start, end;
        std::optional<std::string> refusal;
    };
    // The table holds each side absent, a start of -0.0, which counts as non-negative, and equal
    // ends, which are refused. Where both values are bad, the message names the start.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {0, std::nullopt, std::nullopt},
        {-0.0, 1, std::nullopt},
        {1.5, 2, std::nullopt},
        {-0.5, 2, "GIF start must be a finite non-negative number of seconds."},
        {nan, std::nullopt, "GIF start must be a finite non-negative number of seconds."},
        {std::nullopt, inf, "GIF end must be a finite non-negative number of seconds."},
        // The start is judged before the end.
        {-1, -1, "GIF start must be a finite non-negative number of seconds."},
        {2, 2, "GIF end must be greater than start."},
        {3, 2, "GIF end must be greater than start."},
    };
    // The -99 only stands in for an absent value in the failure output.
    for (const Case& c : cases)
        EXPECT_EQ(time_range_refusal(c.start, c.end, "GIF"), c.refusal)
            << c.start.value_or(-99) << " " << c.end.value_or(-99);
}

TEST(EditRequestTest, CommandLineRangeStopsAtTheDuration) {
    EXPECT_EQ(range_start(std::nullopt), 0);
    // EXPECT_EQ treats -0.0 and 0 as equal, so the sign bit has to be examined directly.
    EXPECT_FALSE(std::signbit(range_start(-0.0)));
    EXPECT_EQ(range_start(2.5), 2.5);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double end, duration, kept;
    };
    // An end short of the duration, one equal to it, one past it, and one with the duration
    // unknown.
    const Case cases[] = {{4, 10, 4}, {10, 10, 10}, {12, 10, 10}, {12, nan, 12}};
    for (const Case& c : cases)
        EXPECT_EQ(range_end(c.end, c.duration), c.kept) << c.end << " " << c.duration;
}

}  // namespace
}  // namespace quillex::media_review
