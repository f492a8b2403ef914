/*
 * Checks which audio options lead to a plan, that the plan carries its inputs unchanged, and that
 * a mute switch comes only with a microphone.
 */
#include "app/recording/audio_plan.hpp"

#include <gtest/gtest.h>

namespace quillex::recording {
namespace {

TEST(AudioPlan, NeedsSourcesWithoutAnInputDeviceAndSomethingOn) {
    struct Case {
        const char* why;
        std::optional<encoding::AudioSources> sources;
        bool planned;
        bool mute_switch;
    };
    // The case with a named input device turns both sources on, so only the device can be what
    // prevents its plan.
    const Case cases[] = {
        {"no audio sources", std::nullopt, false, false},
        {"both off", encoding::AudioSources{false, false, std::nullopt, std::nullopt}, false,
         false},
        {"input device named",
         encoding::AudioSources{true, true, std::nullopt, std::string("hw:1")}, false, false},
        {"system audio only", encoding::AudioSources{true, false, std::nullopt, std::nullopt}, true,
         false},
        {"microphone only", encoding::AudioSources{false, true, std::string("mic-2"), std::nullopt},
         true, true},
    };
    const encoding::Region area{0, 0, 800, 600};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        encoding::RecordingOptions options;
        options.mode = "video";
        options.audio_sources = c.sources;
        // The switches differ from one another, so a plan that reordered them or set them all
        // alike would fail the comparison below.
        auto plan =
            recording_audio_plan(options, area, OutputGeometry{1280, 720}, {true, false, true});
        ASSERT_EQ(plan.has_value(), c.planned);
        // The assertion above has already confirmed that no plan was expected here.
        if (!plan) continue;
        EXPECT_EQ(plan->options, options);
        EXPECT_EQ(plan->region, std::optional(area));
        EXPECT_EQ(plan->geometry, (OutputGeometry{1280, 720}));
        EXPECT_EQ(plan->switches, (std::array<bool, 3>{true, false, true}));
        // An assertion, because the next check reads through the pointer.
        ASSERT_EQ(plan->microphone_muted != nullptr, c.mute_switch);
        if (plan->microphone_muted) {
            EXPECT_FALSE(plan->microphone_muted->load());
        }
    }
}

}  // namespace
}  // namespace quillex::recording
