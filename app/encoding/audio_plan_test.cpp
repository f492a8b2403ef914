/*
 * Checks recording_audio_plan against a table of options, each row giving the sources set and the
 * plan expected from them. One loop builds the options, asks for the plan and compares its fields,
 * with the row's reason shown in a failure message.
 */
#include "app/encoding/audio_plan.hpp"

#include <gtest/gtest.h>

namespace quillex::encoding {
namespace {

// A chosen input device is captured by the app, alone and without the
// microphone's mute switch, like the older single device.
TEST(AudioPlan, NeedsSourcesAndSomethingOnAnInputDeviceAlone) {
    struct Case {
        const char* why;
        std::optional<AudioSources> sources;
        std::optional<std::string> audio_device;  // the older single device
        // From here on, the expected plan; the fields after this one are not compared when it is
        // false.
        bool planned;
        bool system, microphone;
        std::optional<std::string> input;
    };
    // The "input device named" row sets both flags as well, so it fails if the device stops taking
    // precedence over them.
    const Case cases[] = {
        {"no audio sources", std::nullopt, std::nullopt, false, false, false, std::nullopt},
        {"only the older device", std::nullopt, std::string("hw:0"), true, false, false,
         std::string("hw:0")},
        {"both off", AudioSources{false, false, std::nullopt, std::nullopt}, std::nullopt, false,
         false, false, std::nullopt},
        {"input device named", AudioSources{true, true, std::nullopt, std::string("hw:1")},
         std::nullopt, true, false, false, std::string("hw:1")},
        {"system audio only", AudioSources{true, false, std::nullopt, std::nullopt}, std::nullopt,
         true, true, false, std::nullopt},
        {"microphone only", AudioSources{false, true, std::string("mic-2"), std::nullopt},
         std::nullopt, true, false, true, std::nullopt},
        {"both", AudioSources{true, true, std::nullopt, std::nullopt}, std::nullopt, true, true,
         true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RecordingOptions options;
        options.mode = "video";
        options.audio_sources = c.sources;
        options.audio_device = c.audio_device;
        auto plan = recording_audio_plan(options);
        ASSERT_EQ(plan.has_value(), c.planned);
        // Past the assertion an empty plan is the expected one, and it must not be dereferenced
        // below.
        if (!plan) continue;
        EXPECT_EQ(plan->system_audio, c.system);
        EXPECT_EQ(plan->microphone, c.microphone);
        EXPECT_EQ(plan->input_device, c.input);
        // Compares presence both ways: a switch without a microphone fails just as a microphone
        // without a switch does.
        ASSERT_EQ(plan->microphone_muted != nullptr, c.microphone);
        if (plan->microphone_muted) {
            EXPECT_FALSE(plan->microphone_muted->load());
        }
    }
}

}  // namespace
}  // namespace quillex::encoding
