/*
 * Reduces recording options to the audio sources to capture, or to nothing.
 */
#include "app/encoding/audio_plan.hpp"

namespace quillex::encoding {

std::optional<AudioPlan> recording_audio_plan(const RecordingOptions& options) {
    const AudioSources audio = effective_audio_sources(options);
    // Tested first, so a named input drops both flags even when they are set, and gets no mute
    // switch.
    if (audio.input_device) return AudioPlan{false, false, audio.input_device, nullptr};
    if (!audio.system_audio && !audio.microphone) return std::nullopt;
    AudioPlan plan{audio.system_audio, audio.microphone, std::nullopt, nullptr};
    if (audio.microphone) plan.microphone_muted = std::make_shared<std::atomic<bool>>(false);
    return plan;
}

}  // namespace quillex::encoding
