// The ways a recording can be captured, tried in order from the most
// efficient to the most conservative: video source, encoder and whether the
// frames stay on the GPU. On X11 the screen is always grabbed by x11grab
// (the `GdiGrab` source); the desktop duplication source is chosen only
// when FFmpeg has its filter and the output lookup finds the monitor,
// which an X server never offers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/encoding/encoder_args.hpp"
#include "app/encoding/ffmpeg_probe.hpp"

namespace quillex::encoding {

// The rectangle a recording captures, in desktop pixels.
struct CaptureGeometry {
    bool present = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const CaptureGeometry&, const CaptureGeometry&) = default;
};

struct DdaGrab {
    std::uint32_t adapter_idx = 0;
    std::uint32_t output_idx = 0;
    std::uint32_t vendor_id = 0;
    std::uint32_t offset_x = 0;
    std::uint32_t offset_y = 0;
    friend bool operator==(const DdaGrab&, const DdaGrab&) = default;
};
// The screen grab of the whole desktop (x11grab).
struct GdiGrab {
    friend bool operator==(const GdiGrab&, const GdiGrab&) = default;
};
using VideoCaptureSource = std::variant<DdaGrab, GdiGrab>;

std::string source_debug_text(const VideoCaptureSource& source);

struct CaptureAttempt {
    VideoCaptureSource source = GdiGrab{};
    EncoderChoice encoder;
    bool gpu_frames = false;
    friend bool operator==(const CaptureAttempt&, const CaptureAttempt&) = default;
};

// The output of the graphics adapter that shows a monitor, as far as the
// platform can tell; `found` false where there is no such lookup.
struct OutputInfo {
    std::uint32_t adapter = 0;
    std::uint32_t output = 0;
    std::uint32_t vendor_id = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool rotated = false;
    bool found = false;
};

VideoCaptureSource choose_video_source(const FfmpegCapabilities& capabilities,
                                       const OutputInfo& output, const CaptureGeometry& rect);

// The encoder for the fitted output size; nothing for HEVC without one.
std::optional<EncoderChoice> encoder_for_size(const FfmpegCapabilities& capabilities,
                                              VideoCodec codec, std::uint32_t width,
                                              std::uint32_t height);

std::vector<CaptureAttempt> plan_capture_attempts(bool window, const VideoCaptureSource& source,
                                                  EncoderChoice encoder,
                                                  std::optional<EncoderChoice> fallback,
                                                  bool gpu_frames_possible);

bool attempt_list_contains(const std::vector<CaptureAttempt>& list, const CaptureAttempt& attempt);

}  // namespace quillex::encoding
