/*
 * Turns an encoder choice and the recording settings into FFmpeg output arguments, and computes
 * the frame size and video filter for a resolution preset. Fixed text for each encoder comes from
 * one table indexed by the enum value, while a switch supplies the rate-control flags.
 * encoder_args joins the pieces in a set order, and resolution_filter builds on
 * fit_resolution_preset. The functions keep no state, so their results depend on their arguments
 * alone.
 */
#include "app/encoding/encoder_args.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace quillex::encoding {
namespace {

struct EncoderTraits {
    std::string_view name;
    std::string_view debug;
    std::string_view pixel_format;
};

// Rows must follow the order of VideoEncoder, since traits() indexes by enum value: libx264 is 4
// and reads row 4. With too few rows this still compiles and leaves empty strings at the end.
constexpr std::array<EncoderTraits, 10> kTraits = {{
    {"h264_nvenc", "H264Nvenc", "yuv420p"},
    {"h264_qsv", "H264Qsv", "nv12"},
    {"h264_amf", "H264Amf", "nv12"},
    {"h264_mf", "H264Mf", "nv12"},
    {"libx264", "Libx264", "yuv420p"},
    {"hevc_nvenc", "HevcNvenc", "yuv420p"},
    {"hevc_qsv", "HevcQsv", "nv12"},
    {"hevc_amf", "HevcAmf", "nv12"},
    {"hevc_mf", "HevcMf", "nv12"},
    {"libx265", "Libx265", "yuv420p"},
}};

const EncoderTraits& traits(VideoEncoder e) { return kTraits[static_cast<std::size_t>(e)]; }

// The quality number for sharp, balanced, small.
int quality_number(std::array<int, 3> by_quality, VideoQuality q) {
    return by_quality[static_cast<std::size_t>(q)];
}

void push_rate_control(std::vector<std::string>& out, EncoderChoice c, VideoQuality q) {
    const bool hevc = is_hevc_encoder(c.encoder);
    // HEVC uses numbers two higher than H.264 at each quality, so small gives 34 instead of 32. A
    // lower number means better quality here.
    const std::array<int, 3> vendor = hevc ? std::array{20, 26, 34} : std::array{18, 24, 32};
    const auto n = [&](std::array<int, 3> by) { return std::to_string(quality_number(by, q)); };
    switch (c.encoder) {
        case VideoEncoder::h264_nvenc:
        case VideoEncoder::hevc_nvenc:
            // A zero bitrate lifts the encoder's default target, so that -cq governs the quality.
            out.insert(out.end(), {"-preset", "p4", "-rc", "vbr", "-cq", n(vendor), "-b:v", "0"});
            break;
        case VideoEncoder::h264_qsv:
        case VideoEncoder::hevc_qsv:
            out.insert(out.end(), {"-preset", "fast", "-global_quality", n(vendor)});
            break;
        case VideoEncoder::h264_amf:
        case VideoEncoder::hevc_amf:
            out.insert(out.end(), {"-quality", "balanced", "-rc", "cqp", "-qp_i", n(vendor),
                                   "-qp_p", n(vendor)});
            break;
        case VideoEncoder::h264_mf:
        case VideoEncoder::hevc_mf:
            // This quality scale runs the other way: higher is better, so the numbers fall from
            // sharp to small.
            out.insert(out.end(), {"-hw_encoding", c.hardware ? "1" : "0", "-rate_control",
                                   "quality", "-quality", n({90, 70, 40})});
            break;
        case VideoEncoder::libx264:
            out.insert(out.end(), {"-preset", "ultrafast", "-crf", n({17, 23, 31})});
            break;
        case VideoEncoder::libx265:
            out.insert(out.end(), {"-preset", "ultrafast", "-crf", n({19, 26, 34})});
            break;
    }
}

// Clears the lowest bit, then applies the floor: 535 becomes 534, and 1 becomes 0 and then 2.
std::uint32_t even_at_least_two(std::uint64_t v) {
    const std::uint64_t even = v & ~std::uint64_t{1};
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(even, 2));
}

// Steps 2 and 3 of the fit: the size inside the preset's box.
std::pair<std::uint32_t, std::uint32_t> fit_in_box(std::uint32_t w, std::uint32_t h,
                                                   std::uint64_t bw, std::uint64_t bh) {
    std::uint64_t fw = w;
    std::uint64_t fh = h;
    // A picture that already fits is never enlarged, only rounded to even sizes.
    if (!(fw <= bw && fh <= bh)) {
        // Cross-multiplying compares the aspect ratios without division, and needs 64 bits for
        // large sizes. For 3440x1440 in 1280x720, 2476800 > 1843200, so the width limits: the
        // height is 1440 * 1280 / 3440 = 535, then 534.
        if (fw * bh > fh * bw) {
            fh = fh * bw / fw;
            fw = bw;
        } else {
            fw = fh == 0 ? 0 : fw * bh / fh;
            fh = bh;
        }
    }
    return {even_at_least_two(fw), even_at_least_two(fh)};
}

}  // namespace

std::string_view ffmpeg_encoder_name(VideoEncoder e) { return traits(e).name; }

// Relies on every H.264 encoder being declared before hevc_nvenc.
bool is_hevc_encoder(VideoEncoder e) { return e >= VideoEncoder::hevc_nvenc; }

bool is_hardware_encoder(EncoderChoice c) {
    switch (c.encoder) {
        case VideoEncoder::libx264:
        case VideoEncoder::libx265:
            return false;
        case VideoEncoder::h264_mf:
        case VideoEncoder::hevc_mf:
            return c.hardware;
        default:
            return true;
    }
}

// Narrower than is_hardware_encoder: the QSV encoders count as hardware but return false here.
bool takes_gpu_frames(EncoderChoice c) {
    switch (c.encoder) {
        case VideoEncoder::h264_nvenc:
        case VideoEncoder::h264_amf:
        case VideoEncoder::hevc_nvenc:
        case VideoEncoder::hevc_amf:
            return true;
        case VideoEncoder::h264_mf:
        case VideoEncoder::hevc_mf:
            return c.hardware;
        default:
            return false;
    }
}

std::string encoder_debug_text(EncoderChoice c) {
    if (c.encoder == VideoEncoder::h264_mf || c.encoder == VideoEncoder::hevc_mf)
        return fmt::format("{} {{ hardware: {} }}", traits(c.encoder).debug, c.hardware);
    return std::string(traits(c.encoder).debug);
}

std::vector<std::string> fragmented_mp4_args() {
    // The duration is in microseconds, so this is one second.
    return {"-movflags", "+frag_keyframe+empty_moov", "-frag_duration", "1000000"};
}

std::vector<std::string> encoder_args(const VideoSettings& settings, EncoderChoice c,
                                      bool gpu_frames) {
    std::vector<std::string> out = {"-c:v", std::string(ffmpeg_encoder_name(c.encoder))};
    push_rate_control(out, c, settings.quality);
    // A key frame interval equal to the frame rate gives about one key frame, and so one fragment,
    // per second.
    out.insert(out.end(), {"-g", std::to_string(settings.frame_rate)});
    // GPU surfaces keep their own format. Both conditions must hold, so libx264 gets a pixel
    // format even when gpu_frames is true.
    if (!(gpu_frames && takes_gpu_frames(c)))
        out.insert(out.end(), {"-pix_fmt", std::string(traits(c.encoder).pixel_format)});
    const auto fragmented = fragmented_mp4_args();
    out.insert(out.end(), fragmented.begin(), fragmented.end());
    // Some players accept HEVC in MP4 only under this tag.
    if (is_hevc_encoder(c.encoder)) out.insert(out.end(), {"-tag:v", "hvc1"});
    return out;
}

std::pair<std::uint32_t, std::uint32_t> fit_resolution_preset(const VideoSettings& settings,
                                                              std::uint32_t w, std::uint32_t h) {
    switch (settings.resolution) {
        case VideoResolution::native:
            // Native has no floor of two, so 1x1 gives 0x0.
            return {w & ~1u, h & ~1u};
        case VideoResolution::p1080:
            return fit_in_box(w, h, 1920, 1080);
        case VideoResolution::p720:
            return fit_in_box(w, h, 1280, 720);
    }
    return {w, h};
}

std::string resolution_filter(VideoResolution resolution, std::uint32_t w, std::uint32_t h) {
    // Padding rounds up where fit_resolution_preset rounds down: 1001x3 is padded to 1002x4.
    // FFmpeg reads the input size itself, so w and h are unused here.
    if (resolution == VideoResolution::native) return "pad=ceil(iw/2)*2:ceil(ih/2)*2";
    VideoSettings s;
    s.resolution = resolution;
    const auto [fw, fh] = fit_resolution_preset(s, w, h);
    // Rounding to even sizes shifts the aspect ratio slightly; setsar=1 keeps the pixels marked as
    // square.
    return fmt::format("scale={}:{},setsar=1", fw, fh);
}

}  // namespace quillex::encoding
