// The review view's reading of a saved recording's timeline: which entry and
// point are found, what a marker deletion removes, and the two error codes.
#include "app/timeline/review.hpp"

#include <gmock/gmock.h>

#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::timeline {
namespace {

namespace rt = recording_timeline;
using settings::HistoryEntry;

// The empty last field, the still, is all that makes a point a marker.
rt::Point marker(std::string id, std::uint64_t millis) { return {std::move(id), millis, {}, {}}; }
rt::Point still(std::string id, std::uint64_t millis, rt::Still s) {
    return {std::move(id), millis, {}, std::move(s)};
}

// `id` is moved into the entry first, so the later names are built from `e.id`: "rec" gives
// /v/rec.mp4 and rec.mp4.
HistoryEntry recording(std::string id, std::uint8_t version, std::vector<rt::Point> points) {
    HistoryEntry e;
    e.id = std::move(id);
    e.kind = "save";
    e.location = "/v/" + e.id + ".mp4";
    e.recording_timeline = rt::Timeline{version, e.id + ".mp4", std::move(points)};
    return e;
}

// Covers a usable timeline, another version, no points, no timeline and a repeated entry id. In
// "rec" the times are out of order and m2 occurs twice, so sorting or dropping duplicates would
// show up.
std::vector<HistoryEntry> history() {
    HistoryEntry plain;
    plain.id = "shot";
    plain.kind = "save";
    return {
        recording("rec", 1,
                  {marker("m1", 9000), still("s1", 1200, rt::Private{"x.png"}), marker("m2", 50),
                   marker("m2", 60), still("s2", 70, rt::Saved{"/home/u/a.png", {}})}),
        recording("v2", 2, {marker("m", 1), still("s", 2, rt::Private{"y.png"})}),
        recording("empty", 1, {}),
        plain,
        // A later entry with the same id is never the one found.
        recording("rec", 1, {marker("late", 1)}),
    };
}

TEST(Review, PointsInStoredOrder) {
    const struct {
        const char* id;
        std::vector<ReviewPoint> points;
    } cases[] = {
        {"rec",
         {{"m1", 9000, false},
          {"s1", 1200, true},
          {"m2", 50, false},
          {"m2", 60, false},
          {"s2", 70, true}}},
        {"empty", {}},
        {"v2", {}},
        {"shot", {}},
        {"REC", {}},
        {"missing", {}},
    };
    const auto entries = history();
    // Besides the entry without points, lists come out empty for three reasons: v2 has another
    // version, shot has no timeline, and REC and missing match no entry, because ids are compared
    // exactly.
    for (const auto& c : cases) EXPECT_EQ(list_review_points(entries, c.id), c.points) << c.id;
}

// Fixes the key names and their order as well as the values. An empty list must come out as [] and
// not as null.
TEST(Review, PointsAreWrittenAsTheReviewReadsThem) {
    EXPECT_EQ(
        json::to_text(list_review_points(history(), "rec")),
        R"([{"id":"m1","millis":9000,"isStill":false},{"id":"s1","millis":1200,"isStill":true},)"
        R"({"id":"m2","millis":50,"isStill":false},{"id":"m2","millis":60,"isStill":false},)"
        R"({"id":"s2","millis":70,"isStill":true}])");
    EXPECT_EQ(json::to_text(list_review_points(history(), "missing")), "[]");
}

TEST(Review, StillOfAPoint) {
    const auto entries = history();
    const struct {
        const char* id;
        const char* point;
        std::expected<rt::Still, std::string> result;
    } cases[] = {
        {"rec", "s1", rt::Still{rt::Private{"x.png"}}},
        {"rec", "s2", rt::Still{rt::Saved{"/home/u/a.png", {}}}},
        {"rec", "m1", std::unexpected("recording_still_unavailable")},
        {"rec", "nope", std::unexpected("recording_still_unavailable")},
        {"v2", "s", std::unexpected("recording_timeline_unavailable")},
        {"shot", "s", std::unexpected("recording_timeline_unavailable")},
        {"missing", "s", std::unexpected("recording_timeline_unavailable")},
    };
    // Timeline errors come before point errors: v2 does hold a point s with a still, yet its
    // version is refused before the point is looked up. In rec a marker and an unknown point share
    // one code.
    for (const auto& c : cases)
        EXPECT_EQ(still_of_point(entries, c.id, c.point), c.result) << c.id << "/" << c.point;
}

TEST(Review, MarkerDeletionRemovesOnlyMarkers) {
    const struct {
        const char* name;
        const char* id;
        const char* point;
        // Compared in order, so the survivors must keep their places too. Not read when `ok` is
        // false.
        std::vector<std::string> left;  // point ids of the entry afterwards
        bool ok;
    } cases[] = {
        {"both markers sharing an id", "rec", "m2", {"m1", "s1", "s2"}, true},
        {"a still point stays", "rec", "s1", {"m1", "s1", "m2", "m2", "s2"}, true},
        {"no match changes nothing", "rec", "zz", {"m1", "s1", "m2", "m2", "s2"}, true},
        {"any timeline version", "v2", "m", {"s"}, true},
        {"no timeline", "shot", "m", {}, false},
        {"no entry", "missing", "m", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto entries = history();
        const auto before = entries;
        auto removed = remove_markers(entries, c.id, c.point);
        if (!c.ok) {
            EXPECT_EQ(removed.error(), "recording_timeline_unavailable");
            // A refused removal must leave the whole list as it was.
            EXPECT_EQ(entries, before);
            continue;
        }
        ASSERT_TRUE(removed);
        std::vector<std::string> left;
        // Only rec and v2 get here, at positions 0 and 1 of the history. The `std::string` makes
        // this a comparison of text and not of pointers.
        for (const auto& p : entries[c.id == std::string("v2") ? 1 : 0].recording_timeline->points)
            left.push_back(p.id);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(entries.back(), before.back()) << "the later entry of the same id is untouched";
    }
}

TEST(Review, StillFileMustBeARegularFile) {
    platform::testing::ScopedTempDir dir;
    const auto file = dir.write("a.png", "x");
    EXPECT_TRUE(check_still_file(file));
    // A directory exists but is no regular file, so it gets the same code as a path where nothing
    // exists.
    for (const auto& bad : {dir.path(), dir / "gone.png"})
        EXPECT_EQ(check_still_file(bad).error(), "recording_still_unavailable") << bad;
}

}  // namespace
}  // namespace quillex::timeline
