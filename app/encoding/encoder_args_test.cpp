/*
 * Pins the exact FFmpeg argument lists, the preset sizes and the encoder classification. The first
 * two tests run tables of cases through one loop and print the failing case, while the last checks
 * single calls. Argument order is part of the comparison, so moving a flag in encoder_args fails
 * here even if FFmpeg would accept it.
 */
#include "app/encoding/encoder_args.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

namespace quillex::encoding {
namespace {

using Args = std::vector<std::string>;

// The codec stays h264 even for the HEVC cases, because encoder_args takes the encoder from its
// EncoderChoice and reads only quality and frame rate from the settings.
VideoSettings settings_of(std::uint8_t fps, VideoQuality q,
                          VideoResolution r = VideoResolution::native) {
    return {fps, r, VideoCodec::h264, q};
}

TEST(EncoderArgs, WholeListsForTheMainEncoders) {
    const Args movflags = {"-movflags", "+frag_keyframe+empty_moov", "-frag_duration", "1000000"};
    // Puts the fragment arguments between head and tail, because encoder_args adds the HEVC tag
    // after them.
    const auto with = [&](Args head, Args tail = {}) {
        head.insert(head.end(), movflags.begin(), movflags.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    struct Case {
        VideoSettings settings;
        EncoderChoice encoder;
        bool gpu;
        Args expected;
    };
    // The gpu flag is varied to show when -pix_fmt disappears. libx264 and hevc_qsv keep it with
    // gpu set, hevc_nvenc drops it, and h264_mf drops it only with its hardware flag on.
    const Case cases[] = {
        {settings_of(30, VideoQuality::balanced),
         {VideoEncoder::libx264},
         false,
         with({"-c:v", "libx264", "-preset", "ultrafast", "-crf", "23", "-g", "30", "-pix_fmt",
               "yuv420p"})},
        {settings_of(15, VideoQuality::sharp),
         {VideoEncoder::libx264},
         true,
         with({"-c:v", "libx264", "-preset", "ultrafast", "-crf", "17", "-g", "15", "-pix_fmt",
               "yuv420p"})},
        {settings_of(30, VideoQuality::small),
         {VideoEncoder::libx265},
         false,
         with({"-c:v", "libx265", "-preset", "ultrafast", "-crf", "34", "-g", "30", "-pix_fmt",
               "yuv420p"},
              {"-tag:v", "hvc1"})},
        {settings_of(60, VideoQuality::sharp),
         {VideoEncoder::hevc_nvenc},
         true,
         with({"-c:v", "hevc_nvenc", "-preset", "p4", "-rc", "vbr", "-cq", "20", "-b:v", "0", "-g",
               "60"},
              {"-tag:v", "hvc1"})},
        {settings_of(30, VideoQuality::balanced),
         {VideoEncoder::hevc_qsv},
         true,
         with({"-c:v", "hevc_qsv", "-preset", "fast", "-global_quality", "26", "-g", "30",
               "-pix_fmt", "nv12"},
              {"-tag:v", "hvc1"})},
        {settings_of(30, VideoQuality::small),
         {VideoEncoder::h264_amf},
         false,
         with({"-c:v", "h264_amf", "-quality", "balanced", "-rc", "cqp", "-qp_i", "32", "-qp_p",
               "32", "-g", "30", "-pix_fmt", "nv12"})},
        {settings_of(30, VideoQuality::sharp),
         {VideoEncoder::h264_mf, false},
         true,
         with({"-c:v", "h264_mf", "-hw_encoding", "0", "-rate_control", "quality", "-quality", "90",
               "-g", "30", "-pix_fmt", "nv12"})},
        {settings_of(30, VideoQuality::sharp),
         {VideoEncoder::h264_mf, true},
         true,
         with({"-c:v", "h264_mf", "-hw_encoding", "1", "-rate_control", "quality", "-quality", "90",
               "-g", "30"})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encoder_args(c.settings, c.encoder, c.gpu), c.expected)
            << fmt::format("{}", fmt::join(c.expected, " "));
}

TEST(FitResolutionPreset, BoxesAndEvenSizes) {
    struct Case {
        VideoResolution resolution;
        std::uint32_t w, h, fw, fh;
    };
    // Rows cover both limiting sides, rounding and extremes. 1920x1200 is limited by height: 1920
    // * 1080 / 1200 = 1728. 1366x768 is just wider than 16:9, so its height becomes 719 and then
    // 718. 1921x1 scales to height 0 and is raised to 2. The largest 32-bit square would overflow
    // if the products were not 64-bit.
    const Case cases[] = {
        {VideoResolution::p1080, 2560, 1440, 1920, 1080},
        {VideoResolution::p1080, 1920, 1200, 1728, 1080},
        {VideoResolution::p1080, 3840, 2160, 1920, 1080},
        {VideoResolution::p1080, 1919, 1079, 1918, 1078},
        {VideoResolution::p1080, 1921, 1, 1920, 2},
        {VideoResolution::p720, 3440, 1440, 1280, 534},
        {VideoResolution::p720, 1366, 768, 1280, 718},
        {VideoResolution::p720, 1080, 1920, 404, 720},
        {VideoResolution::native, 1279, 721, 1278, 720},
        {VideoResolution::native, 1, 1, 0, 0},
        {VideoResolution::p720, 4294967295u, 4294967295u, 720, 720},
    };
    for (const Case& c : cases) {
        VideoSettings s;
        s.resolution = c.resolution;
        EXPECT_EQ(fit_resolution_preset(s, c.w, c.h), std::make_pair(c.fw, c.fh))
            << c.w << "x" << c.h;
    }
    // The filter must carry the same size as the 3440x1440 row above.
    EXPECT_EQ(resolution_filter(VideoResolution::p720, 3440, 1440), "scale=1280:534,setsar=1");
    // An odd size shows that the native filter leaves the rounding to FFmpeg's own expression.
    EXPECT_EQ(resolution_filter(VideoResolution::native, 1001, 3), "pad=ceil(iw/2)*2:ceil(ih/2)*2");
}

TEST(EncoderKinds, HardwareAndGpuSurfaces) {
    // QSV is the case where the two predicates disagree: hardware, but without GPU surfaces as
    // input.
    EXPECT_TRUE(is_hardware_encoder({VideoEncoder::h264_qsv}));
    EXPECT_FALSE(takes_gpu_frames({VideoEncoder::h264_qsv}));
    // For Media Foundation the flag alone decides both answers.
    EXPECT_FALSE(is_hardware_encoder({VideoEncoder::hevc_mf, false}));
    EXPECT_TRUE(takes_gpu_frames({VideoEncoder::hevc_mf, true}));
    EXPECT_FALSE(is_hardware_encoder({VideoEncoder::libx265}));
    EXPECT_EQ(encoder_debug_text({VideoEncoder::h264_mf, true}), "H264Mf { hardware: true }");
    // Leaving out the flag makes it false, and encoders other than the Media Foundation pair do
    // not print it.
    EXPECT_EQ(encoder_debug_text({VideoEncoder::libx264}), "Libx264");
}

}  // namespace
}  // namespace quillex::encoding
