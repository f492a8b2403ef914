/*
 * Pins down the badge text byte for byte, then runs the cursor image check over a table of images
 * and over whole lists. The table images start from a valid one and bend a rule or touch its
 * limit, and the case name is printed on failure.
 */
#include "app/shell/recording_records.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quillex::shell {
namespace {

TEST(RecordingRecords, BadgeTextsAreCompactInKeyOrder) {
    EXPECT_EQ(write_countdown_badge_content({"3", "Cancel"}),
              R"({"remaining":"3","cancel":"Cancel"})");
}

TEST(RecordingRecords, CursorShapesCheck) {
    const std::string id(64, 'a');
    // Either letter case is a valid id, but the file name must repeat it exactly: an id of 64 "A"
    // with a file of 64 "a" is refused.
    const std::string upper(64, 'A');
    // The defaults lie within the limits, so a case that omits them can fail only by its id or
    // file name.
    auto shape = [](std::string id, std::string png, double x = 1, double y = 1, double scale = 1) {
        return CursorShape{std::move(id), std::move(png), x, y, scale};
    };
    // Comparisons with NaN are false, so a check that merely refused x < 0 or x > 512 would let it
    // through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string name;
        CursorShape shape;
        bool valid;
    };
    // The wrong-length and non-hex ids come with matching file names, so only the id itself can
    // refuse them. The subnormal scale shows that anything finite above 0 passes, however small.
    const Case cases[] = {
        {"plain", shape(id, "cursor-" + id + ".png"), true},
        {"upper case repeated", shape(upper, "cursor-" + upper + ".png"), true},
        {"upper case id, lower file", shape(upper, "cursor-" + id + ".png"), false},
        {"63 digits", shape(std::string(63, 'a'), "cursor-" + std::string(63, 'a') + ".png"),
         false},
        {"65 digits", shape(std::string(65, 'a'), "cursor-" + std::string(65, 'a') + ".png"),
         false},
        {"not hex", shape(std::string(63, 'a') + "g", "cursor-" + std::string(63, 'a') + "g.png"),
         false},
        {"hot spot at 512", shape(id, "cursor-" + id + ".png", 512, 0), true},
        {"hot spot past 512", shape(id, "cursor-" + id + ".png", 512.5, 0), false},
        {"negative hot spot", shape(id, "cursor-" + id + ".png", 0, -1), false},
        {"hot spot not a number", shape(id, "cursor-" + id + ".png", nan, 0), false},
        {"scale 0", shape(id, "cursor-" + id + ".png", 1, 1, 0), false},
        {"negative scale", shape(id, "cursor-" + id + ".png", 1, 1, -2), false},
        {"infinite scale", shape(id, "cursor-" + id + ".png", 1, 1, inf), false},
        {"scale not a number", shape(id, "cursor-" + id + ".png", 1, 1, nan), false},
        {"subnormal scale",
         shape(id, "cursor-" + id + ".png", 1, 1, std::numeric_limits<double>::denorm_min()), true},
    };
    for (const auto& c : cases) {
        const std::vector<CursorShape> one = {c.shape};
        EXPECT_EQ(cursor_shapes_valid(one), c.valid) << c.name;
    }
    // An empty list has no failing image, so it passes.
    EXPECT_TRUE(cursor_shapes_valid({}));
    // One bad image refuses the whole track.
    const std::vector<CursorShape> mixed = {shape(id, "cursor-" + id + ".png"), shape(id, "x.png")};
    EXPECT_FALSE(cursor_shapes_valid(mixed));
}

}  // namespace
}  // namespace quillex::shell
