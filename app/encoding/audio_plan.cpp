#include "app/encoding/audio_plan.hpp"

namespace quillex::encoding {

std::optional<AudioPlan> recording_audio_plan(const RecordingOptions& options) {
    if (!options.audio_sources) return std::nullopt;
    const AudioSources& audio = *options.audio_sources;
    if (audio.input_device) return std::nullopt;
    if (!audio.system_audio && !audio.microphone) return std::nullopt;
    AudioPlan plan{audio.system_audio, audio.microphone, nullptr};
    if (audio.microphone) plan.microphone_muted = std::make_shared<std::atomic<bool>>(false);
    return plan;
}

}  // namespace quillex::encoding
