/*
 * Checks the two readers, the layout comparison and the stored file against each other. One table
 * runs every text through both the area reader and the record reader, since they are meant to
 * disagree on some of them. The layout test builds desktop layouts by hand and compares what
 * region_layout makes of them. The store test writes into a temporary folder, compares the file's
 * exact text and reads it back.
 */
#include "app/cli_server_tools/last_region.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::cli_server_tools {
namespace {

// The text up to and including the first brace, "source":{, is 10 characters long, so insert(10,
// ...) in the cases puts extra keys at the start of the source object.
constexpr std::string_view kSource =
    R"("source":{"layout":{"origin":[-1280,0],"coordinate_scale":1.0,)"
    R"("displays":[{"id":7,"scale":1.5,"bounds":{"x":0,"y":0,"width":1280,"height":1024}}]},)"
    R"("image_size":[1280,1024],"image_rect":[1,2,3,4]})";

// The extra text is pasted in unchecked after a comma, which lets a case repeat a key or break the
// syntax on purpose.
std::string object_with(std::string_view extra) {
    std::string text = R"({"x":10,"y":20,"width":30,"height":40)";
    if (!extra.empty()) text += "," + std::string(extra);
    return text + "}";
}

TEST(LastRegionReaders, ObjectAndArrayFormsAndRefusals) {
    // An area together with a false record marks a text that only the area reader accepts. The
    // opposite pair cannot be expected: the loop compares each accepted record with the one shared
    // area.
    struct Case {
        std::string text;
        std::optional<Rect> area;  // what the area reader finds
        bool record;               // whether the record reader finds it
        bool with_source;
    };
    const Rect area{10, 20, 30, 40};
    const Case cases[] = {
        {object_with(""), area, true, false},
        {object_with(R"("source":null)"), area, true, false},
        {object_with(kSource), area, true, true},
        // Unknown keys at any level are ignored.
        {object_with(std::string(kSource).insert(10, R"("extra":[1,{}],)") + R"(,"more":true)"),
         area, true, true},
        // The area reader also takes the bare array; the record reader does not.
        {"[10,20,30,40]", area, false, false},
        {"  [10, 20, 30, 40]\n", area, false, false},
        // A source without its drawn rectangle: only the area survives.
        {object_with(R"("source":{"layout":{"origin":[0,0],"coordinate_scale":1,"displays":[]},)"
                     R"("image_size":[1,1]})"),
         area, false, false},
        // The layout and its displays may come in their array forms too.
        {object_with(R"("source":{"layout":[[-1280,0],1,[[7,1.5,[0,0,1280,1024]]]],)"
                     R"("image_size":[1280,1024],"image_rect":[1,2,3,4]})"),
         area, true, true},
        {object_with(R"("source":{"layout":[[0,0],1],"image_size":[1,1],"image_rect":[0,0,1,1]})"),
         area, false, false},
        {object_with(R"("source":{"layout":{"origin":[0,0],"coordinate_scale":1,)"
                     R"("displays":[[7,1.5]]},"image_size":[1,1],"image_rect":[0,0,1,1]})"),
         area, false, false},
        // "origin" is only ever the two-element array.
        {object_with(R"("source":{"layout":{"origin":{"x":0,"y":0},"coordinate_scale":1,)"
                     R"("displays":[]},"image_size":[1,1],"image_rect":[0,0,1,1]})"),
         area, false, false},
        // An area key given twice refuses the file for both readers.
        {R"({"x":10,"x":11,"y":20,"width":30,"height":40})", std::nullopt, false, false},
        // A key given twice inside the source refuses only the record: the
        // area reader looks at nothing in there but its syntax.
        {object_with(R"("source":{"layout":{"origin":[0,0],"origin":[0,0],"coordinate_scale":1,)"
                     R"("displays":[]},"image_size":[1,1],"image_rect":[0,0,1,1]})"),
         area, false, false},
        {object_with(R"("source":{"layout":[[0,0],1,[{"id":1,"id":2,"scale":1,)"
                     R"("bounds":[0,0,1,1]}]],"image_size":[1,1],"image_rect":[0,0,1,1]})"),
         area, false, false},
        {object_with(std::string(kSource) + "," + std::string(kSource)), area, false, false},
        // A key no reader reads may come twice, at any level.
        {object_with(std::string(kSource).insert(10, R"("extra":1,"extra":2,)") +
                     R"(,"more":1,"more":2)"),
         area, true, true},
        // The area reader still checks the syntax inside the source.
        {object_with(R"("source":{"layout":})"), std::nullopt, false, false},
        {R"({"x":10,"y":20,"width":30})", std::nullopt, false, false},
        {R"({"x":-1,"y":20,"width":30,"height":40})", std::nullopt, false, false},
        {R"({"x":4294967296,"y":20,"width":30,"height":40})", std::nullopt, false, false},
        {R"({"x":"10","y":20,"width":30,"height":40})", std::nullopt, false, false},
        {R"({"x":10,"y":20,"width":30,"height":40} x)", std::nullopt, false, false},
        {"[10,20,30]", std::nullopt, false, false},
        {"", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        // Names the text in a failure message, as all cases fail on the same few lines.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_last_region_area(c.text), c.area);
        const auto record = parse_last_region_record(c.text);
        // Must come before the skip below: a record that is wrongly refused fails here instead of
        // being passed over.
        ASSERT_EQ(record.has_value(), c.record);
        if (!record) continue;
        EXPECT_EQ(record->area, area);
        EXPECT_EQ(record->source.has_value(), c.with_source);
    }
    // The table only asks whether a source is there; this checks the values inside it, with a
    // negative origin to show that the sign survives.
    const auto record = parse_last_region_record(object_with(kSource));
    ASSERT_TRUE(record && record->source);
    EXPECT_EQ(record->source->layout.origin_x, -1280);
    EXPECT_EQ(record->source->image_rect, (Rect{1, 2, 3, 4}));
    // An assertion, not an expectation, because the next line indexes the first display.
    ASSERT_EQ(record->source->layout.displays.size(), 1u);
    EXPECT_EQ(record->source->layout.displays[0].scale, 1.5f);
}

TEST(LastRegionLayout, DisplaysKeepTheLayoutsOrderWithTheirOwnScales) {
    capture::DesktopLayout listed{-1280, 0, 1.0, {}};
    // The right-hand monitor is listed first and has the higher id, so sorting by position or by
    // id would both break the order checked below.
    listed.monitors.push_back({9, "right", 0, 0, 1920, 1080, {1280, 0, 1920, 1080}});
    listed.monitors.push_back({4, "left", -1280, 0, 1280, 1024, {0, 0, 1280, 1024}});
    // Neither scale is 1, the default of RegionDisplay, and they differ, so a scale that is
    // dropped or given to the wrong monitor shows. Both are exact as floats.
    const double scales[] = {2.0, 1.25};
    const RegionLayout layout = region_layout(listed, scales);
    ASSERT_EQ(layout.displays.size(), 2u);
    EXPECT_EQ(layout.displays[0].id, 9u);
    EXPECT_EQ(layout.displays[0].scale, 2.0f);
    EXPECT_EQ(layout.displays[0].bounds, (Rect{1280, 0, 1920, 1080}));
    EXPECT_EQ(layout.displays[1].id, 4u);
    EXPECT_EQ(layout.displays[1].scale, 1.25f);
    EXPECT_TRUE(same_layout(layout, region_layout(listed, scales)));

    // The same monitors listed the other way round are another layout.
    capture::DesktopLayout reordered = listed;
    // The scales are swapped along with the monitors, so each monitor keeps its own and the order
    // is the only difference left.
    std::swap(reordered.monitors[0], reordered.monitors[1]);
    const double reordered_scales[] = {1.25, 2.0};
    EXPECT_FALSE(same_layout(layout, region_layout(reordered, reordered_scales)));
}

TEST(LastRegionStore, WritesTheIndentedFormAndReadsItBack) {
    platform::testing::ScopedTempDir dir;
    // This subfolder does not exist yet: reading from it must give nothing, and the first write
    // has to create it.
    const auto folder = dir.path() / "data";
    EXPECT_EQ(read_last_region(folder), std::nullopt);
    // The NaN coordinate scale takes the null path of write_number, and the differing sizes and
    // rectangles show up any two fields that are swapped.
    LastRegion record{
        {5, 6, 7, 8},
        RegionSource{
            {-10, 4, std::nan(""), {{3, 2.0f, {0, 0, 100, 50}}}}, 200, 100, {10, 12, 14, 16}}};
    ASSERT_TRUE(write_last_region(folder, record));
    const auto text = platform::read_file(folder / "last-region.json");
    ASSERT_TRUE(text);
    // Compares the whole text, which fixes key order, indentation, null for NaN, 2 for the float
    // 2.0 and the absence of a final newline.
    EXPECT_EQ(*text, R"({
  "x": 5,
  "y": 6,
  "width": 7,
  "height": 8,
  "source": {
    "layout": {
      "origin": [
        -10,
        4
      ],
      "coordinate_scale": null,
      "displays": [
        {
          "id": 3,
          "scale": 2,
          "bounds": {
            "x": 0,
            "y": 0,
            "width": 100,
            "height": 50
          }
        }
      ]
    },
    "image_size": [
      200,
      100
    ],
    "image_rect": {
      "x": 10,
      "y": 12,
      "width": 14,
      "height": 16
    }
  }
})");
    // The temporary file must have become the real one, with nothing left beside it.
    EXPECT_FALSE(std::filesystem::exists(folder / "last-region.tmp"));
    const auto back = read_last_region_record(folder);
    ASSERT_TRUE(back && back->source);
    EXPECT_EQ(back->area, record.area);
    EXPECT_EQ(back->source->image_rect, record.source->image_rect);
    // Tested with isnan because no comparison, same_layout included, would find two NaN scales
    // equal.
    EXPECT_TRUE(std::isnan(back->source->layout.coordinate_scale));

    // Written over a record that has a source: the text below holds only the four area keys, so
    // nothing of the old record remains.
    ASSERT_TRUE(write_last_region_area(folder, {1, 2, 3, 4}));
    EXPECT_EQ(*platform::read_file(folder / "last-region.json"),
              "{\n  \"x\": 1,\n  \"y\": 2,\n  \"width\": 3,\n  \"height\": 4\n}");
    EXPECT_EQ(read_last_region(folder), (Rect{1, 2, 3, 4}));
}

}  // namespace
}  // namespace quillex::cli_server_tools
