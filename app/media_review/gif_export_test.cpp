/*
 * Exercises the export slot on its own and then whole exports against a real FFmpeg. The slot
 * tests drive take, cancel and unregister_gif_export by hand, without rendering. The fixture makes
 * a short video, builds jobs for it and lists the output folder, so that each outcome can be
 * judged by the result, the files left there and whether the slot can be taken again.
 */
#include "app/media_review/gif_export.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/media_review/ffmpeg_runner.hpp"
#include "app/media_review/test_video.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::media_review {
namespace {

namespace fs = std::filesystem;

TEST(GifSlotTest, OneExportAtATimeAndCancelByToken) {
    GifExportSlot slot;
    auto first = slot.take("t1");
    ASSERT_TRUE(first);
    EXPECT_EQ(slot.take("t2").error(), kGifFailed);
    EXPECT_FALSE(slot.cancel("t2"));
    EXPECT_TRUE(slot.cancel("t1"));
    EXPECT_FALSE(slot.cancel("t1"));  // already cancelled
    EXPECT_EQ((*first)->state, ActiveGifExport::cancelled);
    unregister_gif_export(*first);
    EXPECT_FALSE(slot.cancel("t1"));
    auto next = slot.take("t3");
    ASSERT_TRUE(next);
    (*next)->state = ActiveGifExport::committed;
    EXPECT_FALSE(slot.cancel("t3"));  // a committed GIF is being placed
    unregister_gif_export(*next);
    // Nothing runs: the shutdown hook returns at once.
    slot.cancel_and_wait();
}

// Both slots use the same token on purpose: a cancel or an end in one must not reach the other,
// even when the tokens match.
TEST(GifSlotTest, EachSlotHoldsItsOwnExport) {
    GifExportSlot one;
    GifExportSlot other;
    auto first = one.take("same");
    ASSERT_TRUE(first);
    auto second = other.take("same");
    ASSERT_TRUE(second) << "another app's export does not make this one busy";
    EXPECT_TRUE(other.cancel("same"));
    EXPECT_EQ((*first)->state, ActiveGifExport::running);
    unregister_gif_export(*second);
    EXPECT_TRUE(other.take("again"));
    EXPECT_EQ(one.take("again").error(), kGifFailed) << "ending the other export freed this slot";
    unregister_gif_export(*first);
    EXPECT_TRUE(one.take("free"));

    // An export may end after its slot is gone.
    std::shared_ptr<ActiveGifExport> orphan;
    {
        GifExportSlot gone;
        // The slot dies at the end of this block and its state with it, as the export points back
        // only weakly. Unregistering then has no slot to empty and just marks the export finished.
        orphan = *gone.take("late");
    }
    unregister_gif_export(orphan);
    EXPECT_TRUE(orphan->finished);
}

class GifExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto found = encoding::find_ffmpeg();
        ASSERT_TRUE(found) << "FFmpeg is part of the build's dependencies";
        ffmpeg_ = *found;
        fs::create_directories(out());
        source_ = temp_.path() / "take.mp4";
        ASSERT_TRUE(testing::make_test_video(ffmpeg_, source_, "size=320x240:rate=30:duration=3"));
    }
    fs::path out() const { return temp_.path() / "out"; }
    // The range starts at 0 and the rate stays 1, so job(1.0) plans 10 frames at 10 fps. `target`
    // and `start` keep their defaults; a test changes the returned job before it runs it.
    GifExportJob job(double seconds) {
        ReviewEdit edit;
        edit.ranges = {{0, seconds}};
        auto plan = plan_gif(edit, {200, 200, 10});
        EXPECT_TRUE(plan);
        GifExportJob j;
        j.ffmpeg = ffmpeg_;
        j.source = source_;
        j.plan = *plan;
        j.naming.name_template = "animation";
        j.naming.fallback = "fallback";
        j.naming.extension = "gif";
        j.naming.type = "recording";
        j.now = platform::SystemTime(std::chrono::seconds(1'800'000'000));
        j.data_folder = temp_.path() / "data";
        j.output_directory = out();
        j.progress = [this](std::int32_t value) {
            // Frame reports come from FFmpeg's progress reader while 0 and -1 come from the thread
            // that runs the job, so the list is locked.
            std::lock_guard lock(mutex_);
            sent_.push_back(value);
        };
        return j;
    }
    // Lists folders as well as files, so a staging folder left in the output folder would show up
    // as an extra name.
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(out()))
            found.insert(entry.path().filename());
        return found;
    }
    platform::testing::ScopedTempDir temp_;
    fs::path ffmpeg_;
    fs::path source_;
    GifExportSlot slot;
    std::mutex mutex_;
    std::vector<std::int32_t> sent_;
};

TEST_F(GifExportTest, PlacesTheGifAndReportsProgress) {
    auto active = slot.take("ok");
    ASSERT_TRUE(active);
    auto result = run_gif_export(job(1.0), *active);
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->parent_path(), out());
    EXPECT_EQ(names(), std::set<std::string>{(*result)->filename().string()});
    EXPECT_EQ((*result)->extension(), ".gif");
    // With two entries or more, the 0 at the start and the -1 after the commit are separate
    // reports, and the loop below checks what lies between them.
    ASSERT_GE(sent_.size(), 2u);
    EXPECT_EQ(sent_.front(), 0);
    EXPECT_EQ(sent_.back(), -1);
    for (std::size_t i = 1; i + 1 < sent_.size(); ++i) {
        EXPECT_GE(sent_[i], 1);
        EXPECT_LE(sent_[i], 95);
    }
    // The slot is free again.
    auto next = slot.take("again");
    ASSERT_TRUE(next);
    unregister_gif_export(*next);
}

TEST_F(GifExportTest, ACancelLeavesNothingBehind) {
    auto active = slot.take("stop");
    ASSERT_TRUE(active);
    GifExportJob j = job(2.0);
    // Cancelled as soon as the job reports its start.
    j.progress = [this](std::int32_t value) {
        // The 0 is sent before the staging folder is made, so the export still goes on to the
        // render, whose first progress call sees the cancelled state and stops it.
        if (value == 0) slot.cancel("stop");
    };
    auto result = run_gif_export(j, *active);
    // Cancelled is a success that holds no path, hence the two checks on different levels.
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_TRUE(names().empty());
}

TEST_F(GifExportTest, AMissingSourceFailsAndFreesTheSlot) {
    auto active = slot.take("gone");
    ASSERT_TRUE(active);
    GifExportJob j = job(1.0);
    // The source is checked before anything is staged, so `temp` is still empty and there is no
    // file to remove.
    j.source = temp_.path() / "missing.mp4";
    auto result = run_gif_export(j, *active);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kGifFailed);
    EXPECT_TRUE(names().empty());
    auto next = slot.take("next");
    ASSERT_TRUE(next);
    unregister_gif_export(*next);
}

TEST_F(GifExportTest, AFailedRenderLeavesNoStagingBehind) {
    auto active = slot.take("broken");
    ASSERT_TRUE(active);
    GifExportJob j = job(1.0);
    platform::testing::ScopedTempDir other;
    const fs::path junk = other.path() / "junk.mp4";
    // A regular file passes the source check, so the failure comes from FFmpeg, when the staging
    // folder and the temporary file already exist.
    other.write("junk.mp4", "not a video");
    j.source = junk;
    auto result = run_gif_export(j, *active);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kGifFailed);
    EXPECT_TRUE(names().empty());
}

TEST_F(GifExportTest, WithoutFfmpegTheCodeSaysSoAndNothingStays) {
    auto active = slot.take("no-ffmpeg");
    ASSERT_TRUE(active);
    GifExportJob j = job(1.0);
    // An empty path is noticed only in render_committed_gif, after staging, so this also covers
    // the clean-up and shows that the code differs from that of a failed render.
    j.ffmpeg.clear();
    auto result = run_gif_export(j, *active);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kGifFfmpeg);
    EXPECT_TRUE(names().empty());
    auto next = slot.take("next");
    ASSERT_TRUE(next);
    unregister_gif_export(*next);
}

}  // namespace
}  // namespace quillex::media_review
