#include "app/shell/hud_link.hpp"

#include <gtest/gtest.h>

namespace quillex::shell {
namespace {

platform::MonitorInfo monitor(std::int32_t x, std::uint32_t width, std::uint32_t height,
                              std::uint32_t panel, double scale) {
    platform::MonitorInfo m;
    m.bounds = {x, 0, width, height};
    m.work_area = {x, 0, width, height - panel};
    m.scale_factor = scale;
    return m;
}

TEST(HudFreshPlacement, SavedOrDefaultPlaceEndsOnAMonitor) {
    const platform::MonitorInfo left = monitor(0, 1920, 1080, 40, 1.0);
    const platform::MonitorInfo right = monitor(1920, 2560, 1440, 0, 1.5);
    const std::vector<platform::MonitorInfo> both{left, right};
    const platform::ScreenSize hud{352, 52};
    struct Case {
        const char* what;
        std::optional<platform::ScreenPoint> saved;
        platform::MonitorInfo target;
        platform::ScreenPoint want;
    };
    const Case cases[] = {
        {"default: centred, one margin above the panel", std::nullopt, left, {784, 968}},
        {"default on a scaled monitor: a 30-pixel margin", std::nullopt, right, {3024, 1358}},
        {"a saved place inside a work area stays",
         platform::ScreenPoint{100, 200},
         left,
         {100, 200}},
        {"a saved place half off the left edge comes back",
         platform::ScreenPoint{-200, 500},
         left,
         {0, 500}},
        {"a saved place below the panel comes up",
         platform::ScreenPoint{300, 1030},
         left,
         {300, 988}},
        {"a saved place beyond every monitor goes to the nearest",
         platform::ScreenPoint{5000, 10},
         right,
         {4128, 10}},
    };
    for (const Case& c : cases) {
        const platform::ScreenPoint at = hud_placement(c.saved, c.target, hud, both);
        EXPECT_EQ(at.x, c.want.x) << c.what;
        EXPECT_EQ(at.y, c.want.y) << c.what;
    }
}

// The controls stand clear of a video's area; before the start's options
// are known (a restart, a start just answered) the take may be a video.
TEST(HudConceals, VideoOrUnknownTakes) {
    encoding::RecordingOptions video;
    video.mode = "video";
    encoding::RecordingOptions sound;
    sound.mode = "audio";
    const std::pair<std::optional<encoding::RecordingOptions>, bool> cases[] = {
        {std::nullopt, true}, {video, true}, {sound, false}};
    for (const auto& [options, conceals] : cases)
        EXPECT_EQ(hud_conceals(options), conceals) << (options ? options->mode : "no options");
}

// The controls' phase follows the operation under way: a pause that is
// still ending its segment is "pausing" (its controls busy), a resume that
// has the recording out is "resuming", and a start shows no controls yet.
TEST(HudPhaseOf, FollowsTheTransitionThenTheRecording) {
    using P = recording_overlays::HudPhase;
    using T = recording::RecordingTransition;
    struct Case {
        const char* what;
        bool recording;
        bool paused;
        std::optional<T> transition;
        std::optional<P> phase;
    };
    const Case cases[] = {
        {"nothing records", false, false, std::nullopt, std::nullopt},
        {"recording", true, false, std::nullopt, P::recording},
        {"paused", true, true, std::nullopt, P::paused},
        {"a start under way", false, false, T::starting, std::nullopt},
        {"a pause has taken the segment out", true, true, T::pausing, P::pausing},
        {"a resume has taken the recording out", false, false, T::resuming, P::resuming},
        {"a stop", false, false, T::stopping, P::finishing},
        {"a restart", false, false, T::restarting, P::restarting},
    };
    for (const Case& c : cases) {
        recording::RecordingStatus status;
        status.recording = c.recording;
        status.paused = c.paused;
        status.transition = c.transition;
        EXPECT_EQ(hud_phase_of(status), c.phase) << c.what;
    }
}

}  // namespace
}  // namespace quillex::shell
