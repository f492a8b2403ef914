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
    // Shared by the microphone's thread and the controls; only with a
    // microphone, and not muted at first.
    std::shared_ptr<std::atomic<bool>> microphone_muted;
};

// Nothing when the options name no audio sources, name an input device
// (which FFmpeg reads itself), or turn neither system audio nor the
// microphone on.
std::optional<AudioPlan> recording_audio_plan(const RecordingOptions& options);

}  // namespace quillex::encoding
