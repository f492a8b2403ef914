// The remembered audio choice of the next recording and the command that
// stores it, listing the microphones when asked.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/encoding/recording_options.hpp"
#include "quillex/platform/audio.hpp"

namespace quillex::encoding {

// Replaces recording-audio.json whole (temporary file, then a move), while
// holding `recording_state_lock` so no two writers interleave.
Result<void> write_recording_audio_file(const std::filesystem::path& path,
                                        std::mutex& recording_state_lock,
                                        const AudioSources& audio);

// The command body: stores `audio`, then answers the microphones when
// `request_microphone` is set, else none. Without a sound server there are none.
Result<std::vector<platform::AudioInputDevice>> set_recording_audio(
    const std::filesystem::path& path, std::mutex& recording_state_lock, const AudioSources& audio,
    bool request_microphone);

}  // namespace quillex::encoding
