/*
 * Checks the history text form in both directions without touching a file. Tables of texts go
 * through parse_history_text, where refused ones must give an exact message and accepted ones an
 * exact list of entries. The writing tests compare serialize_history's output as one string and
 * feed it back to the parser, so a change made on one side alone shows up.
 */
#include "app/settings/history_file.hpp"

#include <gtest/gtest.h>

namespace quillex::settings {
namespace {

namespace rt = recording_timeline;

// Given when the text is valid JSON but fits no accepted shape. A flaw deep inside one entry gives
// the same message as a wrong type at the top.
constexpr const char* kNoForm = "data did not match any variant of untagged enum HistoryInput";
constexpr const char* kEntryA =
    R"({"id":"a","createdAt":"2025-01-01T00:00:00+00:00","kind":"save","location":"/p/a.png"})";

std::string file_with(std::string_view entries) {
    return R"({"version":1,"entries":[)" + std::string(entries) + "]}";
}

// Shape is settled before the version is judged: 2 is well formed and gets the version message,
// while -1, 1.0, "1" and 4294967296 (2^32) do not match at all. Positions are exact: a versioned
// object with an empty entry list takes 26 characters and the space one more, so the stray x is at
// column 28.
TEST(HistoryText, RefusedFiles) {
    struct Case {
        std::string text;
        std::string error;  // the whole message, or its start when it ends with "..."
    } cases[] = {
        {R"({"version":2,"entries":[]})", "Unsupported history version"},
        {R"([2,[]])", "Unsupported history version"},
        {R"({"version":1})", kNoForm},
        {R"({"entries":[]})", kNoForm},
        {R"({"version":-1,"entries":[]})", kNoForm},
        {R"({"version":4294967296,"entries":[]})", kNoForm},
        {R"({"version":1.0,"entries":[]})", kNoForm},
        {R"({"version":"1","entries":[]})", kNoForm},
        {R"({"version":1,"entries":{}})", kNoForm},
        {file_with(R"({"id":"a","createdAt":"t","kind":"save"})"), kNoForm},
        {file_with(R"({"id":"a","createdAt":"t","kind":"save","location":7})"), kNoForm},
        {file_with(R"({"id":"a","createdAt":"t","kind":"save","location":"x","accessBookmark":5})"),
         kNoForm},
        {file_with(R"(["a","t","save"])"), kNoForm},
        {file_with(R"(["a","t","save","x",null,null,null])"), kNoForm},
        {file_with(R"(["a","t","save","x",null,{"version":1}])"), kNoForm},
        {file_with(R"({"id":"a","id":"b","createdAt":"t","kind":"save","location":"x"})"), kNoForm},
        {R"({"version":1,"version":1,"entries":[]})", kNoForm},
        {R"("history")", kNoForm},
        {R"(null)", kNoForm},
        // The value is matched before the rest of the text is looked at.
        {R"({"version":1} x)", kNoForm},
        {R"({"version":1,"entries":[]} x)", "trailing characters at line 1 column 28"},
        {"[]\n\n  ]", "trailing characters at line 3 column 3"},
        {R"({"version":1,)", "EOF while parsing a value at line 1 column 13"},
        {"", "EOF while parsing a value at line 1 column 0"},
        // A repeated key, then broken text: the broken text is what is reported.
        {R"({"version":1,"version":1,)", "EOF while parsing a value at line 1 column 25"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_history_text(c.text);
        // Ends the test at the first accepted text, because reading error() from a result that
        // holds a value is undefined.
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error(), c.error) << c.text;
    }
}

// An object may also be given as an array of its values in order. An entry in that form needs four
// values and may have two more; the refused table holds one with three and one with seven.
TEST(HistoryText, AcceptedForms) {
    const HistoryEntry a{"a", "2025-01-01T00:00:00+00:00", "save", "/p/a.png", {}, {}, false};
    struct Case {
        std::string text;
        std::vector<HistoryEntry> expected;
    } cases[] = {
        {"[]", {}},
        {" {\"version\":1,\"entries\":[]}\r\n\t", {}},
        {R"([1,[]])", {}},
        {"[" + std::string(kEntryA) + "]", {a}},
        {file_with(kEntryA), {a}},
        {R"([1,[["a","2025-01-01T00:00:00+00:00","save","/p/a.png"]]])", {a}},
        {file_with(R"(["a","2025-01-01T00:00:00+00:00","save","/p/a.png",null,null])"), {a}},
        // Unknown keys at both levels are dropped, as is a stored "editable".
        {R"({"version":1,"extra":{"k":[1,2]},"entries":[{"id":"a","createdAt":"2025-01-01T00:00:00+00:00",)"
         R"("kind":"save","location":"/p/a.png","accessBookmark":null,"editable":true,"title":"x"}]})",
         {a}},
        {file_with(
             R"({"id":"b","createdAt":"not a time","kind":"anything","location":"","accessBookmark":"bm"})"),
         {HistoryEntry{"b", "not a time", "anything", "", "bm", {}, false}}},
    };
    for (const auto& c : cases) {
        auto parsed = parse_history_text(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(HistoryText, Timelines) {
    // The second point carries 2^64 - 1, which a double cannot hold exactly, so millis must be
    // read as an unsigned 64-bit integer. "skip" and "x" are unknown keys to be dropped, and a
    // null label must read like an absent one.
    const std::string timeline =
        R"({"version":1,"session":"rec.mp4","skip":1,"points":[{"id":"p1","millis":0},)"
        R"({"id":"p2","millis":18446744073709551615,"label":"L","still":{"saved":{"path":"/s.png","bookmark":"b","x":1}}},)"
        R"({"id":"p3","millis":5,"label":null,"still":{"private":"st.png"}}]})";
    auto parsed = parse_history_text(file_with(
        R"({"id":"r","createdAt":"t","kind":"save","location":"/r.mp4","recordingTimeline":)" +
        timeline + "}"));
    ASSERT_TRUE(parsed) << parsed.error();
    ASSERT_EQ(parsed->size(), 1u);
    const rt::Timeline expected{
        1,
        "rec.mp4",
        {rt::Point{"p1", 0, {}, {}},
         rt::Point{"p2", 18446744073709551615u, "L", rt::Saved{"/s.png", "b"}},
         rt::Point{"p3", 5, {}, rt::Private{"st.png"}}}};
    EXPECT_EQ((*parsed)[0].recording_timeline, expected);

    // Any flaw in a timeline refuses the whole file.
    const char* broken[] = {
        R"({"version":256,"session":"s","points":[]})",
        R"({"version":1,"session":"s"})",
        R"({"version":1,"session":"s","points":[{"id":"p","millis":-1}]})",
        R"({"version":1,"session":"s","points":[{"id":"p","millis":1.5}]})",
        R"({"version":1,"session":"s","points":[{"id":"p","millis":1,"still":"private"}]})",
        R"({"version":1,"session":"s","points":[{"id":"p","millis":1,"still":{}}]})",
        R"({"version":1,"session":"s","points":[{"id":"p","millis":1,"still":{"saved":{"bookmark":"b"}}}]})",
        R"({"version":1,"session":"s","points":[{"id":"p","millis":1,"still":{"saved":{"path":"p"},"private":"x"}}]})",
        R"({"version":1,"session":"s","points":[{"id":"p","millis":1,"still":{"other":"x"}}]})",
        R"({"version":1,"session":"s","points":[{"id":"p","id":"q","millis":1}]})",
    };
    // The entry around each text is sound, so a refusal can only come from the timeline. A still
    // must be an object with exactly one of "saved" and "private": an empty object, both keys
    // together and an unknown key are all refused.
    for (const char* t : broken) {
        auto refused = parse_history_text(file_with(
            R"({"id":"r","createdAt":"t","kind":"save","location":"x","recordingTimeline":)" +
            std::string(t) + "}"));
        ASSERT_FALSE(refused) << t;
        EXPECT_EQ(refused.error(), kNoForm) << t;
    }
}

TEST(HistoryText, WrittenForm) {
    HistoryEntry plain{"a", "2025-01-01T00:00:00+00:00", "copy", "", {}, {}, false};
    // The location exercises the escaping of backslashes and quotes. Timeline version 2 survives
    // the round trip below, so the rule that the version must be 1 belongs to the file, not to the
    // timeline.
    HistoryEntry full{"b", "t", "save", "C:\\x \"q\".png", "bm", rt::Timeline{2, "rec.mp4", {}},
                      true};
    full.recording_timeline->points = {rt::Point{"p1", 7, {}, {}},
                                       rt::Point{"p2", 8, "lab", rt::Saved{"/s.png", std::nullopt}},
                                       rt::Point{"p3", 9, {}, rt::Private{"st.png"}}};
    auto text = serialize_history({plain, full});
    ASSERT_TRUE(text);
    // Absent values are left out rather than written as null, and "editable" appears only when
    // true. An empty location is still written, since the reader requires the key.
    EXPECT_EQ(
        *text,
        R"({"version":1,"entries":[{"id":"a","createdAt":"2025-01-01T00:00:00+00:00","kind":"copy","location":""},)"
        R"({"id":"b","createdAt":"t","kind":"save","location":"C:\\x \"q\".png","accessBookmark":"bm","editable":true,)"
        R"("recordingTimeline":{"version":2,"session":"rec.mp4","points":[{"id":"p1","millis":7},)"
        R"({"id":"p2","millis":8,"label":"lab","still":{"saved":{"path":"/s.png"}}},)"
        R"({"id":"p3","millis":9,"still":{"private":"st.png"}}]}}]})");

    // The reader drops a stored "editable", so the flag is cleared first; left true, the entry
    // read back would differ from the one it is compared with.
    full.editable = false;
    auto back = parse_history_text(*serialize_history({plain, full}));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (std::vector<HistoryEntry>{plain, full}));
    EXPECT_EQ(*serialize_history({}), R"({"version":1,"entries":[]})");
}

TEST(HistoryText, StillPathThatIsNotUtf8FailsTheWrite) {
    // The byte 0xff occurs in no valid UTF-8 text. Such a path in a still fails the whole write
    // instead of being repaired.
    HistoryEntry entry{
        "b",  "t", "save",
        "x",  {},  rt::Timeline{1, "s", {rt::Point{"p", 1, {}, rt::Saved{"/a\xff.png", {}}}}},
        false};
    auto text = serialize_history({entry});
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace quillex::settings
