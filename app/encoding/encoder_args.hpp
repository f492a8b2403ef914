// The video encoders a recording can use, their FFmpeg output arguments,
// and the output size and video filter of a resolution preset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/encoding/recording_options.hpp"

namespace quillex::encoding {

// Five H.264 encoders, then five HEVC ones. Only libx264 and libx265 exist
// in Debian's FFmpeg without extra hardware; the others are found by the
// probe or not at all.
enum class VideoEncoder {
    h264_nvenc,
    h264_qsv,
    h264_amf,
    h264_mf,
    libx264,
    hevc_nvenc,
    hevc_qsv,
    hevc_amf,
    hevc_mf,
    libx265,
};

// An encoder with its `hardware` flag, which only the two Media Foundation
// encoders use (false for every other member).
struct EncoderChoice {
    VideoEncoder encoder = VideoEncoder::libx264;
    bool hardware = false;
    friend bool operator==(const EncoderChoice&, const EncoderChoice&) = default;
};

std::string_view ffmpeg_encoder_name(VideoEncoder encoder);
bool is_hevc_encoder(VideoEncoder encoder);
bool is_hardware_encoder(EncoderChoice choice);
// Encoders that take GPU surfaces straight from the capture.
bool takes_gpu_frames(EncoderChoice choice);
// "H264Nvenc", "H264Mf { hardware: true }": the form the fallback line prints.
std::string encoder_debug_text(EncoderChoice choice);

std::vector<std::string> encoder_args(const VideoSettings& settings, EncoderChoice choice,
                                      bool gpu_frames);
// The MP4 layout of every recording: a fragment at each key frame (at most a
// second), so a cut-off take keeps what it wrote and a player can read it a
// fragment at a time.
std::vector<std::string> fragmented_mp4_args();

std::pair<std::uint32_t, std::uint32_t> fit_resolution_preset(const VideoSettings& settings,
                                                              std::uint32_t width,
                                                              std::uint32_t height);

std::string resolution_filter(VideoResolution resolution, std::uint32_t width,
                              std::uint32_t height);

}  // namespace quillex::encoding
