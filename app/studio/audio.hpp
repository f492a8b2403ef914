// The export's sound: the microphone and system side files resampled to
// 48 kHz, the microphone optionally denoised, both scaled by their gains,
// summed below full scale and written as 16-bit stereo mix.wav.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/encoding/wav_file.hpp"
#include "app/studio/project.hpp"
#include "quillex/platform/noise_filter.hpp"

namespace quillex::studio {

using StereoFrame = std::pair<float, float>;

// A side file read at 48 kHz by linear interpolation; a reader without a
// source reads silence.
struct AudioSourceReader {
    std::optional<encoding::WavReader> source;
    double step = 1;
    double phase = 0;
    std::optional<StereoFrame> current;
    std::optional<StereoFrame> next;
};

// Positioned so that its first output frame is output frame `start`.
std::expected<AudioSourceReader, std::string> open_audio_source(const std::filesystem::path& path,
                                                                std::uint64_t start);
// One output frame, advancing the reader.
std::expected<StereoFrame, std::string> read_output_frame(AudioSourceReader& reader);

struct AudioMixJob {
    std::optional<std::filesystem::path> mic;
    std::optional<std::filesystem::path> system;
    std::uint64_t start = 0, end = 0;  // frames at 48 kHz
    AudioSettings audio;
    std::filesystem::path output;
    std::atomic<bool>* stop = nullptr;
    const std::atomic<bool>* cancelled = nullptr;
    // The mix's own progress, 0 to 150.
    std::function<void(std::uint64_t)> progress;
    std::function<std::expected<std::unique_ptr<platform::NoiseFilter>, std::string>()>
        make_filter = platform::create_noise_filter;
};

// The mix thread's body. Cancelled or stopped, it still finishes a valid,
// shorter file; a failure sets the stop flag.
std::expected<void, std::string> studio_audio_mix(const AudioMixJob& job);

}  // namespace quillex::studio
