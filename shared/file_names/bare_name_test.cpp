/*
 * Tables of names and paths check that a name is one valid component and that a folder joined with
 * it is a given target. The paths are compared as text and need not exist.
 */
#include "shared/file_names/bare_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillex::file_names {
namespace {

TEST(BareName, JoinsOnlyAsASingleComponent) {
    const std::filesystem::path dir = "/data/recordings";
    // Names holding a separator fail even where plain joining would spell the target, as with
    // "sub/clip.mp4". The row through "other/.." fails because ".." is never resolved. The name
    // with a NUL inside has an explicit length, since a literal alone would end there.
    struct Case {
        std::string_view name;
        const char* target;
        bool match;
    } cases[] = {
        {"clip.mp4", "/data/recordings/clip.mp4", true},
        {"clip.mp4", "/data//recordings/./clip.mp4", true},
        // A "\" is part of a name: this is a file named "recordings\clip.mp4"
        // in /data, not one in the folder.
        {"clip.mp4", "/data/recordings\\clip.mp4", false},
        {"clip.mp4", "/data/recordings/Clip.mp4", false},
        {"clip.mp4", "/data/recordings/other.mp4", false},
        {"clip.mp4", "/data/other/../recordings/clip.mp4", false},
        {"clip.mp4", "data/recordings/clip.mp4", false},
        {"sub/clip.mp4", "/data/recordings/sub/clip.mp4", false},
        {"sub\\clip.mp4", "/data/recordings/sub\\clip.mp4", false},
        {"../recordings/clip.mp4", "/data/recordings/clip.mp4", false},
        {"..", "/data", false},
        {".", "/data/recordings", false},
        {"", "/data/recordings", false},
        {"\xff.mp4", "/data/recordings/\xff.mp4", false},
        {std::string_view("a\0b", 3), "/data/recordings/a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bare_name_joins_to(dir, c.target, c.name), c.match) << c.name << " " << c.target;
}

TEST(BareName, IsOneValidComponent) {
    // "..." is an ordinary name, unlike "." and "..". The bytes C0 AE are refused because no valid
    // UTF-8 contains C0.
    struct Case {
        std::string_view name;
        bool bare;
    } cases[] = {
        {"Recording-segment-0.mp4", true},
        {"Kayıt 1.mp4", true},
        {"...", true},
        {".hidden", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"a\\b", false},
        {"/", false},
        {std::string_view("a\0", 2), false},
        {"\xc0\xae.mp4", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_bare_name(c.name), c.bare) << c.name;
}

}  // namespace
}  // namespace quillex::file_names
