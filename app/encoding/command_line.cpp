#include "app/encoding/command_line.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "shared/i18n/i18n.hpp"

namespace quillex::encoding {
namespace {

constexpr i18n::TextId kInvalidRecordingTypeText = 215;
constexpr i18n::TextId kChooseAudioInputText = 216;
constexpr i18n::TextId kInvalidDisplaySizeText = 218;

using Args = std::vector<std::string>;

void push(Args& out, std::initializer_list<std::string> more) {
    out.insert(out.end(), more.begin(), more.end());
}

void push(Args& out, Args more) {
    for (auto& a : more) out.push_back(std::move(a));
}

// Raw frames that fit in 256 MiB, between 4 and 64.
std::uint64_t thread_queue_size(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t frame = std::uint64_t{4} * width * height;
    const std::uint64_t q = frame == 0 || frame > 268435456 ? 0 : 268435456 / frame;
    return std::clamp<std::uint64_t>(q, 4, 64);
}

bool is_h264(VideoEncoder e) { return !is_hevc_encoder(e); }

// FFmpeg grabs from before the segment's start is answered, and the finish
// cuts that head off without re-encoding: every frame of the first two
// seconds is a key frame, so the cut lands on the frame it is asked for.
// Counted in frames: a grab's first time stamp need not be zero.
Args head_key_frames(const VideoSettings& settings) {
    return {"-force_key_frames", fmt::format("expr:lt(n,{})", 2 * settings.frame_rate)};
}

}  // namespace

std::string_view audio_kind_word(AudioKind kind) {
    return kind == AudioKind::system ? "system" : "mic";
}

std::string audio_pipe_name(const std::filesystem::path& folder, std::string_view token,
                            AudioKind kind) {
    return (folder / fmt::format("quillex-{}-{}", token, audio_kind_word(kind))).string();
}

std::vector<PlannedAudioPipe> plan_audio_pipes(const std::filesystem::path& folder,
                                               const AudioSources& audio) {
    const bool system_audio = audio.system_audio && !audio.input_device;
    const bool microphone = audio.microphone || audio.input_device;
    std::vector<PlannedAudioPipe> pipes;
    if (system_audio)
        pipes.push_back(
            {audio_pipe_name(folder, "planned", AudioKind::system), 48000, AudioKind::system});
    if (microphone)
        pipes.push_back(
            {audio_pipe_name(folder, "planned", AudioKind::mic), 48000, AudioKind::mic});
    return pipes;
}

DisplayGraph desktop_duplication_graph(const DdaGrab& source, const VideoSettings& settings,
                                       std::uint32_t width, std::uint32_t height,
                                       bool editable_cursor, bool gpu_frames) {
    const auto [fw, fh] = fit_resolution_preset(settings, width, height);
    std::string graph = fmt::format(
        "ddagrab=output_idx={}:draw_mouse={}:framerate={}:offset_x={}:offset_y={}:video_size={}x{}",
        source.output_idx, editable_cursor ? 0 : 1, settings.frame_rate, source.offset_x,
        source.offset_y, width, height);
    if (fw == width && fh == height && width % 2 == 0 && height % 2 == 0 && gpu_frames)
        return {graph + ",setsar=1[display_video]", true};
    graph += ",hwdownload,format=bgra," + resolution_filter(settings.resolution, width, height) +
             ",setsar=1[display_video]";
    return {std::move(graph), false};
}

namespace {

// A software encoder's frame threads hold many frames back, and FFmpeg reads
// the sound only up to the time of the encoded picture: "q" then drops the
// sound still waiting to be read, the last half second at every stop and
// pause. Without that delay the sound is read as it comes.
Args live_encoder_args(EncoderChoice encoder) {
    if (encoder.encoder == VideoEncoder::libx264 || encoder.encoder == VideoEncoder::libx265)
        return {"-tune", "zerolatency"};
    return {};
}

}  // namespace

Result<Args> build_recording_ffmpeg_args(const RecordingArgsRequest& r) {
    const RecordingOptions& o = *r.options;
    const VideoSettings& vs = o.video_settings;
    const bool video = o.mode == "video";
    if (!video && o.mode != "audio")
        return std::unexpected(i18n::interface_text(kInvalidRecordingTypeText));

    // Every source, a chosen input device too, comes through a pipe of the
    // app's, whose sound starts with the picture.
    const std::vector<PlannedAudioPipe>& pipes = r.pipes;
    if (!video && pipes.empty())
        return std::unexpected(i18n::interface_text(kChooseAudioInputText));

    EncoderChoice encoder{VideoEncoder::libx264, false};
    if (video) {
        if (r.encoder) encoder = *r.encoder;
        if (vs.codec == VideoCodec::hevc && !(r.encoder && is_hevc_encoder(r.encoder->encoder)))
            return std::unexpected(std::string("HEVC encoder unavailable"));
        if (vs.codec == VideoCodec::h264 && !(r.encoder && is_h264(r.encoder->encoder)))
            encoder = {VideoEncoder::libx264, false};
    }
    bool gpu = r.gpu_frames && takes_gpu_frames(encoder);

    Args out = {"-hide_banner", "-loglevel", "warning", "-y"};
    std::optional<std::string> video_label;
    bool plain_video_input = false;
    const bool window = video && o.area_kind == AreaKind::window;
    if (window) {
        if (!r.geometry.present) return std::unexpected(std::string("Missing window bounds"));
        if (!o.window_id || *o.window_id == 0)
            return std::unexpected(std::string("Missing window ID"));
        if (r.geometry.width < 2 || r.geometry.height < 2)
            return std::unexpected(std::string("Invalid window dimensions"));
    } else if (video) {
        if (!r.geometry.present)
            return std::unexpected(i18n::interface_text(kNoDisplayToRecordText));
        if (r.geometry.width < 2 || r.geometry.height < 2)
            return std::unexpected(i18n::interface_text(kInvalidDisplaySizeText));
    }
    if (video) {
        // A window is grabbed as the rectangle it covers (X11 has no
        // window-only capture), through the same input as a region.
        const auto* dda = window ? nullptr : std::get_if<DdaGrab>(&r.source);
        if (dda) {
            const DisplayGraph g = desktop_duplication_graph(
                *dda, vs, r.geometry.width, r.geometry.height, o.editable_cursor, gpu);
            push(out, {"-init_hw_device", fmt::format("d3d11va=dda:{}", dda->adapter_idx),
                       "-filter_hw_device", "dda", "-filter_complex", g.graph});
            gpu = g.gpu_frames;
            video_label = "[display_video]";
        } else {
            // x11grab takes the grab offset as options of its own and the
            // X display as its input.
            push(out,
                 {"-thread_queue_size",
                  std::to_string(thread_queue_size(r.geometry.width, r.geometry.height)), "-f",
                  "x11grab", "-framerate", std::to_string(vs.frame_rate), "-fpsprobesize", "2",
                  "-grab_x", std::to_string(r.geometry.x), "-grab_y", std::to_string(r.geometry.y),
                  "-video_size", fmt::format("{}x{}", r.geometry.width, r.geometry.height)});
            if (o.editable_cursor) push(out, {"-draw_mouse", "0"});
            push(out, {"-i", r.screen.display});
            plain_video_input = true;
            gpu = false;
        }
    }

    if (!pipes.empty()) {
        for (const PlannedAudioPipe& p : pipes)
            push(out,
                 {"-thread_queue_size", "1024", "-probesize", "32", "-analyzeduration", "0", "-f",
                  "f32le", "-ar", std::to_string(p.sample_rate), "-ac", "2", "-i", p.name});
        const std::size_t b = plain_video_input ? 1 : 0;
        std::string graph;
        if (pipes.size() == 1) {
            graph = fmt::format("[{}:a]aresample=48000:async=1[quillex_audio]", b);
        } else {
            std::string labels;
            for (std::size_t k = 0; k < pipes.size(); ++k) {
                graph += fmt::format("[{}:a]aresample=48000:async=1[quillex_a{}];", b + k, k);
                labels += fmt::format("[quillex_a{}]", k);
            }
            graph +=
                labels + fmt::format("amix=inputs={}:duration=longest:normalize=0[quillex_audio]",
                                     pipes.size());
        }
        push(out, {"-filter_complex", std::move(graph)});
    }

    if (!video) {
        if (!pipes.empty()) push(out, {"-map", "[quillex_audio]"});
        push(out, {"-vn", "-c:a", "pcm_s16le"});
        return out;
    }
    if (video_label) {
        push(out, {"-map", *video_label});
        if (!pipes.empty()) push(out, {"-map", "[quillex_audio]", "-shortest"});
        push(out, {"-r", std::to_string(vs.frame_rate), "-fps_mode", "cfr"});
        push(out, encoder_args(vs, encoder, gpu));
        push(out, live_encoder_args(encoder));
        push(out, head_key_frames(vs));
    } else {
        if (!pipes.empty()) push(out, {"-map", "0:v:0", "-map", "[quillex_audio]"});
        push(out, encoder_args(vs, encoder, false));
        push(out, live_encoder_args(encoder));
        push(out, head_key_frames(vs));
        push(out, {"-vf", resolution_filter(vs.resolution, r.geometry.width, r.geometry.height)});
    }
    push(out, !pipes.empty() ? Args{"-c:a", "aac"} : Args{"-an"});
    // The AAC encoder's first packet starts before zero; left to shift the
    // file, the fragmented writer would lengthen the first frame by it and
    // every later picture would come that late.
    if (!pipes.empty()) push(out, {"-avoid_negative_ts", "disabled"});
    // Each finished fragment goes to the file at once: FFmpeg's output
    // buffer would otherwise hold several seconds of a quiet screen, all
    // lost when the app is killed.
    push(out, {"-flush_packets", "1"});
    return out;
}

}  // namespace quillex::encoding
