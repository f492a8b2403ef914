/*
 * Pins down which JSON texts the capture records accept, what they are written back as, and which
 * faults the reader names. The tests go through `read_text`, which joins parsing and record
 * reading, so either stage can be the one that refuses a text.
 */
#include "app/capture/capture_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillex::capture {
namespace {

// Both stages report their error as plain text, so a test sees one string whether the JSON was
// malformed or the record did not fit.
template <class T>
std::expected<T, std::string> read_text(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return std::unexpected(parsed.error().to_string());
    return read_record<T>(*parsed);
}

struct RectCase {
    const char* text;
    std::optional<Rect> expected;  // nullopt: refused
};

TEST(CaptureGeometry, RectReadsObjectsAndArraysAndRefusesBadNumbers) {
    // Coordinates are unsigned 32-bit whole numbers: 4294967295 is the largest that fits and one
    // more is refused. 1.0 is refused although its value is whole, because it is written as a
    // fraction. The array form needs exactly four numbers, while the object form tolerates an
    // extra key.
    const RectCase cases[] = {
        {R"({"x":1,"y":2,"width":3,"height":4})", Rect{1, 2, 3, 4}},
        {R"({"x":1,"y":2,"width":3,"height":4,"note":"kept out"})", Rect{1, 2, 3, 4}},
        {"[1,2,3,4]", Rect{1, 2, 3, 4}},
        {"[1,2,3]", std::nullopt},
        {"[1,2,3,4,5]", std::nullopt},
        {R"({"x":-1,"y":2,"width":3,"height":4})", std::nullopt},
        {R"({"x":1.5,"y":2,"width":3,"height":4})", std::nullopt},
        {R"({"x":1.0,"y":2,"width":3,"height":4})", std::nullopt},
        {R"({"x":4294967295,"y":2,"width":3,"height":4})", Rect{4294967295u, 2, 3, 4}},
        {R"({"x":4294967296,"y":2,"width":3,"height":4})", std::nullopt},
        {R"({"x":1,"y":2,"width":3})", std::nullopt},
        {R"("1,2,3,4")", std::nullopt},
    };
    for (const auto& c : cases) {
        auto read = read_text<Rect>(c.text);
        if (c.expected) {
            ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error();
            EXPECT_EQ(*read, *c.expected) << c.text;
        } else {
            EXPECT_FALSE(read.has_value()) << c.text;
        }
    }
}

TEST(CaptureGeometry, ReaderMessagesNameTheFault) {
    EXPECT_EQ(read_text<Rect>(R"({"x":1,"y":2,"width":3})").error(), "missing field `height`");
    // Only a part of this message is compared, so the words around it may change.
    EXPECT_NE(read_text<Rect>("[1,2,3]").error().find("invalid length 3"), std::string::npos);
}

TEST(CaptureGeometry, PixelSizeRefusesUnknownKeysOthersIgnoreThem) {
    EXPECT_TRUE(read_text<PixelSize>(R"({"width":3,"height":4})").has_value());
    EXPECT_FALSE(read_text<PixelSize>(R"({"width":3,"height":4,"depth":8})").has_value());
}

TEST(CaptureGeometry, RegionTakesFractionsAndWritesNonFiniteAsNull) {
    // A region accepts the negative and fractional -10.5 that a pixel rectangle refuses, since it
    // is measured on the desktop.
    auto read = read_text<Region>(R"({"x":-10.5,"y":0,"width":1920,"height":1080})");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, (Region{-10.5, 0, 1920, 1080}));
    // JSON has no notation for NaN, so the field is written as null and the others keep their
    // values.
    Region odd{std::numeric_limits<double>::quiet_NaN(), 1, 2, 3};
    EXPECT_EQ(json::to_text(odd), R"({"x":null,"y":1,"width":2,"height":3})");
}

TEST(CaptureGeometry, DraftSelectionIsOptionalTheRestRequired) {
    // A missing selection and an explicit null both read as no selection, whereas leaving out
    // `annotations` or `cursorOn` is an error.
    auto bare = read_text<Draft>(R"({"annotations":[],"cursorOn":false})");
    ASSERT_TRUE(bare.has_value());
    EXPECT_FALSE(bare->selection.has_value());
    auto null_selection =
        read_text<Draft>(R"({"selection":null,"annotations":[],"cursorOn":false})");
    ASSERT_TRUE(null_selection.has_value());
    EXPECT_FALSE(null_selection->selection.has_value());
    EXPECT_FALSE(read_text<Draft>(R"({"annotations":[]})").has_value());
    EXPECT_FALSE(read_text<Draft>(R"({"cursorOn":true})").has_value());

    auto full = read_text<Draft>(
        R"({"selection":[1,2,3,4],"annotations":[{"tool":"pen","z":[1]}],"cursorOn":true})");
    ASSERT_TRUE(full.has_value());
    // The selection was read from an array but is written as an object, so the text does not come
    // back unchanged. The annotation does, nested array included, because it is stored as raw
    // JSON.
    EXPECT_EQ(
        json::to_text(*full),
        R"({"selection":{"x":1,"y":2,"width":3,"height":4},"annotations":[{"tool":"pen","z":[1]}],"cursorOn":true})");
}

}  // namespace
}  // namespace quillex::capture
