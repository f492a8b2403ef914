/*
 * Pins down the rules for profile names and shortcut maps. Names go through a table of inputs and
 * expected results, then through a list of existing profiles with and without a rename; the map
 * test starts from one map and changes a single aspect at a time.
 */
#include "app/shell/shared_ops.hpp"

#include <gtest/gtest.h>

namespace quillex::shell {
namespace {

// Repeats a unit of several bytes, which a std::string fill with a single char cannot do.
std::string repeat(std::string_view unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
}

// The pair of 80 and 81 "ş" fixes the limit in code points: 80 of them take 160 bytes in UTF-8 and
// still pass.
TEST(ProfileName, LengthSpacesAndControlCharacters) {
    const std::vector<std::string> none;
    struct Case {
        // Holds the trimmed name, or nullopt where the name must be refused as invalid.
        std::string name;
        std::optional<std::string> accepted;
    } cases[] = {
        {"  Meeting  ", "Meeting"},
        {repeat("ş", 80), repeat("ş", 80)},
        {repeat("ş", 81), std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {"a\tb", std::nullopt},
        {"a\x7f"
         "b",
         std::nullopt},
        {"a\xc2\x85"
         "b",
         std::nullopt},  // U+0085 is a control character
        {"a\xc2\xa0"
         "b",
         "a\xc2\xa0"
         "b"},  // a non-breaking space inside is fine
        {"\xc2\xa0"
         "x"
         "\xc2\xa0",
         "x"},  // and is trimmed at the ends
    };
    for (const Case& c : cases) {
        auto result = validate_profile_name(none, c.name, std::nullopt);
        if (c.accepted) {
            // Stops at the first wrong case, since reading the value of a failed result would be
            // an error.
            ASSERT_TRUE(result) << c.name;
            EXPECT_EQ(*result, *c.accepted);
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), kProfileNameInvalid) << c.name;
        }
    }
}

TEST(ProfileName, DuplicatesAndRenames) {
    const std::vector<std::string> profiles{"Screen", "Webcam"};
    // Position 0 is "Screen" itself, so keeping the name is no duplicate, while taking "Webcam"
    // from position 1 is.
    EXPECT_EQ(validate_profile_name(profiles, "Screen", 0).value(), "Screen");
    EXPECT_EQ(validate_profile_name(profiles, "Webcam", 0).error(), kProfileNameTaken);
    EXPECT_EQ(validate_profile_name(profiles, " Webcam ", 0).error(), kProfileNameTaken);
    EXPECT_EQ(validate_profile_name(profiles, "Screen", std::nullopt).error(), kProfileNameTaken);
    // Names are compared exactly, so a different case makes a different name.
    EXPECT_EQ(validate_profile_name(profiles, "screen", std::nullopt).value(), "screen");
}

TEST(ShortcutMaps, OrderOfActionsDoesNotMatterOrderOfKeysDoes) {
    const ShortcutMap a{{"region", {"Ctrl+Shift+A", "Print"}},
                        {"recordingToggle", {"Ctrl+Shift+R"}}};
    ShortcutMap same;
    same["recordingToggle"] = {"Ctrl+Shift+R"};
    same["region"] = {"Ctrl+Shift+A", "Print"};
    EXPECT_TRUE(shortcut_map_equal(a, same));
    ShortcutMap swapped = a;
    swapped["region"] = {"Print", "Ctrl+Shift+A"};
    EXPECT_FALSE(shortcut_map_equal(a, swapped));
    // The size stays at two here, so only the lookup by action can tell the maps apart.
    ShortcutMap renamed{{"region", {"Ctrl+Shift+A", "Print"}}, {"recordingStop", {"Ctrl+Shift+R"}}};
    EXPECT_FALSE(shortcut_map_equal(a, renamed));
    ShortcutMap cased = a;
    cased["region"] = {"ctrl+shift+a", "Print"};
    EXPECT_FALSE(shortcut_map_equal(a, cased));
    EXPECT_FALSE(shortcut_map_equal(a, {}));
}

}  // namespace
}  // namespace quillex::shell
