// The FFmpeg argument list of one recording attempt: the video input, the
// audio inputs (the app's audio FIFOs, a chosen input's too), the mix
// graph, the maps, the frame rate, the encoder arguments and the audio
// codec. The launch appends the progress arguments and the output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/encoding/capture_plan.hpp"
#include "app/encoding/recording_options.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::encoding {

// The refusal of a video recording without a display (or a display area)
// to grab.
inline constexpr i18n::TextId kNoDisplayToRecordText = 217;

enum class AudioKind : std::uint8_t { system = 0, mic = 1 };
std::string_view audio_kind_word(AudioKind kind);

// One audio FIFO that FFmpeg reads as raw stereo f32le.
struct PlannedAudioPipe {
    std::string name;  // the FIFO's path
    std::uint32_t sample_rate = 48000;
    AudioKind kind = AudioKind::system;
    friend bool operator==(const PlannedAudioPipe&, const PlannedAudioPipe&) = default;
};

// "<folder>/quillex-<token>-<kind word>".
std::string audio_pipe_name(const std::filesystem::path& folder, std::string_view token,
                            AudioKind kind);

// The pipes a start validates its command line with: token "planned". A
// chosen input device has one pipe, as a microphone does, in place of
// every other source.
std::vector<PlannedAudioPipe> plan_audio_pipes(const std::filesystem::path& folder,
                                               const AudioSources& audio);

// Where the screen grab reads from: the X display name (":0").
struct ScreenInput {
    std::string display;
};

struct RecordingArgsRequest {
    const RecordingOptions* options = nullptr;
    CaptureGeometry geometry;
    VideoCaptureSource source = GdiGrab{};
    std::optional<EncoderChoice> encoder;  // none only for an audio recording
    bool gpu_frames = false;
    std::vector<PlannedAudioPipe> pipes;
    ScreenInput screen;
};

Result<std::vector<std::string>> build_recording_ffmpeg_args(const RecordingArgsRequest& request);

struct DisplayGraph {
    std::string graph;
    bool gpu_frames = false;
};
DisplayGraph desktop_duplication_graph(const DdaGrab& source, const VideoSettings& settings,
                                       std::uint32_t width, std::uint32_t height,
                                       bool editable_cursor, bool gpu_frames);

}  // namespace quillex::encoding
