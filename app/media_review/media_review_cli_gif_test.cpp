/*
 * Tests the command line's GIF export from its checks to the finished file. The checks, the
 * default box and the default clip run against tables of requests and expected answers. The job
 * tests then call cli_gif_run on a temporary folder, with the probed facts supplied by hand. A
 * slot has to be taken before each run, and taking it again for the next one works only if the run
 * before gave it up, after a failure as well as after a success.
 */
#include "app/media_review/media_review_cli_gif.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/media_review/test_video.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/scoped_umask.hpp"
#include "quillex/platform/clock.hpp"

namespace quillex::media_review {
namespace {

namespace fs = std::filesystem;
// NaN compares false with everything, so a plain "less than zero" test would let it through; the
// end check has to refuse it by other means.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Links get two cases of their own: a link at the output counts as an existing file even when its
// target is missing, and a link to a real folder is refused as the output's folder.
TEST(GifCliChecks, RefuseInTheRequestsOrder) {
    platform::testing::ScopedTempDir temp;
    temp.write("taken.gif", "x");
    // The target is never created, so a check that followed the link would report the name as
    // free.
    fs::create_symlink(temp.path() / "nowhere", temp.path() / "dangling.gif");
    fs::create_directories(temp.path() / "real");
    fs::create_directory_symlink(temp.path() / "real", temp.path() / "linked");
    const fs::path fresh = temp.path() / "new.gif";
    // Starts from a request that passes and applies one change, so a refusal can come only from
    // what the case altered.
    const auto request = [&](auto change) {
        GifCliRequest r;
        r.output = fresh;
        r.fps = 10;
        change(r);
        return r;
    };
    // No message means the request must be accepted.
    struct Case {
        GifCliRequest request;
        std::optional<std::string> message;
    };
    // A start of -0.0 is accepted because it compares equal to zero. An end equal to the start is
    // refused, since a clip from 5 to 5 would be empty.
    const Case cases[] = {
        {request([](GifCliRequest&) {}), std::nullopt},
        {request([&](GifCliRequest& r) {
             r.output = temp.path() / "taken.gif";
             r.fps = 12;  // the output is looked at first
         }),
         (temp.path() / "taken.gif").string() + " already exists. Choose a new file."},
        {request([&](GifCliRequest& r) { r.output = temp.path() / "dangling.gif"; }),
         (temp.path() / "dangling.gif").string() + " already exists. Choose a new file."},
        {request([&](GifCliRequest& r) { r.output = temp.path() / "gone" / "a.gif"; }),
         "Output folder " + (temp.path() / "gone").string() + " does not exist."},
        {request([&](GifCliRequest& r) { r.output = temp.path() / "linked" / "a.gif"; }),
         "Output folder " + (temp.path() / "linked").string() + " does not exist."},
        {request([](GifCliRequest& r) { r.start = -1; }),
         "GIF start must be a finite non-negative number of seconds."},
        {request([](GifCliRequest& r) { r.start = -0.0; }), std::nullopt},
        {request([](GifCliRequest& r) { r.end = kNaN; }),
         "GIF end must be a finite non-negative number of seconds."},
        {request([](GifCliRequest& r) {
             r.start = 5;
             r.end = 5;
         }),
         "GIF end must be greater than start."},
        {request([](GifCliRequest& r) { r.rate = kInf; }),
         "Playback rate must be between 0.25 and 2.0."},
        {request([](GifCliRequest& r) { r.rate = 0.2; }),
         "Playback rate must be between 0.25 and 2.0."},
        {request([](GifCliRequest& r) { r.width = 1281; }),
         "GIF width must be between 1 and 1280 pixels."},
        {request([](GifCliRequest& r) { r.height = 0; }),
         "GIF height must be between 1 and 4096 pixels."},
        {request([](GifCliRequest& r) { r.fps = 12; }), "GIF fps must be 10, 15, or 24."},
    };
    for (const Case& c : cases) {
        auto refused = cli_gif_check(c.request);
        // Stops the test on a mismatch, because the lines below dereference both optionals.
        ASSERT_EQ(refused.has_value(), c.message.has_value()) << c.request.output;
        if (!refused) continue;
        EXPECT_EQ(refused->message, *c.message);
        EXPECT_EQ(refused->code, CliCode::invalid_arguments);
    }
}

TEST(GifCliDefaults, BoxFollowsTheSourceAspect) {
    struct Case {
        std::optional<std::uint32_t> width, height;
        std::uint32_t sw, sh;
        GifBox box;
    };
    // A height of 200 at 1920 x 1080 works out to 355.6 wide and is expected as 356, while a width
    // of 100 at 1080 x 1920 works out to 177.8 high and is expected as 177. A 320 wide source is
    // not enlarged to 640. A height of 4000 would need a width of 7111, which is held at 1280.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 1920, 1080, {640, 360}},
        {std::nullopt, 200, 1920, 1080, {356, 200}},
        {100, std::nullopt, 1080, 1920, {100, 177}},
        {300, 100, 1920, 1080, {300, 100}},
        {std::nullopt, std::nullopt, 320, 240, {320, 240}},
        {std::nullopt, 4000, 1920, 1080, {1280, 4000}},  // clamped
    };
    for (const Case& c : cases)
        EXPECT_EQ(cli_gif_box(c.width, c.height, c.sw, c.sh), c.box) << c.sw << "x" << c.sh;
}

// At rate 2, 15 s of GIF uses up 30 s of video, hence the range 0 to 30. A given end is cut only
// to the duration, so 2 to 100 becomes 2 to 60 although that is longer than 15 s. From 50 the
// default end would be 65, cut to 60.
TEST(GifCliDefaults, TheClipEndsAtFifteenSecondsOfGifOrTheVideo) {
    GifCliRequest r;
    r.rate = 2;
    auto edit = cli_gif_edit(r, 60, 1920, 1080);
    ASSERT_EQ(edit.ranges.size(), 1u);
    EXPECT_EQ(edit.ranges[0], (Range{0, 30}));
    r = {};
    r.start = 2;
    r.end = 100;
    EXPECT_EQ(cli_gif_edit(r, 60, 1920, 1080).ranges[0], (Range{2, 60}));
    r = {};
    r.start = 50;
    EXPECT_EQ(cli_gif_edit(r, 60, 1920, 1080).ranges[0], (Range{50, 60}));
}

class GifCliJobTest : public ::testing::Test {
  protected:
    // Only names the source: a test that renders must create take.mp4 itself.
    GifCliJob job(GifCliRequest request, MediaProbe facts) {
        GifCliJob j;
        if (auto found = encoding::find_ffmpeg()) j.ffmpeg = *found;
        j.source = temp_.path() / "take.mp4";
        j.request = std::move(request);
        j.facts = facts;
        return j;
    }
    // Sorted because directory iteration has no fixed order.
    std::vector<std::string> names() {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(temp_.path()))
            found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }
    platform::testing::ScopedTempDir temp_;
    GifExportSlot slot;
};

// No source file is ever written here, so these refusals must come from the request and the facts
// alone, and the folder must still be empty afterwards.
TEST_F(GifCliJobTest, LimitsAndBadEditsAreTheRequestsFaultAndLeaveNothing) {
    struct Case {
        GifCliRequest request;
        MediaProbe facts;
        CliFailure failure;
    };
    // At rate 2 the default clip is 30 s of video, or exactly 15 s of GIF. The length is therefore
    // allowed, and it is 150 frames of 640 x 360 that go over the limits.
    GifCliRequest fast;
    fast.output = temp_.path() / "out.gif";
    fast.fps = 10;
    fast.rate = 2;
    GifCliRequest late = fast;
    late.rate.reset();
    // One second past the end of the 60 s video.
    late.start = 61;
    GifCliRequest cropped = fast;
    cropped.crop = Crop{0, 0, 4000, 100};
    const Case cases[] = {
        {fast,
         {60, 1920, 1080},
         {"GIF export exceeds maximum duration (15s) or pixel/frame limits.",
          CliCode::invalid_arguments}},
        {late,
         {60, 1920, 1080},
         {"Invalid GIF clip range or crop parameters for this video.", CliCode::invalid_arguments}},
        {cropped,
         {60, 1920, 1080},
         {"Invalid GIF clip range or crop parameters for this video.", CliCode::invalid_arguments}},
        {fast, {60, 0, 1080}, {"Could not determine video dimensions.", CliCode::failure}},
    };
    for (const Case& c : cases) {
        auto active = slot.take("cli");
        ASSERT_TRUE(active);
        auto result = cli_gif_run(job(c.request, c.facts), *active);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.failure);
        EXPECT_TRUE(names().empty());
    }
    // The same clip in a 480 x 270 box fits.
    GifCliRequest narrow = fast;
    // Narrowing the box is the only change, which shows that the refusal above was about pixels:
    // 150 frames come to 19.4 million pixels here against 34.6 million at 640 x 360.
    narrow.width = 480;
    EXPECT_EQ(cli_gif_box(narrow.width, narrow.height, 1920, 1080), (GifBox{480, 270}));
    auto plan =
        plan_gif(*validate_edit(cli_gif_edit(narrow, 60, 1920, 1080), false), {480, 270, 10});
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->frame_count, 150u);
}

TEST_F(GifCliJobTest, RendersBesideTheOutputAndNeverReplacesIt) {
    GifCliJob j = job({}, {2, 320, 240});
    ASSERT_FALSE(j.ffmpeg.empty()) << "FFmpeg is part of the build's dependencies";
    ASSERT_TRUE(testing::make_test_video(j.ffmpeg, j.source, "size=320x240:rate=30:duration=2"));
    j.request.output = temp_.path() / "out.gif";
    j.request.fps = 10;
    j.request.end = 1;
    auto active = slot.take("cli");
    ASSERT_TRUE(active);
    // A staged file a week old may be what an earlier export kept: it stays.
    const fs::path kept = temp_.write(".quillex-export-kept01.gif", "GIF8");
    // Eight days, a full day past the week.
    const auto week_ago = std::chrono::duration_cast<std::chrono::seconds>(
        (platform::system_clock().now() - std::chrono::hours(8 * 24)).time_since_epoch());
    // The first entry is the access time, the second the modification time.
    const timespec times[2] = {{week_ago.count(), 0}, {week_ago.count(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, kept.c_str(), times, 0), 0);
    // A new file made with mode 0666 becomes 0664 under this mask, so the mode check below can
    // tell it from a 0600 temporary file.
    const platform::testing::ScopedUmask umask(002);
    auto result = cli_gif_run(j, *active);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->path, j.request.output);
    // The user's file, not a private temporary one.
    EXPECT_EQ(platform::testing::file_mode(j.request.output.c_str()), 0664u);
    EXPECT_EQ(result->width, 320u);
    EXPECT_EQ(result->height, 240u);
    // One second at 10 fps.
    EXPECT_EQ(result->frames, 10u);
    EXPECT_EQ(result->bytes, fs::file_size(j.request.output));
    // The run's own staged file is gone, while the older one is untouched.
    EXPECT_EQ(names(),
              (std::vector<std::string>{".quillex-export-kept01.gif", "out.gif", "take.mp4"}));

    // An output that appeared after the checks stays as it was.
    temp_.write("late.gif", "mine");
    j.request.output = temp_.path() / "late.gif";
    active = slot.take("cli");
    ASSERT_TRUE(active);
    auto clash = cli_gif_run(j, *active);
    ASSERT_FALSE(clash);
    // The request itself was valid, so the clash is a failure and not an invalid argument.
    EXPECT_EQ(clash.error().code, CliCode::failure);
    EXPECT_EQ(temp_.read("late.gif"), "mine");
    EXPECT_EQ(names(), (std::vector<std::string>{".quillex-export-kept01.gif", "late.gif",
                                                 "out.gif", "take.mp4"}));
    // The slot is free after each job.
    auto next = slot.take("next");
    ASSERT_TRUE(next);
    // No job runs on this last take, so the test has to release it itself.
    unregister_gif_export(*next);
}

}  // namespace
}  // namespace quillex::media_review
