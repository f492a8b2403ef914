// session.json and the timeline inside it: the exact written form, what the
// reader refuses as a whole, and a write that replaces the file in one step.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include "app/recording/recording_files.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::recording {
namespace {

namespace fs = std::filesystem;
namespace rt = recording_timeline;
using platform::testing::ScopedTempDir;

// Files that read and are written back exactly (the declared key order,
// compact, optional members left out).
TEST(SessionManifestFile, RoundTripsInTheDeclaredForm) {
    struct Case {
        const char* name;
        const char* text;     // as read
        const char* written;  // as written back; nullptr: the same text
    };
    // The numbers sit on edges: 18446744073709551615 is the largest unsigned 64-bit value and has
    // to come back digit for digit. A missing version is written back as 1, while one that is
    // present, such as 3 or the timeline's 0, is kept.
    const Case cases[] = {
        {"full",
         R"({"version":2,"segments":["a-segment-0.mp4","a-segment-1.mp4"],"final_name":"a.mp4","timeline":{"version":1,"session":"a.mp4","points":[{"id":"p1","millis":2500},{"id":"p2","millis":13000,"label":"L","still":{"private":"x.png"}},{"id":"p3","millis":18446744073709551615,"still":{"saved":{"path":"/home/u/shot.png","bookmark":"b"}}}]}})",
         nullptr},
        {"only the required keys", R"({"segments":[],"final_name":"a.mp4"})",
         R"({"version":1,"segments":[],"final_name":"a.mp4"})"},
        {"keys out of order, spaces and unknown keys",
         " {\"final_name\":\"a.mp4\",\"x\":[1,{}],\"segments\":[\"s\"],\"version\":3} \n",
         R"({"version":3,"segments":["s"],"final_name":"a.mp4"})"},
        {"null timeline, label and still are absent",
         R"({"segments":[],"final_name":"a","timeline":{"version":0,"session":"a","points":[{"id":"p","millis":0,"label":null,"still":null,"extra":1}]}})",
         R"({"version":1,"segments":[],"final_name":"a","timeline":{"version":0,"session":"a","points":[{"id":"p","millis":0}]}})"},
        {"null timeline", R"({"segments":[],"final_name":"a","timeline":null})",
         R"({"version":1,"segments":[],"final_name":"a"})"},
        {"saved still without bookmark, unknown key inside",
         R"({"version":2,"segments":[],"final_name":"a","timeline":{"version":2,"session":"a","points":[{"id":"p","millis":1,"still":{"saved":{"path":"/x","bookmark":null,"z":0}}}]}})",
         R"({"version":2,"segments":[],"final_name":"a","timeline":{"version":2,"session":"a","points":[{"id":"p","millis":1,"still":{"saved":{"path":"/x"}}}]}})"},
        {"escapes: short forms, lowercase hex, UTF-8 kept",
         "{\"version\":2,\"segments\":[\"k\\u0001\\u001f\\b\\f\\n\\r\\t\\\"\\\\/"
         "ı\"],\"final_name\":\"a\"}",
         "{\"version\":2,\"segments\":[\"k\\u0001\\u001f\\b\\f\\n\\r\\t\\\"\\\\/"
         "ı\"],\"final_name\":\"a\"}"},
    };
    // Each text is read, written, compared and read once more. The written form may differ from
    // the input, but the second read has to give an equal manifest, so tidying the text loses
    // nothing the reader had kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = deserialize_session_manifest(c.text);
        ASSERT_TRUE(read) << read.error();
        auto written = serialize_session_manifest(*read);
        ASSERT_TRUE(written) << written.error();
        // Compared as text, so key order, spacing and the spelling of escapes all count. A
        // serializer change shows here even when its output would still parse.
        EXPECT_EQ(*written, c.written ? c.written : c.text);
        EXPECT_EQ(deserialize_session_manifest(*written), read) << "reads back the same";
    }
}

// A point with an id already there replaces it at the end of the list (the
// others keep their order) and hands back the one taken out.
TEST(TimelinePoints, UpsertTakesOutTheSameIdAndAppends) {
    // Sets id and millis and leaves label and still at their defaults, since these cases judge the
    // upsert by id and order.
    const auto point = [](const char* id, std::uint64_t millis) {
        rt::Point p;
        p.id = id;
        p.millis = millis;
        return p;
    };
    struct Case {
        const char* name;
        std::vector<rt::Point> before;
        rt::Point added;
        std::vector<std::pair<std::string, std::uint64_t>> after;
        std::optional<std::uint64_t> removed;  // millis of the point taken out
    };
    // In the three-point case b at 2 is taken out, c moves up and b at 9 goes to the end, giving a
    // 1, c 3, b 9. With two points named a, the one at 1 goes and the one at 2 stays, so a list
    // that already holds duplicates still has one left beside the new point.
    const Case cases[] = {
        {"empty", {}, point("a", 5), {{"a", 5}}, std::nullopt},
        {"new id",
         {point("a", 1), point("b", 2)},
         point("c", 3),
         {{"a", 1}, {"b", 2}, {"c", 3}},
         std::nullopt},
        {"second of three",
         {point("a", 1), point("b", 2), point("c", 3)},
         point("b", 9),
         {{"a", 1}, {"c", 3}, {"b", 9}},
         2},
        {"only the first match",
         {point("a", 1), point("a", 2)},
         point("a", 7),
         {{"a", 2}, {"a", 7}},
         1},
        {"ids compared whole",
         {point("ab", 1)},
         point("a", 2),
         {{"ab", 1}, {"a", 2}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rt::Timeline timeline;
        timeline.points = c.before;
        // Copied before the change, so the last check can show that a Timeline copy does not share
        // its points with the one being changed.
        const rt::Timeline copy = timeline;
        auto removed = rt::timeline_upsert_point(timeline, c.added);
        std::vector<std::pair<std::string, std::uint64_t>> after;
        for (const auto& p : timeline.points) after.emplace_back(p.id, p.millis);
        EXPECT_EQ(after, c.after);
        // Has to be fatal: the millis check below dereferences c.removed, which is valid only if
        // both optionals agree.
        ASSERT_EQ(removed.has_value(), c.removed.has_value());
        if (removed) {
            EXPECT_EQ(removed->millis, *c.removed);
        }
        EXPECT_EQ(copy.points, c.before) << "a copy made before stays as it was";
    }
}

// Each text breaks a rule, and the reader has to fail the whole manifest instead of skipping the
// bad part. Unknown keys are not such a case: the round-trip table shows them being dropped.
TEST(SessionManifestFile, RefusesTheWholeFile) {
    // Stops inside the open points array. with_point adds the point and then closes the array, the
    // timeline and the manifest, so the text around the point is valid and a refusal comes from
    // the point itself.
    const char* base_timeline = R"("timeline":{"version":1,"session":"a","points":[)";
    const auto with_point = [&](std::string point) {
        return std::string(R"({"segments":[],"final_name":"a",)") + base_timeline + point + "]}}";
    };
    // 256 is one more than eight bits hold, and 18446744073709551616 one more than 64 bits hold.
    // 2.0 and 1e3 are whole in value but refused for their spelling. A null version is refused
    // although a missing one reads as 1, whereas null for timeline, label, still or bookmark
    // counts as absent.
    const std::pair<const char*, std::string> cases[] = {
        {"truncated", R"({"version":2,"segments":["a.mp4"],"final_na)"},
        {"empty", ""},
        {"text after the object", R"({"segments":[],"final_name":"a"} x)"},
        {"a second object", R"({"segments":[],"final_name":"a"}{})"},
        {"key twice", R"({"segments":[],"final_name":"a","final_name":"b"})"},
        {"key twice in a point", with_point(R"({"id":"p","millis":1,"millis":2})")},
        {"missing segments", R"({"final_name":"a"})"},
        {"missing final_name", R"({"segments":[]})"},
        {"segments not an array", R"({"segments":"a.mp4","final_name":"a"})"},
        {"segment not a string", R"({"segments":[1],"final_name":"a"})"},
        {"final_name null", R"({"segments":[],"final_name":null})"},
        {"version 256", R"({"version":256,"segments":[],"final_name":"a"})"},
        {"version -1", R"({"version":-1,"segments":[],"final_name":"a"})"},
        {"version 2.0", R"({"version":2.0,"segments":[],"final_name":"a"})"},
        {"version as text", R"({"version":"2","segments":[],"final_name":"a"})"},
        {"version null", R"({"version":null,"segments":[],"final_name":"a"})"},
        {"not an object", R"(["segments"])"},
        {"timeline version 256",
         R"({"segments":[],"final_name":"a","timeline":{"version":256,"session":"a","points":[]}})"},
        {"timeline without points",
         R"({"segments":[],"final_name":"a","timeline":{"version":1,"session":"a"}})"},
        {"point without millis", with_point(R"({"id":"p"})")},
        {"millis -1", with_point(R"({"id":"p","millis":-1})")},
        {"millis 1.5", with_point(R"({"id":"p","millis":1.5})")},
        {"millis 1e3", with_point(R"({"id":"p","millis":1e3})")},
        {"millis past 64 bits", with_point(R"({"id":"p","millis":18446744073709551616})")},
        {"id not a string", with_point(R"({"id":7,"millis":1})")},
        {"label not a string", with_point(R"({"id":"p","millis":1,"label":3})")},
        {"still as bare string", with_point(R"({"id":"p","millis":1,"still":"private"})")},
        {"still without key", with_point(R"({"id":"p","millis":1,"still":{}})")},
        {"still with two keys",
         with_point(R"({"id":"p","millis":1,"still":{"private":"x.png","saved":{"path":"/x"}}})")},
        {"still of another kind", with_point(R"({"id":"p","millis":1,"still":{"other":"x"}})")},
        {"saved without path", with_point(R"({"id":"p","millis":1,"still":{"saved":{}}})")},
        {"private not a string", with_point(R"({"id":"p","millis":1,"still":{"private":1}})")},
    };
    // Not fatal, so one run names every text that was wrongly accepted.
    for (const auto& [name, text] : cases) EXPECT_FALSE(deserialize_session_manifest(text)) << name;
}

// Covers a normal replacement, a manifest that cannot be written as text and a folder that refuses
// changes. After each of them the folder has to hold the last manifest that was written with
// success.
TEST(SessionManifestFile, WriteReplacesTheFileWholeOrNotAtAll) {
    ScopedTempDir dir;
    SessionManifest first{2, {"a-segment-0.mp4"}, "a.mp4", rt::Timeline{1, "a.mp4", {}}};
    // Differs from first by one segment and one point, so a read that still returned the earlier
    // file would not compare equal.
    SessionManifest second = first;
    second.segments.push_back("a-segment-1.mp4");
    second.timeline->points.push_back(rt::Point{"p", 5, {}, rt::Private{"x.png"}});
    ASSERT_TRUE(write_session_manifest(dir.path(), first));
    ASSERT_TRUE(write_session_manifest(dir.path(), second));
    EXPECT_EQ(read_session_manifest(dir.path()), second);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_THAT(names, ::testing::ElementsAre("session.json")) << "no temporary file left";

    // A still path that is no UTF-8 fails before anything changes.
    SessionManifest bad = second;
    // The byte 0xFF occurs in no valid UTF-8 text. The hex escape ends before the dot, which is no
    // hex digit, so just that one byte is bad.
    bad.timeline->points.push_back(rt::Point{"q", 6, {}, rt::Saved{"/x/\xff.png", {}}});
    EXPECT_FALSE(write_session_manifest(dir.path(), bad));
    EXPECT_EQ(read_session_manifest(dir.path()), second);

    // A folder that cannot be written keeps the old file (root ignores modes).
    if (::geteuid() != 0) {
        // Mode 0500 lets the owner list and enter the folder but not change it, so neither
        // creating a file in it nor renaming one can succeed.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
        // Not fatal, so the mode is put back on the next line even when this check fails.
        EXPECT_FALSE(write_session_manifest(dir.path(), first));
        ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
        EXPECT_EQ(read_session_manifest(dir.path()), second);
    }
}

// The link leads to a manifest with the same keys that the round-trip table reads with success, so
// nullopt here comes from the link and not from the content.
TEST(SessionManifestFile, LinkedManifestIsNotRead) {
    ScopedTempDir dir;
    const fs::path elsewhere = dir.write("elsewhere.json", R"({"segments":[],"final_name":"a"})");
    fs::create_directories(dir / "recordings");
    fs::create_symlink(elsewhere, dir / "recordings" / "session.json");
    EXPECT_EQ(read_session_manifest(dir / "recordings"), std::nullopt);
}

}  // namespace
}  // namespace quillex::recording
