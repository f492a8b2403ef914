// The plan of a recording's audio capture: what the launcher hands to the
// audio threads when system audio or the microphone is recorded.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/encoding/recording_options.hpp"

namespace quillex::recording {

// The output size the recording launcher works out; carried unchanged.
struct OutputGeometry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const OutputGeometry&, const OutputGeometry&) = default;
};

struct AudioPlan {
    encoding::RecordingOptions options;
    std::optional<encoding::Region> region;
    OutputGeometry geometry;
    // Shared by the audio threads and the controls; only with a microphone.
    std::shared_ptr<std::atomic<bool>> microphone_muted;
    std::array<bool, 3> switches{};  // the launcher's, carried unchanged
};

// Nothing when the options name no audio sources, name an input device,
// or turn neither system audio nor the microphone on.
std::optional<AudioPlan> recording_audio_plan(const encoding::RecordingOptions& options,
                                              const std::optional<encoding::Region>& region,
                                              OutputGeometry geometry,
                                              std::array<bool, 3> switches);

}  // namespace quillex::recording
