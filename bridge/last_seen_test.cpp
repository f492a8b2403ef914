/*
 * Checks the timestamp format and the update of last-seen.json by comparing the file's full text,
 * so key order and spacing are pinned as well. Fixed times are passed in, which makes the expected
 * text exact.
 */
#include "bridge/last_seen.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "shared/file_names/testing_folder.hpp"

namespace quillex::bridge {
namespace {

namespace fs = std::filesystem;
using file_names::testing::read_text;
using file_names::testing::write_text;
using namespace std::chrono;

// 2026-03-01T09:15:02.417Z and a little more, to see the truncation.
const system_clock::time_point at =
    system_clock::time_point(milliseconds(1772356502417) + microseconds(999));

TEST(LastSeenTime, UtcWithTruncatedMilliseconds) {
    EXPECT_EQ(last_seen_time(at), "2026-03-01T09:15:02.417Z");
    // An hour before 1970 is a negative count and is clamped to the epoch.
    EXPECT_EQ(last_seen_time(system_clock::time_point(-hours(1))), "1970-01-01T00:00:00.000Z");
}

class LastSeenTest : public ::testing::Test {
  protected:
    fs::path record() const { return folder.path() / "bridge/last-seen.json"; }
    file_names::testing::TestFolder folder;
};

TEST_F(LastSeenTest, KeepsOneEntryPerBrowser) {
    ASSERT_TRUE(update_last_seen(folder.path(), Browser::other, "1.0", at));
    // Recording `other` first shows that it does not even create the file.
    EXPECT_FALSE(fs::exists(record()));
    ASSERT_TRUE(update_last_seen(folder.path(), Browser::firefox, "1.0", at));
    EXPECT_EQ(read_text(record()), R"({"firefox":{"at":"2026-03-01T09:15:02.417Z","ext":"1.0"}})");
    ASSERT_TRUE(update_last_seen(folder.path(), Browser::edge, "2.0", at));
    ASSERT_TRUE(update_last_seen(folder.path(), Browser::firefox, "1.1", at + seconds(1)));
    // Edge was added second but comes first, because the keys are sorted. Firefox has its new
    // version and time, while Edge's entry is unchanged.
    EXPECT_EQ(read_text(record()), R"({"edge":{"at":"2026-03-01T09:15:02.417Z","ext":"2.0"},)"
                                   R"("firefox":{"at":"2026-03-01T09:15:03.417Z","ext":"1.1"}})");
    ASSERT_TRUE(update_last_seen(folder.path(), Browser::other, "9", at));
    EXPECT_NE(read_text(record()).find("edge"), std::string::npos);
}

TEST_F(LastSeenTest, DropsWhatIsNoBrowserEntryAndStartsAfreshFromABadRecord) {
    const std::string fresh = R"({"chrome":{"at":"2026-03-01T09:15:02.417Z","ext":"3"}})";
    // In the first case `other` is never kept, `mosaic` is no known browser and `edge` is not an
    // object, while `brave` survives with contents this code does not know. The remaining ones are
    // an array, an object with trailing text, a cut-off object, and well-formed JSON whose padding
    // alone exceeds 65,536 bytes, so only its size rules it out.
    const struct {
        std::string previous;
        std::string expected;
    } cases[] = {
        {R"({"other":{"x":1},"mosaic":{},"edge":"old","brave":{"kept":[1]}})",
         R"({"brave":{"kept":[1]},"chrome":{"at":"2026-03-01T09:15:02.417Z","ext":"3"}})"},
        {"[1,2]", fresh},
        {R"({"edge":{}} x)", fresh},
        {"{", fresh},
        {R"({"edge":{"pad":")" + std::string(65537, 'a') + "\"}}", fresh},
    };
    for (const auto& c : cases) {
        write_text(record(), c.previous);
        ASSERT_TRUE(update_last_seen(folder.path(), Browser::chrome, "3", at));
        EXPECT_EQ(read_text(record()), c.expected) << c.previous.substr(0, 60);
    }
}

TEST_F(LastSeenTest, AFailedUpdateLeavesNoTemporaryFile) {
    // A folder where the record belongs: the move over it fails.
    fs::create_directories(record() / "blocked");
    EXPECT_FALSE(update_last_seen(folder.path(), Browser::firefox, "1.0", at));
    // The blocking folder must be the only entry left, which shows that the temporary file is
    // gone.
    for (const auto& entry : fs::directory_iterator(folder.path() / "bridge"))
        EXPECT_EQ(entry.path().filename(), "last-seen.json");
}

}  // namespace
}  // namespace quillex::bridge
