/*
 * Tests the clip export in three layers: the request checks, the edit built from a probe, and
 * whole runs with a real FFmpeg. The run tests share a fixture that generates a three-second video
 * in a temporary folder and fills in the job, which each test then changes step by step. After
 * most runs they list the folder, so a leftover staging folder or partial clip would fail them.
 */
#include "app/media_review/media_review_cli_clip.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/media_review/test_video.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::media_review {
namespace {

namespace fs = std::filesystem;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ClipCliChecks, RefuseInTheRequestsOrder) {
    platform::testing::ScopedTempDir temp;
    temp.write("taken.mp4", "x");
    fs::create_directories(temp.path() / "real");
    // The link points to a real directory, so a check that refused linked folders would fail the
    // case that expects no message.
    fs::create_directory_symlink(temp.path() / "real", temp.path() / "linked");
    // Starts from a request that passes and changes only what the case names, so a refusal can be
    // traced to that change.
    const auto request = [&](auto change) {
        ClipCliRequest r;
        r.output = temp.path() / "new.mp4";
        change(r);
        return r;
    };
    struct Case {
        ClipCliRequest request;
        std::optional<std::string> message;
    } cases[] = {
        {request([](ClipCliRequest&) {}), std::nullopt},
        {request([&](ClipCliRequest& r) {
             r.output = temp.path() / "taken.mp4";
             // A rate of 9 is out of range too, yet the expected text is about the output, which
             // pins the order of the checks.
             r.rate = 9;  // the output is looked at first
         }),
         (temp.path() / "taken.mp4").string() + " already exists. Choose a new file."},
        {request([&](ClipCliRequest& r) { r.output = temp.path() / "real"; }),
         (temp.path() / "real").string() + " already exists. Choose a new file."},
        {request([&](ClipCliRequest& r) { r.output = temp.path() / "gone" / "a.mp4"; }),
         "Output folder " + (temp.path() / "gone").string() + " does not exist."},
        // The clip's folder may be a link to one.
        {request([&](ClipCliRequest& r) { r.output = temp.path() / "linked" / "a.mp4"; }),
         std::nullopt},
        {request([](ClipCliRequest& r) { r.start = -1; }),
         "Clip start must be a finite non-negative number of seconds."},
        {request([](ClipCliRequest& r) { r.start = -0.0; }), std::nullopt},
        {request([](ClipCliRequest& r) { r.end = kNaN; }),
         "Clip end must be a finite non-negative number of seconds."},
        {request([](ClipCliRequest& r) {
             // Equal times would keep nothing, so the end has to be strictly later than the start.
             r.start = 2;
             r.end = 2;
         }),
         "Clip end must be greater than start."},
        {request([](ClipCliRequest& r) { r.rate = 0.2; }),
         "Playback rate must be between 0.25 and 2.0."},
        {request([](ClipCliRequest& r) { r.volume = 1.5; }), "Volume must be between 0.0 and 1.0."},
    };
    for (const Case& c : cases) {
        auto refused = cli_clip_check(c.request);
        if (!c.message) {
            EXPECT_FALSE(refused) << refused->message;
            continue;
        }
        // ASSERT is needed here because the next lines dereference the optional.
        ASSERT_TRUE(refused) << *c.message;
        EXPECT_EQ(refused->message, *c.message);
        EXPECT_EQ(refused->code, CliCode::invalid_arguments);
    }
}

TEST(ClipCliEdit, EndIsCutToTheDuration) {
    ClipCliRequest r;
    r.end = 9;
    // Negative zero passes the check, as a case above shows, so the edit has to cope with it.
    r.start = -0.0;
    EditRequest edit = cli_clip_edit(r, {4, 320, 240});
    ASSERT_EQ(edit.ranges.size(), 1u);
    EXPECT_EQ(edit.ranges[0], (Range{0, 4}));
    // The comparison above cannot tell -0.0 from 0.0, since they compare equal. Only the sign bit
    // shows that the start was normalised.
    EXPECT_FALSE(std::signbit(edit.ranges[0].start));
    r.end = 3;
    EXPECT_EQ(cli_clip_edit(r, {4, 320, 240}).ranges[0], (Range{0, 3}));
}

// Holds a job that is ready to run except for its output and range. The temporary folder is a
// member, so each test gets its own, with the generated recording inside.
class ClipCliJobTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto found = encoding::find_ffmpeg();
        ASSERT_TRUE(found) << "FFmpeg is part of the build's dependencies";
        job_.ffmpeg = *found;
        job_.source = temp_.path() / "rec.mp4";
        ASSERT_TRUE(testing::make_test_video(job_.ffmpeg, job_.source,
                                             "size=320x240:rate=30:duration=3", true));
        // The facts are written by hand to match the generated video, three seconds at 320 by 240,
        // so these tests do not depend on a probe.
        job_.facts = MediaProbe{3, 320, 240};
    }
    // Only the clip (or nothing) is left in the folder.
    std::vector<std::string> entries() {
        std::vector<std::string> names;
        // The source recording is left out, so an empty list means that a run added nothing.
        for (const auto& e : fs::directory_iterator(temp_.path()))
            if (e.path() != job_.source) names.push_back(e.path().filename().string());
        return names;
    }
    platform::testing::ScopedTempDir temp_;
    ClipCliJob job_;
};

TEST_F(ClipCliJobTest, WritesTheClipExactlyThereWithItsSound) {
    job_.request.output = temp_.path() / "clip.mp4";
    job_.request.start = 1;
    job_.request.end = 60;  // past the end: cut to the duration
    auto done = cli_clip_run(job_);
    ASSERT_TRUE(done) << done.error().message;
    // The end of 60 is cut to 3, and 3 - 1 at the default rate gives 2 seconds.
    EXPECT_DOUBLE_EQ(done->duration, 2);
    EXPECT_EQ(done->width, 320u);
    EXPECT_EQ(done->height, 240u);
    EXPECT_EQ(entries(), std::vector<std::string>{"clip.mp4"});
    // An audio-only clip has no picture size.
    job_.request.output = temp_.path() / "sound.m4a";
    // The range from the first run is kept, so this is the same cut without its picture.
    job_.request.audio_only = true;
    auto sound = cli_clip_run(job_);
    ASSERT_TRUE(sound) << sound.error().message;
    EXPECT_EQ(sound->width, 0u);
    EXPECT_GT(fs::file_size(temp_.path() / "sound.m4a"), 0u);
}

TEST_F(ClipCliJobTest, NoKeptRangeOrAFileThatAppearedIsRefusedLeavingNothing) {
    job_.request.output = temp_.path() / "clip.mp4";
    // With no end given, the range becomes 3 to 3. Validation refuses it, so the export does not
    // start.
    job_.request.start = 3;  // at the end: nothing is kept
    auto empty = cli_clip_run(job_);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), (CliFailure{"Invalid clip range or crop parameters for this media.",
                                         CliCode::invalid_arguments}));
    EXPECT_TRUE(entries().empty());

    job_.request.start = 0.5;
    // An empty path stands for no FFmpeg found. The range is valid again, so the run gets past
    // validation and fails for this reason.
    job_.ffmpeg.clear();
    auto missing = cli_clip_run(job_);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, kClipFfmpeg);
    EXPECT_TRUE(entries().empty());

    job_.ffmpeg = *encoding::find_ffmpeg();
    // cli_clip_run does not call cli_clip_check, so this is a file that turned up after the
    // checks. The export itself has to refuse it and leave its content alone.
    temp_.write("clip.mp4", "mine");
    auto taken = cli_clip_run(job_);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().code, CliCode::invalid_arguments);
    EXPECT_EQ(temp_.read("clip.mp4"), "mine");
    EXPECT_EQ(entries(), std::vector<std::string>{"clip.mp4"});

    // The occupied clip.mp4 is still there, so the expected message also shows that a missing
    // source is reported ahead of a taken output.
    fs::remove(job_.source);
    auto gone = cli_clip_run(job_);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message, "Recording was moved or deleted.");
}

}  // namespace
}  // namespace quillex::media_review
