/*
 * Pins down the arithmetic an export rests on: the mapping between output and source time, the
 * frame rate and frame count, and the exact filter text for the sound. The cases use plain values
 * and strings, so no FFmpeg process or media file is needed.
 */
#include "app/studio/export_job.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quillex::studio {
namespace {

TEST(StudioTimeMap, OutputStartsFollowTheRate) {
    StudioEdit edit;
    // The empty range 7 to 7 yields no output start. At rate 0.5 the first two seconds last four,
    // so the second range starts at 4 and the total is (2 + 1) / 0.5 = 6.
    edit.ranges = {{0, 2}, {5, 6}, {7, 7}};
    edit.rate = 0.5;
    const TimeMap map = make_time_map(edit);
    EXPECT_EQ(map.output_starts, (std::vector<double>{0, 4}));
    EXPECT_DOUBLE_EQ(map.duration, 6);
    EXPECT_DOUBLE_EQ(map.source_time(3), 1.5);
    // Output second 5 is one second into the second range, which is half a source second: 5 + 0.5.
    EXPECT_DOUBLE_EQ(map.source_time(5), 5.5);
    // A rate of 0 counts as 1, leaving the 3 kept seconds as they are.
    edit.rate = 0;
    EXPECT_DOUBLE_EQ(make_time_map(edit).duration, 3);
}

// Just before the next range starts, the time lies inside the earlier range,
// never on its end (the first moment that was cut away).
TEST(StudioTimeMap, ATimeBeforeTheNextRangeStaysBelowTheEarlierEnd) {
    StudioEdit edit;
    edit.ranges = {{0.2, 0.7}, {1, 2}};
    edit.rate = 1;
    const TimeMap map = make_time_map(edit);
    // The closest double below the second start is the hardest case, because adding 0.2 to it can
    // round up to 0.7 itself.
    const double before_next = std::nextafter(map.output_starts[1], 0.0);
    EXPECT_LT(map.source_time(before_next), 0.7);
    EXPECT_GT(map.source_time(before_next), 0.6999);
    EXPECT_DOUBLE_EQ(map.source_time(map.output_starts[1]), 1);
    EXPECT_DOUBLE_EQ(map.source_time(0), 0.2);
    EXPECT_LT(map.source_time(map.duration), 2);
}

TEST(StudioExportPlan, FrameRateFromTheProjectOrTheSource) {
    StudioProject project;
    // A source rate is rounded to the nearest whole number and held within 1 to 120, with 30
    // standing in for an unknown rate of 0. A rate set in the project wins over the source.
    EXPECT_EQ(export_frame_rate(project, 59.94), 60u);
    EXPECT_EQ(export_frame_rate(project, 0.2), 1u);
    EXPECT_EQ(export_frame_rate(project, 500), 120u);
    EXPECT_EQ(export_frame_rate(project, 0), 30u);
    project.output.fps = 60;
    EXPECT_EQ(export_frame_rate(project, 24), 60u);
}

// A part of a frame counts as a whole one: 30 x 2.01 = 60.3 gives 61, while an exact 60 gains
// nothing. Rates outside 1 to 120 and durations that are not positive and finite give no total,
// and a product too large for the type is held at its maximum.
TEST(StudioExportPlan, FrameTotalFromRateAndDuration) {
    const double nan = std::nan("");
    const double inf = INFINITY;
    const struct {
        std::uint32_t fps;
        double duration;
        std::optional<std::uint64_t> frames;
    } cases[] = {
        {30, 2.0, 60},  // not 61
        {30, 0.01, 1},
        {120, 1.0, 120},
        {30, 2.01, 61},
        {1, 1e-300, 1},
        {0, 1.0, {}},
        {121, 1.0, {}},
        {30, 0.0, {}},
        {30, -1.0, {}},
        {30, nan, {}},
        {30, inf, {}},
        {120, 1e300, UINT64_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(export_frame_total(c.fps, c.duration), c.frames) << c.fps << " " << c.duration;
}

TEST(StudioAudioGraph, KeepsTheRangesFromTheMixStart) {
    StudioExportPlan plan;
    StudioEdit edit;
    edit.ranges = {{1.5, 3}, {5, 6}};
    edit.rate = 0.25;
    plan.render.time_map = make_time_map(edit);
    plan.audio_offset = 1.5;
    // Only the inner join is faded, out on piece0 and in on piece1. The 2.5 kept seconds at rate
    // 0.25 last 10, hence the final pad and cut.
    EXPECT_EQ(
        studio_audio_graph(plan, 0.5, plan.audio_offset),
        "[0:a:0]aresample=async=1:first_pts=0,apad,asplit=2[a0][a1];[a0]atrim=start=0.000000:"
        "end=1.500000,asetpts=PTS-STARTPTS,afade=t=out:st=1.499250:d=0.000750[piece0];[a1]atrim="
        "start=3.500000:end=4.500000,asetpts=PTS-STARTPTS,afade=t=in:d=0.000750[piece1];[piece0]"
        "[piece1]concat=n=2:v=0:a=1,atempo=0.5,atempo=0.5,volume=0.5,apad=whole_dur=10.000000,"
        "atrim=duration=10.000000[audio]");
    // A bound before the mix's start is held at its start.
    plan.audio_offset = 2;
    EXPECT_TRUE(studio_audio_graph(plan, 1, plan.audio_offset)
                    .find("[a0]atrim=start=0.000000:end=1.000000,") != std::string::npos);
    // The recording's own sound starts at 0: the ranges stay where they are.
    EXPECT_NE(studio_audio_graph(plan, 1, 0).find("[a0]atrim=start=1.500000:end=3.000000,"),
              std::string::npos);
    EXPECT_DOUBLE_EQ(plan.render.time_map.output_starts[1], 6);
    EXPECT_DOUBLE_EQ(plan.render.time_map.duration, 10);
    EXPECT_DOUBLE_EQ(plan.render.time_map.source_time(7), 5.25);
}

}  // namespace
}  // namespace quillex::studio
