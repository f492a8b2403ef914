/*
 * Checks the position list at three levels: parsing of literal texts, upkeep of the list in
 * memory, and saving to a real file in a temporary folder.
 */
#include "app/recording_overlays/hud_positions.hpp"

#include <gtest/gtest.h>

#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::recording_overlays {
namespace {

TEST(HudPositionsFile, ReadsObjectsAndArraysAndRefusesTheWholeFileOnAnyFault) {
    const std::vector<SavedPosition> one = {{"0,0,640x480@100", 10, -20}};
    struct Case {
        const char* text;
        std::optional<std::vector<SavedPosition>> want;
    };
    // The first three rows spell the same position as objects, as a mix with an unknown key, and
    // as arrays only. Empty records give an empty list, which differs from the refusals after
    // them; 2147483648 is one above the i32 maximum.
    const Case cases[] = {
        {R"({"layouts":[{"layout":"0,0,640x480@100","x":10,"y":-20}]})", one},
        {R"({"layouts":[["0,0,640x480@100",10,-20]],"other":1})", one},
        {R"([[["0,0,640x480@100",10,-20]]])", one},
        {"[]", std::vector<SavedPosition>{}},
        {"{}", std::vector<SavedPosition>{}},
        {"{\"layouts\":[]} \t\r\n", std::vector<SavedPosition>{}},
        {R"({"layouts":[],"layouts":[]})", std::nullopt},
        {R"({"layouts":[{"layout":"a","x":1}]})", std::nullopt},
        {R"({"layouts":[{"layout":"a","x":1,"y":2147483648}]})", std::nullopt},
        {R"({"layouts":[{"layout":"a","x":1.5,"y":2}]})", std::nullopt},
        {R"({"layouts":[["a",1]]})", std::nullopt},
        {R"({"layouts":[]} x)", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(read_hud_positions(c.text), c.want) << c.text;
}

TEST(HudPositionsFile, WritesIndentedMostRecentFirstOnePerLayoutAtMostSixteen) {
    std::vector<SavedPosition> list;
    // Entries 0 to 15 fill the list, then 16 to 19 push out 0 to 3, which leaves 19 at the front
    // and 4 at the back.
    for (int i = 0; i < 20; ++i)
        list = remember_hud_position(std::move(list), {"layout-" + std::to_string(i), i, i});
    ASSERT_EQ(list.size(), 16u);
    EXPECT_EQ(list.front().layout, "layout-19");
    EXPECT_EQ(list.back().layout, "layout-4");
    // This layout is already in the full list, so it moves to the front with new coordinates and
    // the size stays 16.
    list = remember_hud_position(std::move(list), {"layout-10", 7, 8});
    EXPECT_EQ(list.size(), 16u);
    EXPECT_EQ(list.front(), (SavedPosition{"layout-10", 7, 8}));
    EXPECT_EQ(saved_position_for(list, "layout-10"), (SavedPosition{"layout-10", 7, 8}));
    EXPECT_EQ(saved_position_for(list, "layout-0"), std::nullopt);

    EXPECT_EQ(write_hud_positions({{"k", -1, 2}}),
              "{\n  \"layouts\": [\n    {\n      \"layout\": \"k\",\n      \"x\": -1,\n"
              "      \"y\": 2\n    }\n  ]\n}");
    // Reading back what was written must keep the order too, as the order carries recency.
    EXPECT_EQ(read_hud_positions(write_hud_positions(list)), list);
}

TEST(HudPositionsFile, SavingReplacesAnUnreadableFileAndKeepsOtherLayouts) {
    platform::testing::ScopedTempDir dir;
    EXPECT_EQ(load_hud_positions(dir.path()), std::nullopt);
    dir.write(std::string(kHudPositionsFile), "{not json");
    // Comparing with nullopt asserts that the save reported no error. This first one starts from
    // the unparsable text, so its list begins empty.
    ASSERT_EQ(save_hud_position(dir.path(), {"a", 1, 2}), std::nullopt);
    ASSERT_EQ(save_hud_position(dir.path(), {"b", 3, 4}), std::nullopt);
    // Saving "a" again must put it ahead of "b" and leave "b" untouched.
    ASSERT_EQ(save_hud_position(dir.path(), {"a", 5, 6}), std::nullopt);
    EXPECT_EQ(load_hud_positions(dir.path()),
              (std::vector<SavedPosition>{{"a", 5, 6}, {"b", 3, 4}}));
    // The name matches the temporary file save_hud_position asks for; none may remain after a
    // successful write.
    EXPECT_FALSE(std::filesystem::exists(dir / "recording-controls.tmp"));
}

}  // namespace
}  // namespace quillex::recording_overlays
