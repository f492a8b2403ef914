// A recording segment's audio: one capture thread and one FIFO writer per
// source (system sound first, then the microphone), all streams starting at
// one common instant, fed to FFmpeg as raw stereo f32le. A launch without
// audio sources starts no thread and creates no FIFO.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/encoding/audio_stream.hpp"
#include "app/encoding/command_line.hpp"
#include "app/encoding/ffmpeg_child.hpp"

namespace quillex::encoding {

// A start's whole error when the sound server refused the microphone: the
// pages compare with it, the command line shows its text instead.
inline constexpr std::string_view kMicrophoneAccessCode = "QUILLEX_MICROPHONE_ACCESS";

// Shared by every thread of one launch.
struct AudioLaunchShared {
    std::atomic<std::uint64_t> epoch{0};  // ticks; 0 until the first FIFO opens
    std::uint64_t lead = 0;               // ticks of audio kept from before that
    std::atomic<bool> stopping{false};
};

class AudioCaptureSession {
  public:
    AudioCaptureSession() = default;
    AudioCaptureSession(const AudioCaptureSession&) = delete;
    AudioCaptureSession& operator=(const AudioCaptureSession&) = delete;
    ~AudioCaptureSession() { stop(); }

    // Ends every thread (writers within 2 s, else they are left behind and
    // reported), removes the FIFOs and reports each source's counts.
    void stop();

    const std::vector<PlannedAudioPipe>& pipes() const { return pipes_; }
    const AudioLaunchShared& shared() const { return *shared_; }

  private:
    friend class AudioLauncher;
    struct Source {
        AudioKind kind = AudioKind::system;
        std::shared_ptr<SourceBuffer> buffer;
        std::shared_ptr<std::atomic<std::uint64_t>> silent_frames;
        std::shared_ptr<std::atomic<bool>> delivered;
        std::thread capture;
        std::thread writer;
        std::shared_ptr<std::atomic<bool>> writer_done;
        std::string pipe_name;
    };
    std::vector<Source> sources_;
    std::shared_ptr<AudioLaunchShared> shared_ = std::make_shared<AudioLaunchShared>();
    std::vector<PlannedAudioPipe> pipes_;
    bool stopped_ = false;
};

struct RecordingLaunchRequest {
    std::optional<RecordingOptions> options;  // none: launch `args` as they are
    CaptureGeometry geometry;
    CaptureAttempt attempt;
    std::shared_ptr<std::atomic<bool>> microphone_muted;
    std::optional<std::filesystem::path> ffmpeg;
    ScreenInput screen;
    std::filesystem::path pipe_folder;  // where the FIFOs are made (0700)
    std::string language = "en";        // for the native error texts
};

// Where a launch makes its FIFOs: $XDG_RUNTIME_DIR, else a private
// /tmp/quillex-<uid> (mode 0700), the folder of the app's sockets.
platform::IoResult<std::filesystem::path> recording_pipe_folder();

// "<folder of path>/studio-audio/<file name>.<suffix>".
std::filesystem::path audio_sidecar_path(const std::filesystem::path& path,
                                         std::string_view suffix);

// Starts the segment: audio threads, FIFOs, the final command line and
// FFmpeg. Anything started is stopped again when a later step fails.
std::expected<std::unique_ptr<FfmpegChild>, std::string> recording_launch_with_audio(
    const RecordingLaunchRequest& request, std::vector<std::string> args,
    const std::filesystem::path& output_path, const std::filesystem::path& log_path);

// The 32 lower-case hex digits of a random version-4 UUID.
std::string random_pipe_token();

}  // namespace quillex::encoding
