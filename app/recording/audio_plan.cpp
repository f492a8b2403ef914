/*
 * Decides whether a recording needs separate audio capture and, if it does, copies what that
 * capture is given into one plan.
 */
#include "app/recording/audio_plan.hpp"

namespace quillex::recording {

std::optional<AudioPlan> recording_audio_plan(const encoding::RecordingOptions& options,
                                              const std::optional<encoding::Region>& region,
                                              OutputGeometry geometry,
                                              std::array<bool, 3> switches) {
    if (!options.audio_sources) return std::nullopt;
    const encoding::AudioSources& audio = *options.audio_sources;
    if (audio.input_device) return std::nullopt;
    if (!audio.system_audio && !audio.microphone) return std::nullopt;
    AudioPlan plan{options, region, geometry, nullptr, switches};
    // The switch starts unmuted; with system audio alone the pointer stays null, which tells the
    // controls that there is nothing to mute.
    if (audio.microphone) plan.microphone_muted = std::make_shared<std::atomic<bool>>(false);
    return plan;
}

}  // namespace quillex::recording
