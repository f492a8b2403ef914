/*
 * Works out how a recording may be captured: a video source for the wanted rectangle, an encoder
 * for the output size, and an ordered list of combinations to try. The functions share no state,
 * so the results depend on the arguments alone. A rectangle that desktop duplication cannot serve
 * gives GdiGrab, not an error. The chosen source and encoder are what plan_capture_attempts takes.
 */
#include "app/encoding/capture_plan.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quillex::encoding {
namespace {

struct SizeLimits {
    std::uint32_t min = 2;
    std::optional<std::uint32_t> max;
};

// Software encoders keep the default minimum of 2 and have no maximum. The limits hold for each
// side, so 5120x1440 is too large for hardware H.264 by its width alone.
SizeLimits limits_of(EncoderChoice c) {
    if (!is_hardware_encoder(c)) return {};
    return {160, is_hevc_encoder(c.encoder) ? 8192u : 4096u};
}

bool size_fits(EncoderChoice c, std::uint32_t w, std::uint32_t h) {
    const SizeLimits l = limits_of(c);
    if (w < l.min || h < l.min) return false;
    return !l.max || (w <= *l.max && h <= *l.max);
}

// Vendor 0 passes for any encoder. With another vendor, an encoder without a case here, such as
// h264_qsv, loses only the GPU-frame attempt on the duplication source.
bool vendor_matches(EncoderChoice c, std::uint32_t vendor) {
    if (vendor == 0) return true;
    switch (c.encoder) {
        case VideoEncoder::h264_nvenc:
        case VideoEncoder::hevc_nvenc:
            return vendor == 0x10DE;
        case VideoEncoder::h264_amf:
        case VideoEncoder::hevc_amf:
            return vendor == 0x1002;
        case VideoEncoder::h264_mf:
        case VideoEncoder::hevc_mf:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string source_debug_text(const VideoCaptureSource& source) {
    if (const auto* d = std::get_if<DdaGrab>(&source))
        return fmt::format(
            "DdaGrab {{ adapter_idx: {}, output_idx: {}, vendor_id: {}, offset_x: {}, offset_y: {} "
            "}}",
            d->adapter_idx, d->output_idx, d->vendor_id, d->offset_x, d->offset_y);
    return "GdiGrab";
}

VideoCaptureSource choose_video_source(const FfmpegCapabilities& caps, const OutputInfo& output,
                                       const CaptureGeometry& rect) {
    if (!caps.desktop_duplication || !output.found || output.rotated) return GdiGrab{};
    // Taken in 64 bits, since the difference of two 32-bit positions can overflow. With the
    // output's left edge at 1920, x 1930 gives offset 10, and x 1900 gives -20, which is outside.
    const std::int64_t dx = std::int64_t{rect.x} - output.left;
    const std::int64_t dy = std::int64_t{rect.y} - output.top;
    if (dx < 0 || dy < 0) return GdiGrab{};
    if (dx + rect.width > output.width || dy + rect.height > output.height) return GdiGrab{};
    return DdaGrab{output.adapter, output.output, output.vendor_id, static_cast<std::uint32_t>(dx),
                   static_cast<std::uint32_t>(dy)};
}

std::optional<EncoderChoice> encoder_for_size(const FfmpegCapabilities& caps, VideoCodec codec,
                                              std::uint32_t w, std::uint32_t h) {
    if (codec == VideoCodec::h264)
        return size_fits(caps.h264_encoder, w, h) ? caps.h264_encoder
                                                  : EncoderChoice{VideoEncoder::libx264, false};
    if (!caps.hevc_encoder) return std::nullopt;
    if (size_fits(*caps.hevc_encoder, w, h)) return caps.hevc_encoder;
    // Without a software HEVC encoder the hardware one comes back although the size does not fit,
    // so a returned encoder is no proof of a fitting size.
    return caps.hevc_software_encoder ? caps.hevc_software_encoder : caps.hevc_encoder;
}

std::vector<CaptureAttempt> plan_capture_attempts(bool window, const VideoCaptureSource& source,
                                                  EncoderChoice encoder,
                                                  std::optional<EncoderChoice> fallback,
                                                  bool gpu_frames_possible) {
    // A fallback only stands in for a hardware encoder, and repeating the same encoder would gain
    // nothing.
    if (!is_hardware_encoder(encoder) || fallback == encoder) fallback.reset();
    std::vector<CaptureAttempt> plan;
    const auto add = [&](CaptureAttempt a) {
        if (!attempt_list_contains(plan, a)) plan.push_back(std::move(a));
    };
    const bool gpu = gpu_frames_possible && takes_gpu_frames(encoder);
    const auto* dda = std::get_if<DdaGrab>(&source);
    if (window && gpu) add({GdiGrab{}, encoder, true});
    if (!window && dda && gpu && vendor_matches(encoder, dda->vendor_id))
        add({source, encoder, true});
    if (dda) {
        add({source, encoder, false});
        if (fallback) add({source, *fallback, false});
    }
    // Added whatever the source is, so the plan is never empty and its last attempt is an x11grab
    // one.
    add({GdiGrab{}, encoder, false});
    if (fallback) add({GdiGrab{}, *fallback, false});
    return plan;
}

bool attempt_list_contains(const std::vector<CaptureAttempt>& list, const CaptureAttempt& a) {
    return std::find(list.begin(), list.end(), a) != list.end();
}

}  // namespace quillex::encoding
