// Results of five command-line operations, built as JSON values: the answer
// to an AI question, the recording sources, the studio capabilities, a loaded
// studio project and a recording's timeline points. Every object of the value
// keeps its keys in ascending byte order; a non-finite number becomes null.
//
// The subsystems that gather the data fill these records; nothing here makes
// data up.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/encoding/recording_options.hpp"
#include "app/shell/recording_records.hpp"
#include "shared/json/json.hpp"

namespace quillex::shell {

// The built value, or why it could not be built (then nothing is sent).
using ReplyValue = std::expected<json::Value, std::string>;

// ai_ask.
struct AiAnswer {
    std::string reply;
    std::string provider;
    std::string model;
};
ReplyValue serialize_ai_reply(AiAnswer answer);

// recording_sources.
struct RecordingMonitor {
    std::uint32_t id = 0;
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool primary = false;
    float scale_factor = 1;
};

// What the audio side offers.
struct RecordingAudioOffer {
    bool system_audio = false;
    bool microphone = false;
    std::vector<MicrophoneDevice> microphones;
    std::vector<std::string> input_devices;
};

struct RecordingSources {
    std::vector<RecordingMonitor> monitors;
    std::vector<std::string> audio_devices;
    RecordingAudioOffer audio_sources;
    std::optional<encoding::AudioSources> audio_selection;
    std::optional<std::string> audio_message;
    bool available = false;
    std::optional<std::string> message;
    bool can_select_region = false;
    bool can_record_audio_only = false;
    bool can_record_hevc = false;
    bool can_record_window = false;
    bool can_record_shortcuts = false;
};
ReplyValue recording_sources_to_value(RecordingSources sources);

// studio_capabilities: {"export": ffmpeg_found}.
ReplyValue studio_capabilities_to_value(bool ffmpeg_found);

// studio_load.
using StampedText = std::pair<std::uint64_t, std::string>;

// One click of the pointer track, written as [n0, n1, n2, code].
struct PointerClick {
    std::array<double, 3> numbers{};  // in the track's stored order
    std::uint64_t code = 0;
};

struct CursorAsset {
    std::string png;
    std::array<double, 2> hotspot{};
    double scale = 1;
};

struct CursorTrack {
    std::vector<StampedText> at;
    std::map<std::string, CursorAsset, std::less<>> assets;  // by image name
};

struct PointerTrackData {
    std::vector<PointerClick> clicks;
    bool has_moves = false;
    std::optional<CursorTrack> cursor;  // absent: no `cursor` key at all
};

struct StudioSource {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double duration = 0;  // seconds
    double fps = 0;
};

struct StudioLoadResult {
    // The project as the studio's own writer produced it; absent: none stored.
    std::optional<json::Value> project;
    std::optional<PointerTrackData> pointer;
    StudioSource source;
    std::vector<StampedText> keys;
    bool audio_mic = false;
    bool audio_system = false;
};
ReplyValue studio_load_to_value(StudioLoadResult loaded);

// media_timeline: the `points` array, in timeline order.
struct TimelinePointEntry {
    std::string id;
    std::uint64_t millis = 0;
    bool is_still = false;
};
ReplyValue timeline_points_to_value(std::span<const TimelinePointEntry> points);

}  // namespace quillex::shell
