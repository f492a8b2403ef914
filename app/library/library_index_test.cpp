/*
 * Pins down the id rule, the parser's refusals and cleaning, the serialized bytes and the file
 * handling of the library index. The parser and serializer tests work on strings in memory. The
 * file tests each use their own TestFolder, and the save tests list the library folder afterwards,
 * so a leftover temporary file fails them. Serialized JSON is compared as whole text, so a change
 * in key order or in which keys are written shows up here.
 */
#include "app/library/library_index.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/testing/diagnostic_capture.hpp"
#include "shared/file_names/testing_folder.hpp"

namespace quillex::library {
namespace {

namespace fs = std::filesystem;
using file_names::testing::read_text;
using file_names::testing::TestFolder;
using file_names::testing::write_text;

// Covers both sides of the length limit, 64 and 65, and the empty id. "../a" and "a.txt" show that
// path characters are refused as well.
TEST(HistoryIdRule, HexAndHyphenOfOneTo64) {
    EXPECT_TRUE(is_history_id("0aF-9"));
    EXPECT_TRUE(is_history_id(std::string(64, 'a')));
    for (const std::string& bad : {std::string(), std::string(65, 'a'), std::string("ab_c"),
                                   std::string("g0"), std::string("../a"), std::string("a.txt")})
        EXPECT_FALSE(is_history_id(bad)) << bad;
}

// The first three cases parse as JSON and fail on the version number. In the others reading itself
// fails, and just the fixed prefix is compared because the rest of the message comes from the JSON
// reader.
TEST(LibraryIndexParse, RefusesFilesItCannotTrust) {
    struct Case {
        std::string bytes;
        std::string message_start;
    };
    const Case cases[] = {
        {R"({"version":2,"entries":{}})", "library/index.json has an unsupported version (2)."},
        {R"({"entries":{}})", "library/index.json has an unsupported version (none)."},
        {R"({"version":null})", "library/index.json has an unsupported version (none)."},
        {R"({"version":"1"})", "library/index.json is not valid: "},
        {R"({"version":1,"version":1})", "library/index.json is not valid: "},
        {R"({"version":1,"entries":{"ab":{"tags":"x"}}})", "library/index.json is not valid: "},
        {R"({"version":1,"entries":{"ab":{"textOf":[1]}}})", "library/index.json is not valid: "},
        {R"({"version":1,"entries":{"ab":{"app":"a","app":"b"}}})",
         "library/index.json is not valid: "},
        {R"({"version":1,"entries":{"ab":{"favourite":true}})",
         "library/index.json is not valid: "},
        {R"({"version":1} x)", "library/index.json is not valid: "},
    };
    for (const Case& c : cases) {
        auto parsed = library_index_parse(c.bytes);
        // Must be an ASSERT: calling error() on a result that holds a value is undefined
        // behaviour.
        ASSERT_FALSE(parsed) << c.bytes;
        EXPECT_TRUE(parsed.error().starts_with(c.message_start)) << parsed.error();
    }
    // The reader's place ends the message.
    auto truncated = library_index_parse(R"({"version":1,"entries":{"ab":{"favourite":true}})");
    EXPECT_NE(truncated.error().find("line 1 column"), std::string::npos) << truncated.error();
}

// Nine entries go in and four come out. "ab_c" and the 65-character id are invalid, "03" and "04"
// are empty, and the two "05" entries collapse into one, which leaves "01", "02", "05" and "06".
TEST(LibraryIndexParse, CleansEntriesAndKeepsUnknownKeys) {
    std::string many_tags;
    // Builds "t0" to "t24". The first 20 survive in their order, so the last one kept is "t19".
    for (int i = 0; i < 25; ++i) many_tags += (i ? ",\"t" : "\"t") + std::to_string(i) + "\"";
    const std::string bytes =
        R"({"version":1,"future":true,"entries":{)"
        R"("ab_c":{"favourite":true},)"
        R"(")" +
        std::string(65, 'a') +
        R"(":{"favourite":true},)"
        R"("01":{"tags":[)" +
        many_tags +
        R"(]},)"
        R"("02":{"tags":["Work","work ",")" +
        std::string(41, 'x') +
        R"("]},)"
        R"("03":{},"04":{"favourite":false},)"
        R"("05":{"app":"old"},"05":{"app":"new"},)"
        R"("06":{"text":"done","textOf":[12,34],"zeta":[1],"alpha":{"b":2}}}})";
    auto parsed = library_index_parse(bytes);
    ASSERT_TRUE(parsed) << parsed.error();
    const LibraryMap& map = *parsed;
    EXPECT_EQ(map.size(), 4u);
    ASSERT_TRUE(map.contains("01"));
    ASSERT_EQ(map.at("01").tags.size(), 20u);
    EXPECT_EQ(map.at("01").tags.back(), "t19");
    // "work " folds to the same tag as "Work", and the 41-character tag is refused.
    EXPECT_EQ(map.at("02").tags, std::vector<std::string>{"Work"});
    // A repeated id is accepted and the later entry wins, whereas a repeated key inside an entry,
    // as in the refusal cases above, fails the parse.
    EXPECT_EQ(map.at("05").app, "new");
    const LibraryEntry& kept = map.at("06");
    EXPECT_EQ(kept.text_of, (std::array<std::uint64_t, 2>{12, 34}));
    // Unknown keys are written after the known ones and in sorted order: "alpha" precedes "zeta"
    // although the input had them the other way round.
    EXPECT_EQ(library_index_serialize({{"06", kept}}),
              R"({"version":1,"entries":{"06":{"text":"done","textOf":[12,34],)"
              R"("alpha":{"b":2},"zeta":[1]}}})");
}

TEST(LibraryIndexSerialize, WritesOnlySetKeysInIdOrder) {
    LibraryMap map;
    LibraryEntry full;
    full.tags = {"b", "a"};
    full.favourite = true;
    // Set but empty, which must be written as "" and not left out like an unset value.
    full.app = "";
    full.title = "T\"";
    full.text = "stale";
    map["ff"] = full;
    LibraryEntry fav;
    fav.favourite = true;
    // Inserted after "ff" but expected before it in the output, since ids are written in byte
    // order.
    map["0a"] = fav;
    EXPECT_EQ(library_index_serialize({}), R"({"version":1,"entries":{}})");
    const std::string text = library_index_serialize(map);
    EXPECT_EQ(text, R"({"version":1,"entries":{"0a":{"favourite":true},"ff":{"tags":["b","a"],)"
                    R"("favourite":true,"app":"","title":"T\"","text":"stale"}}})");
    auto back = library_index_parse(text);
    ASSERT_TRUE(back);
    // The round trip also shows that cleaning leaves the tag order "b", "a" alone.
    EXPECT_EQ(*back, map);
}

TEST(LibraryIndexFile, MissingIsEmptyAndSaveCreatesTheFolder) {
    TestFolder dir;
    const fs::path path = library_index_path(dir.path());
    // Neither the library folder nor the file exists yet, and reading creates neither.
    auto empty = library_index_read(path);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    LibraryMap map;
    map["ab"].favourite = true;
    ASSERT_TRUE(library_index_save(path, map));
    EXPECT_EQ(read_text(path), R"({"version":1,"entries":{"ab":{"favourite":true}}})");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path.parent_path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"index.json"});

    // A path without a folder part is refused before anything is written.
    EXPECT_EQ(library_index_save("index.json", map).error(), "Missing library directory");
}

TEST(LibraryIndexFile, FailedSaveLeavesNoTemporaryFile) {
    TestFolder dir;
    const fs::path path = library_index_path(dir.path());
    // A folder in the file's place makes the final rename fail.
    fs::create_directories(path / "keep");
    LibraryMap map;
    map["ab"].favourite = true;
    auto saved = library_index_save(path, map);
    ASSERT_FALSE(saved);
    EXPECT_FALSE(saved.error().empty());
    // The temporary file has to be gone although the rename failed, so the blocking folder is the
    // one name left.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path.parent_path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"index.json"});
    // The folder that blocked the save keeps its content.
    EXPECT_TRUE(fs::is_directory(path / "keep"));

    // A data folder that is a file cannot hold the library folder.
    write_text(dir.path() / "file", "x");
    EXPECT_FALSE(library_index_save(library_index_path(dir.path() / "file"), map));
}

// Each survivor breaks one condition: "index.json" and "x.tmp" lack the prefix, ".tmpdir" is a
// folder and ".tmplink" is a symbolic link.
TEST(LibraryTempFiles, RemovesOnlyRegularTmpFiles) {
    TestFolder dir;
    write_text(dir.path() / ".tmpAb12cd", "x");
    write_text(dir.path() / ".tmp", "x");
    write_text(dir.path() / "index.json", "{}");
    write_text(dir.path() / "x.tmp", "x");
    fs::create_directory(dir.path() / ".tmpdir");
    fs::create_symlink(dir.path() / "index.json", dir.path() / ".tmplink");
    library_remove_temp_files(dir.path());
    // A missing folder must be harmless; there is no result to check beyond returning.
    library_remove_temp_files(dir.path() / "missing");
    EXPECT_FALSE(fs::exists(dir.path() / ".tmpAb12cd"));
    EXPECT_FALSE(fs::exists(dir.path() / ".tmp"));
    EXPECT_TRUE(fs::exists(dir.path() / "index.json"));
    EXPECT_TRUE(fs::exists(dir.path() / "x.tmp"));
    EXPECT_TRUE(fs::is_directory(dir.path() / ".tmpdir"));
    // Looks at the link itself, while the check on "index.json" above shows that its target was
    // not deleted through it.
    EXPECT_TRUE(fs::is_symlink(dir.path() / ".tmplink"));
}

}  // namespace
}  // namespace quillex::library
