#include "app/encoding/audio_plan.hpp"

#include <gtest/gtest.h>

namespace quillex::encoding {
namespace {

TEST(AudioPlan, NeedsSourcesWithoutAnInputDeviceAndSomethingOn) {
    struct Case {
        const char* why;
        std::optional<AudioSources> sources;
        std::optional<std::string> audio_device;  // the older single device
        bool planned;
        bool system, microphone;
    };
    const Case cases[] = {
        {"no audio sources", std::nullopt, std::nullopt, false, false, false},
        {"only the older device", std::nullopt, std::string("hw:0"), false, false, false},
        {"both off", AudioSources{false, false, std::nullopt, std::nullopt}, std::nullopt, false,
         false, false},
        {"input device named", AudioSources{true, true, std::nullopt, std::string("hw:1")},
         std::nullopt, false, false, false},
        {"system audio only", AudioSources{true, false, std::nullopt, std::nullopt}, std::nullopt,
         true, true, false},
        {"microphone only", AudioSources{false, true, std::string("mic-2"), std::nullopt},
         std::nullopt, true, false, true},
        {"both", AudioSources{true, true, std::nullopt, std::nullopt}, std::nullopt, true, true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RecordingOptions options;
        options.mode = "video";
        options.audio_sources = c.sources;
        options.audio_device = c.audio_device;
        auto plan = recording_audio_plan(options);
        ASSERT_EQ(plan.has_value(), c.planned);
        if (!plan) continue;
        EXPECT_EQ(plan->system_audio, c.system);
        EXPECT_EQ(plan->microphone, c.microphone);
        ASSERT_EQ(plan->microphone_muted != nullptr, c.microphone);
        if (plan->microphone_muted) {
            EXPECT_FALSE(plan->microphone_muted->load());
        }
    }
}

}  // namespace
}  // namespace quillex::encoding
