// What can be recorded: the monitors, the sound inputs, the remembered audio
// choice and what the FFmpeg found here can do, as the recording setup
// page and `quillex-cli record sources` read it.
#pragma once

#include <cstdint>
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
#include "shared/json/record.hpp"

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
    // The windows' device scale, the same for every monitor on X11; 1 when
    // not given.
    std::function<double()> ui_scale;
};

struct SourceMonitor {
    std::uint32_t id = 0;
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool primary = false;
    double scale_factor = 1;
};
const json::Record<SourceMonitor>& json_record(json::For<SourceMonitor>);

struct SourceMicrophone {
    std::string id;
    std::string name;
};
const json::Record<SourceMicrophone>& json_record(json::For<SourceMicrophone>);

// What the sound server offers to record.
struct AudioOffer {
    bool system_audio = false;
    bool microphone = false;
    std::vector<SourceMicrophone> microphones;
    std::vector<std::string> input_devices;
};
const json::Record<AudioOffer>& json_record(json::For<AudioOffer>);

struct RecordingSources {
    std::vector<SourceMonitor> monitors;
    std::vector<std::string> audio_devices;
    AudioOffer audio_sources;
    std::optional<encoding::AudioSources> audio_selection;
    std::optional<std::string> audio_message;
    bool available = false;
    std::optional<std::string> message;
    bool can_select_region = true;
    bool can_record_audio_only = true;
    bool can_record_hevc = false;
    bool can_record_window = false;
    bool can_record_shortcuts = false;
};
const json::Record<RecordingSources>& json_record(json::For<RecordingSources>);

// The sources, or the monitors' error.
Result<RecordingSources> recording_sources(const SourcesInputs& inputs);
// The same as text, keys in their fixed order.
Result<std::string> recording_sources_json(const SourcesInputs& inputs);

}  // namespace quillex::recording
