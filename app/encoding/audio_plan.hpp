// The plan of a recording's audio capture: which sources the recording's
// own audio threads capture, and the microphone's mute switch.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "app/encoding/recording_options.hpp"

namespace quillex::encoding {

struct AudioPlan {
    bool system_audio = false;
    bool microphone = false;
    // A chosen input: captured alone, as a microphone is, on the same clock
    // as the picture (never read by FFmpeg itself, whose sound would start
    // on a clock of its own).
    std::optional<std::string> input_device;
    // Shared by the microphone's thread and the controls; only with a
    // microphone, and not muted at first.
    std::shared_ptr<std::atomic<bool>> microphone_muted;
};

// Nothing when the options name no audio sources, or neither an input
// device nor system audio nor the microphone.
std::optional<AudioPlan> recording_audio_plan(const RecordingOptions& options);

}  // namespace quillex::encoding
