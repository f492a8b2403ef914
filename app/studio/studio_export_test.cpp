/*
 * Checks how names become export settings and that an export without its recording fails early.
 * The first two tests run tables through the name functions, and the last calls run_studio_export
 * on a temporary folder and then looks at what is left there.
 */
#include "app/studio/studio_export.hpp"

#include <gtest/gtest.h>

#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::studio {
namespace {

using encoding::VideoCodec;
using encoding::VideoQuality;
using encoding::VideoResolution;

// The command line's words and the window's settings meet in the encoding
// module's terms; unknown words keep the defaults.
TEST(StudioExportChoices, CommandLineNamesReadIntoTheVideoSettings) {
    struct Case {
        std::optional<std::string> quality, codec;
        VideoQuality want_quality;
        VideoCodec want_codec;
    };
    // The last row fixes that names are case-sensitive: "Sharp" and "HEVC" count as unknown and
    // give the defaults.
    const Case cases[] = {
        {std::nullopt, std::nullopt, VideoQuality::balanced, VideoCodec::h264},
        {"sharp", "hevc", VideoQuality::sharp, VideoCodec::hevc},
        {"small", "h264", VideoQuality::small, VideoCodec::h264},
        {"balanced", std::nullopt, VideoQuality::balanced, VideoCodec::h264},
        {"Sharp", "HEVC", VideoQuality::balanced, VideoCodec::h264},
    };
    for (const Case& c : cases) {
        const encoding::VideoSettings video = video_settings_from_names(c.quality, c.codec);
        EXPECT_EQ(video.quality, c.want_quality) << c.quality.value_or("-");
        EXPECT_EQ(video.codec, c.want_codec) << c.codec.value_or("-");
    }
}

TEST(StudioExportChoices, ResolutionNamesGiveTheLongEdge) {
    // "4k" is not a known name; it reaches 3840 through native, just as the empty name does.
    const std::pair<std::string_view, std::uint32_t> cases[] = {
        {"1080p", 1920}, {"720p", 1280}, {"native", 3840}, {"4k", 3840}, {"", 3840}};
    for (const auto& [name, edge] : cases)
        EXPECT_EQ(export_long_edge(video_resolution_from_name(name)), edge) << name;
}

TEST(StudioExport, AMissingRecordingStopsBeforeAnyStageFolder) {
    platform::testing::ScopedTempDir dir;
    StudioExportPlan plan;
    // This file is never created, so the first check in run_studio_export has to fail.
    plan.source_path = dir.path() / "gone.mp4";
    StudioExports exports;
    auto slot = exports.busy_guard("rec-1");
    ASSERT_TRUE(slot);
    const ExportSlotGuard guard(std::move(*slot));
    StudioExportJob job;
    job.plan = &plan;
    // A stage folder would be made in here, which is why an empty folder at the end shows that
    // none was.
    job.place = dir.path();
    auto staged = run_studio_export(*guard, job);
    // Must stop the test if there is a value, since error() may only be read without one.
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().error, kRecordingGone);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace quillex::studio
