// Linking a capture to the recording it was taken in: which timeline gets
// the point, what a replaced point's still becomes, and that a failed store
// leaves no file and no change behind.
#include "app/timeline/stills.hpp"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include "app/recording/recording_files.hpp"
#include "app/settings/history_test_fixture.hpp"

namespace quillex::timeline {
namespace {

namespace fs = std::filesystem;
namespace rt = recording_timeline;
using file_names::testing::read_text;
using file_names::testing::write_text;
using settings::HistoryEntry;

// Joins a history fixture with a recordings folder and counts what the services are told. Tests
// set up session.json, history entries or both, call one function and then read the files back.
class Stills : public settings::testing::HistoryFixture {
  protected:
    fs::path recordings() const { return recording::recordings_folder_in(data()); }
    // Spelled out instead of taken from recording_stills_folder_in, so a change of the folder's
    // name on disk makes these tests fail.
    fs::path stills() const { return data() / "recording-stills"; }

    // The result holds a pointer to history and callbacks that capture this fixture, so it must
    // not outlive either.
    StillServices services_for(settings::History& history) {
        StillServices s;
        s.data_folder = data();
        s.history = &history;
        s.timeline_changed = [this] { ++changed; };
        s.report = [this](const std::string& error) { reports.push_back(error); };
        return s;
    }
    // Returns void because ASSERT_TRUE can only be used in functions that do. The manifest gets
    // version 2, one segment and a timeline for the given session.
    void write_manifest(const std::string& session, std::vector<rt::Point> points = {}) {
        fs::create_directories(recordings());
        ASSERT_TRUE(recording::write_session_manifest(
            recordings(), {2, {"seg.mp4"}, session, rt::Timeline{1, session, std::move(points)}}));
    }
    std::vector<std::string> still_files() const {
        std::vector<std::string> names;
        // With an error code a missing folder gives an empty list instead of an exception. Tests
        // that expect no stills rely on this, as the folder may not have been created.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(stills(), ec))
            names.push_back(e.path().filename().string());
        return names;
    }
    static HistoryEntry recording_entry(std::string id, std::string session,
                                        std::vector<rt::Point> points = {}) {
        // The path is built from session before the next statement moves it away; swapping the two
        // would leave the path without its file name.
        HistoryEntry e = entry(std::move(id), "save", "/v/" + session);
        e.recording_timeline = rt::Timeline{1, std::move(session), std::move(points)};
        return e;
    }

    int changed = 0;
    std::vector<std::string> reports;
    // Four bytes are enough, because add_timeline_still_bytes stores what it is given without
    // decoding it.
    const std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G'};
};

TEST_F(Stills, WhileRecordingThePointGoesToSessionJson) {
    write_manifest("Rec.mp4");
    settings::History& history = make_history();
    add_timeline_saved_still(services_for(history), CapturePoint{"Rec.mp4", "p1", 2500},
                             "/home/u/shot.png");
    auto manifest = recording::read_session_manifest(recordings());
    // Fatal, since the checks below go through both optionals.
    ASSERT_TRUE(manifest && manifest->timeline);
    EXPECT_EQ(manifest->timeline->points,
              (std::vector<rt::Point>{{"p1", 2500, {}, rt::Saved{"/home/u/shot.png", {}}}}));
    EXPECT_EQ(changed, 0) << "no event while the recording runs";
    EXPECT_TRUE(reports.empty());
}

// A saved capture renamed while its recording runs stays its still: the
// running recording's session.json follows the new path; other points and
// a manifest without the file are left as they were.
TEST_F(Stills, ARenamedSavedStillIsRelinkedInTheRunningRecording) {
    // The first path contains "/./" while the rename below names the file without it. The still
    // has to match all the same, so paths are not compared as plain text.
    write_manifest("Rec.mp4", {{"a", 1, {}, rt::Saved{"/home/u/./shot.png", {}}},
                               {"b", 2, {}, rt::Saved{"/home/u/other.png", {}}},
                               {"c", 3, {}, rt::Private{"x.png"}}});
    EXPECT_EQ(relink_running_saved_stills(data(), "/home/u/shot.png", "/home/u/new.png"),
              std::nullopt);
    auto manifest = recording::read_session_manifest(recordings());
    ASSERT_TRUE(manifest && manifest->timeline);
    EXPECT_EQ(manifest->timeline->points,
              (std::vector<rt::Point>{{"a", 1, {}, rt::Saved{"/home/u/new.png", {}}},
                                      {"b", 2, {}, rt::Saved{"/home/u/other.png", {}}},
                                      {"c", 3, {}, rt::Private{"x.png"}}}));
    EXPECT_EQ(manifest->segments, std::vector<std::string>{"seg.mp4"});

    // Nothing matches gone.png, so the call returns before writing, and the file's text has to
    // stay the same.
    const std::string before = read_text(recordings() / "session.json");
    EXPECT_EQ(relink_running_saved_stills(data(), "/home/u/gone.png", "/home/u/x.png"),
              std::nullopt);
    EXPECT_EQ(read_text(recordings() / "session.json"), before);
}

// The session has a timeline in session.json and in two history entries. The point has to land in
// the first matching entry, at index 1, and in neither of the other two places.
TEST_F(Stills, TheHistoryEntryWinsOverTheManifest) {
    write_manifest("Rec.mp4");
    write_history({recording_entry("other", "Other.mp4"), recording_entry("first", "Rec.mp4"),
                   recording_entry("second", "Rec.mp4")});
    settings::History& history = make_history();
    add_timeline_still_bytes(services_for(history), CapturePoint{"Rec.mp4", "p1", 7}, png, "jpg");

    const auto entries = file_entries();
    // Fatal, because points[0] is read next.
    ASSERT_EQ(entries[1].recording_timeline->points.size(), 1u);
    const rt::Point& point = entries[1].recording_timeline->points[0];
    const auto* own = std::get_if<rt::Private>(&*point.still);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->name.ends_with(".jpg")) << own->name;
    // A UUID in text form has 36 characters and ".jpg" has 4, so the name has 40.
    EXPECT_EQ(own->name.size(), 36u + 4u);
    EXPECT_THAT(still_files(), ::testing::ElementsAre(own->name)) << "no temporary left";
    EXPECT_TRUE(entries[2].recording_timeline->points.empty()) << "only the first entry";
    EXPECT_TRUE(recording::read_session_manifest(recordings())->timeline->points.empty());
    // The file and the list in memory are compared whole, so a write that updated just one of them
    // would fail here.
    EXPECT_EQ(history.lock().entries(), entries) << "memory matches the file";
    EXPECT_EQ(changed, 1);
}

TEST_F(Stills, PixelsBecomeAPngStillThatDecodesToThem) {
    write_manifest("Rec.mp4");
    settings::History& history = make_history();
    image::Image picture;
    picture.width = 3;
    picture.height = 2;
    picture.stride = 12;
    // Three pixels of four bytes make a row of 12, and two rows make 24 bytes. Every fourth byte
    // is an opaque alpha of 255; the largest other value is 22 * 10 = 220, which fits in a byte.
    for (std::uint8_t i = 0; i < 24; ++i) picture.pixels.push_back(i % 4 == 3 ? 255 : i * 10);
    add_timeline_still(services_for(history), CapturePoint{"Rec.mp4", "p1", 40}, picture);

    const auto points = recording::read_session_manifest(recordings())->timeline->points;
    ASSERT_EQ(points.size(), 1u);
    const auto* own = std::get_if<rt::Private>(&*points[0].still);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->name.ends_with(".png")) << own->name;
    EXPECT_TRUE(reports.empty());
    const std::string bytes = read_text(stills() / own->name);
    auto decoded = image::decode_image(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        image::Format::Png);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->width, 3u);
    EXPECT_EQ(decoded->height, 2u);
    // The second row starts at byte 12 of the source, so a mistake in the stride would show here.
    // Reading 12 bytes from row() ignores any padding the decoded picture may have.
    EXPECT_EQ(std::vector<std::uint8_t>(decoded->row(1), decoded->row(1) + 12),
              std::vector<std::uint8_t>(picture.row(1), picture.row(1) + 12));
}

TEST_F(Stills, NoTimelineOfTheSessionLinksNothing) {
    write_manifest("Rec.mp4");
    settings::History& history = make_history();
    // Tries no capture point at all and then one whose session has no timeline. The empty stills
    // folder afterwards shows that the bytes were not written first and cleaned up later.
    for (std::optional<CapturePoint> point :
         {std::optional<CapturePoint>{}, std::optional(CapturePoint{"Gone.mp4", "p", 1})})
        add_timeline_still_bytes(services_for(history), point, png, "png");
    EXPECT_TRUE(recording::read_session_manifest(recordings())->timeline->points.empty());
    EXPECT_TRUE(still_files().empty());
    EXPECT_TRUE(reports.empty());
}

TEST_F(Stills, SameIdReplacesThePointAndItsPrivateStill) {
    fs::create_directories(stills());
    const std::string old_name = "0b7e0c6e-2c1e-4a53-9a57-3c2f1d3f0a11.png";
    write_text(stills() / old_name, "old");
    // p1 owns a private file and p2 has no still. Adding p1 again has to move it behind p2, give
    // it the saved path and delete the old file.
    write_manifest("Rec.mp4", {{"p1", 1, {}, rt::Private{old_name}}, {"p2", 2, {}, {}}});
    settings::History& history = make_history();
    add_timeline_saved_still(services_for(history), CapturePoint{"Rec.mp4", "p1", 9}, "/u/a.png");
    const auto points = recording::read_session_manifest(recordings())->timeline->points;
    EXPECT_EQ(points, (std::vector<rt::Point>{{"p2", 2, {}, {}},
                                              {"p1", 9, {}, rt::Saved{"/u/a.png", {}}}}));
    EXPECT_FALSE(fs::exists(stills() / old_name));
}

TEST_F(Stills, FailedStoreLeavesNoNewFileAndNoChange) {
    write_history({recording_entry("r", "Rec.mp4")});
    settings::History& history = make_history();
    // Copied while history.json is still intact, to compare with the list in memory after the
    // failed store.
    const auto before = history.lock().entries();
    // history.json cannot be replaced while a folder stands at its name.
    fs::remove(history_path());
    write_text(history_path() / "keep", "x");
    add_timeline_still_bytes(services_for(history), CapturePoint{"Rec.mp4", "p", 1}, png, "png");
    EXPECT_EQ(history.lock().entries(), before);
    // The still was written before the store was tried, so an empty folder shows that it was
    // removed again.
    EXPECT_TRUE(still_files().empty());
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(changed, 0);
}

TEST_F(Stills, PrivateStillIsWrittenWithoutReplacing) {
    fs::create_directories(stills());
    write_text(stills() / "a.png", "first");
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    // The name is taken, so the bytes reach a temporary file and the final rename is what fails.
    // The message prefix checked below belongs to that step.
    auto clash = write_private_still(stills(), "a.png", bytes);
    ASSERT_FALSE(clash);
    EXPECT_THAT(clash.error(), ::testing::StartsWith("failed to persist temporary file: "));
    EXPECT_EQ(read_text(stills() / "a.png"), "first");
    EXPECT_THAT(still_files(), ::testing::ElementsAre("a.png")) << "temporary removed";
    // The folder "new" does not exist yet; write_private_still has to create it.
    ASSERT_TRUE(write_private_still(stills() / "new", "b.png", bytes));
    EXPECT_EQ(read_text(stills() / "new" / "b.png"), "\x01\x02\x03");
}

}  // namespace
}  // namespace quillex::timeline
