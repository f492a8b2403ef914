/*
 * Stores the audio choice first and only then looks for microphones, so a failed write is the one
 * error that reaches the caller.
 */
#include "app/encoding/audio_choice.hpp"

#include "quillex/platform/audio.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::encoding {

Result<void> write_recording_audio_file(const std::filesystem::path& path,
                                        std::mutex& recording_state_lock,
                                        const AudioSources& audio) {
    // Also guards the temporary file, whose name is the same for each writer.
    std::lock_guard lock(recording_state_lock);
    if (auto written = platform::write_file_atomic(path, recording_audio_file_text(audio),
                                                   "recording-audio.tmp");
        !written)
        return std::unexpected(written.error().text());
    return {};
}

Result<std::vector<platform::AudioInputDevice>> set_recording_audio(
    const std::filesystem::path& path, std::mutex& recording_state_lock, const AudioSources& audio,
    bool request_microphone) {
    if (auto stored = write_recording_audio_file(path, recording_state_lock, audio); !stored)
        return std::unexpected(stored.error());
    if (!request_microphone) return {};
    auto devices = platform::list_audio_inputs();
    // The choice is already stored, so a failed listing is answered with an empty list instead of
    // an error.
    if (!devices) return {};
    return std::move(*devices);
}

}  // namespace quillex::encoding
