// What can be recorded: the monitors, the sound inputs, the remembered audio
// choice and what the FFmpeg found here can do, as the recording setup
// page and `quillex-cli record sources` read it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/encoding/ffmpeg_probe.hpp"
#include "app/encoding/recording_options.hpp"
#include "app/recording/recording_files.hpp"
#include "quillex/platform/audio.hpp"
#include "quillex/platform/screen.hpp"

namespace quillex::recording {

struct SourcesInputs {
    std::function<Result<std::vector<platform::Monitor>>()> monitors;
    std::function<std::optional<std::filesystem::path>()> find_ffmpeg;
    std::function<encoding::FfmpegCapabilities(const std::filesystem::path&)> probe;
    // The sound server's capture devices (microphones); the error when no
    // server answers.
    std::function<Result<std::vector<platform::AudioInputDevice>>()> inputs;
    // Whether there is a playback device whose sound can be recorded; taken
    // as true when not given.
    std::function<bool()> system_sound;
    std::filesystem::path audio_choice_file;  // recording-audio.json
    std::string language = "system";          // of the messages
};

// The sources document (keys in their fixed order), or the monitors' error.
Result<std::string> recording_sources_json(const SourcesInputs& inputs);

}  // namespace quillex::recording
