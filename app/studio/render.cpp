/*
 * Plans a studio export and renders it to a video file. build_studio_render_plan probes the
 * source, loads the recorded pointer and key data, and fixes the layout and the time map.
 * render_attempt then walks over the output frames of that plan: the time map turns an output time
 * into a source time, the decoder supplies the picture for it, the compositor draws it and the
 * encoder takes the result. studio_render_video runs one attempt and, if a hardware encoder broke
 * down during it, a second one in software.
 */
#include "app/studio/render.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>

#include "app/encoding/ffmpeg_probe.hpp"
#include "app/image_editor/preset_assets.hpp"
#include "app/input_tracks/track_files.hpp"
#include "app/studio/cursor.hpp"
#include "app/studio/io.hpp"
#include "shared/image/base64.hpp"

namespace quillex::studio {
namespace {

// Converts range bounds in seconds to audio sample positions and back. It is a double so that the
// division for audio_offset keeps its fraction.
constexpr double kSampleRate = 48'000;

// Converting a double outside the range of the integer type is undefined, so both ends are cut off
// first. The negated test also sends NaN to 0, and 1.8e19 lies just below 2^64.
std::uint64_t saturating_samples(double v) {
    if (!(v > 0)) return 0;
    if (v >= 1.8e19) return UINT64_MAX;
    return static_cast<std::uint64_t>(v);
}

// Replaces a preset asset name with the picture itself as a data URL, so that later steps need no
// access to the preset folder. If the asset cannot be read, the export goes on without the
// picture: the image is cleared but the kind stays image.
void inline_preset_picture(Look& look, const std::filesystem::path& data_folder) {
    if (look.kind != LookKind::image || !look.image || !is_preset_asset_reference(*look.image))
        return;
    const std::string text = *look.image;
    // Skips the prefix "preset-asset:", which is 13 characters long; the check above has
    // established that it is there.
    const std::string name = text.substr(13);
    auto bytes = image_editor::read_background_preset_asset(data_folder, name);
    if (!bytes) {
        std::fprintf(stderr,
                     "Studio export: missing or unreadable background preset asset '%s' in %s\n",
                     text.c_str(), (data_folder / "background-presets").c_str());
        look.image.reset();
        return;
    }
    look.image = "data:image/png;base64," + image::base64_encode(*bytes);
}

}  // namespace

// Searches from the last range back to the first that has begun by t. With ranges 0-2 and 5-8 at
// rate 2, the output starts are 0 and 1, so t = 1.5 gives 5 + 0.5 * 2 = 6. The first range also
// takes times before its start and clamps them to it. Without ranges, t is returned unchanged.
double TimeMap::source_time(double t) const {
    for (std::size_t i = ranges.size(); i-- > 0;)
        if (t >= output_starts[i] || i == 0) {
            // A range's end is where the cut begins: never shown from this range.
            const auto [start, end] = ranges[i];
            const double last = std::nextafter(end, -std::numeric_limits<double>::infinity());
            return std::max(std::min(start + (t - output_starts[i]) * rate, last), start);
        }
    return t;
}

// Rounds up, so a started frame counts: 2.01 s at 30 fps is 60.3 and gives 61 frames. A rate
// outside 1 to 120 or a duration that is not finite and positive gives nullopt.
std::optional<std::uint64_t> export_frame_total(std::uint32_t fps, double duration) {
    if (fps == 0 || fps > 120 || !std::isfinite(duration) || !(duration > 0)) return std::nullopt;
    // The guard keeps 2.0 s at 30 fps at 60 frames, not 61.
    const double frames = std::ceil(double(fps) * duration - 1e-9);
    if (frames >= 18446744073709551615.0) return UINT64_MAX;
    // A duration so short that the guard takes it to zero or below still yields one frame.
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::max(0.0, frames)));
}

// Lists the kept ranges with the output time at which each begins. The total is summed in source
// seconds and divided by the rate, so ranges 0-2 and 5-8 at rate 2 last 5 / 2 = 2.5 s. Empty,
// reversed or NaN ranges are skipped, and an unusable rate counts as 1. If nothing is kept the
// duration is 0, which export_frame_total refuses.
TimeMap make_time_map(const StudioEdit& edit) {
    TimeMap map;
    map.rate = edit.rate > 0 && std::isfinite(edit.rate) ? edit.rate : 1;
    double total = 0;
    for (const auto& [start, end] : edit.ranges) {
        if (!(end > start)) continue;
        map.ranges.emplace_back(start, end);
        map.output_starts.push_back(total / map.rate);
        total += end - start;
    }
    map.duration = total / map.rate;
    return map;
}

// The project's rate wins unless it is 0, which means follow the source: 29.97 is rounded to 30.
// The result is between 1 and 120 in each case, as export_frame_total requires.
std::uint32_t export_frame_rate(const StudioProject& project, double source_rate) {
    if (project.output.fps != 0) return std::min<std::uint32_t>(project.output.fps, 120);
    if (source_rate > 0 && std::isfinite(source_rate))
        return static_cast<std::uint32_t>(std::clamp(std::round(source_rate), 1.0, 120.0));
    return 30;
}

std::expected<StudioExportPlan, std::string> build_studio_render_plan(
    const std::filesystem::path& source_path, const std::filesystem::path& recording_data,
    const std::filesystem::path& data_folder_root, StudioProject project, const StudioEdit& edit) {
    auto facts = encoding::probe_source(source_path);
    if (!facts) return std::unexpected(facts.error());
    auto pointer = load_pointer_render_data(recording_data);
    // Must come before the project is moved into the compose input below, so that the compositor
    // receives the inline picture.
    inline_preset_picture(project.look, data_folder_root);

    auto in = std::make_shared<ComposeInput>();
    in->source_width = facts->width;
    in->source_height = facts->height;
    in->crop = edit.crop;
    // The crop, when there is one, takes the place of the source size for the layout. The mapping
    // keeps the crop's origin and the full source size as well, so that source positions can be
    // related to the content area.
    const std::uint32_t cw = edit.crop ? edit.crop->width : facts->width;
    const std::uint32_t ch = edit.crop ? edit.crop->height : facts->height;
    in->layout = compute_canvas_layout(cw, ch, project.look, project.output.long_edge);
    in->mapping.origin_x = edit.crop ? edit.crop->x : 0;
    in->mapping.origin_y = edit.crop ? edit.crop->y : 0;
    in->mapping.region_width = cw;
    in->mapping.region_height = ch;
    in->mapping.content_x = in->layout.content_x;
    in->mapping.content_y = in->layout.content_y;
    in->mapping.content_width = in->layout.content_width;
    in->mapping.content_height = in->layout.content_height;
    in->mapping.source_width = facts->width;
    in->mapping.source_height = facts->height;
    if (pointer) {
        in->moves = pointer->moves;
        // Entries with any other pressed value are left out of the drawn clicks.
        for (const TrackClick& c : pointer->clicks)
            if (c.pressed == 1) in->clicks.push_back({c.t, c.x, c.y});
        in->cursor = pointer->cursor;
    }
    if (project.keys.show)
        if (auto keys = input_tracks::key_track::read_keys_file(recording_data))
            for (const auto& k : *keys) in->keys.push_back({k.t, k.combo});

    StudioExportPlan plan;
    plan.source_path = source_path;
    plan.facts = *facts;
    plan.output_width = in->layout.output_width;
    plan.output_height = in->layout.output_height;
    plan.render.time_map = make_time_map(edit);
    if (!edit.ranges.empty()) {
        // Start is rounded down and end up, so the sample window covers the ranges whole. An end
        // at 2.00001 s is sample 96000.48 and becomes 96001. Taking the first start and the last
        // end relies on the ranges being in ascending order.
        plan.audio_start = saturating_samples(std::floor(edit.ranges.front().first * kSampleRate));
        plan.audio_end = saturating_samples(std::ceil(edit.ranges.back().second * kSampleRate));
    }
    plan.audio_offset = plan.audio_start / kSampleRate;
    plan.frame_rate = export_frame_rate(project, facts->frame_rate);
    // Moved last, because the layout, the key setting and the frame rate above still read the
    // project.
    in->project = std::move(project);
    plan.render.compose = std::move(in);
    return plan;
}

namespace {

// One attempt's result, and what decides whether it is tried again
// without hardware encoders.
struct Attempt {
    std::expected<void, RenderError> result;
    bool encoder_failed = false;  // handing over a frame or finishing failed
    bool hardware = false;        // a hardware encoder was in use
};

std::unexpected<RenderError> failed(std::string code, std::string reason = {}) {
    return std::unexpected(
        RenderError{RenderError::Kind::failed, std::move(code), std::move(reason)});
}

// Renders the whole plan once. Errors from decoding or composing leave encoder_failed false, since
// another encoder would not help with them; errors from send_frame or finish set it.
Attempt render_attempt(const RenderJob& job, bool allow_hardware) {
    const StudioExportPlan& plan = *job.plan;
    const ComposeInput& in = *plan.render.compose;
    const TimeMap& map = plan.render.time_map;
    const double fps = plan.frame_rate;
    const std::optional<std::uint64_t> frames = export_frame_total(plan.frame_rate, map.duration);
    if (!frames) return {failed(std::string(kExportFailed)), false, false};
    const std::uint64_t total = *frames;

    FrameDecoderSettings decode;
    decode.ffmpeg = job.ffmpeg;
    decode.source = plan.source_path;
    decode.frame_rate = plan.facts.frame_rate;
    decode.width = in.source_width;
    decode.height = in.source_height;
    // Without the checksum FFmpeg does not hash every decoded frame.
    decode.exact_log = showinfo_takes_checksum(job.ffmpeg);

    EncoderSettings encode;
    encode.ffmpeg = job.ffmpeg;
    encode.output = job.output;
    encode.width = plan.output_width;
    encode.height = plan.output_height;
    encode.frame_rate = plan.frame_rate;
    encode.quality = job.quality;
    encode.codec = job.codec;
    encode.audio_input = job.audio_input;
    encode.audio_graph = job.audio_graph;
    const encoding::FfmpegCapabilities capabilities =
        encoding::ffmpeg_probe_capabilities(job.ffmpeg);
    encode.encoder =
        choose_studio_encoder(capabilities, job.codec, allow_hardware, encode.width, encode.height);
    bool hardware = encode.encoder && encoding::is_hardware_encoder(*encode.encoder);
    auto encoder = StudioEncoder::start(encode);
    // A hardware encoder that does not even start is replaced here, before any frame is decoded.
    // Clearing the hardware flag then keeps studio_render_video from repeating an attempt that
    // already ran in software.
    if (!encoder && hardware) {
        std::fputs("Studio export: hardware encoder failed to start, falling back to software\n",
                   stderr);
        encode.encoder =
            choose_studio_encoder(capabilities, job.codec, false, encode.width, encode.height);
        hardware = false;
        encoder = StudioEncoder::start(encode);
    }
    if (!encoder) return {failed(encoder.error()), false, hardware};

    FrameCompositor compositor(plan.render.compose, job.badge_font, job.compose_path);
    std::unique_ptr<FrameDecoder> decoder;
    // The frame on display and the one read early to learn when the display must change. With
    // source frames at 0 and 0.033, output times 0 and 0.017 both show the first, and the second
    // waits in ahead.
    std::optional<DecodedFrame> shown, ahead;
    bool ended = false;
    // After a restart the frame shown so far stays only until the new decoder
    // delivers one; when it delivers none (the jump went past the video's
    // last frame) it is repeated.
    bool stale = false;
    image::Image source, out;
    source.width = in.source_width;
    source.height = in.source_height;
    source.stride = std::size_t(in.source_width) * 4;

    // The common way out for a cancel and for errors outside the encoder: it closes the decoder
    // and aborts the encoder before the result is handed back.
    auto stop = [&](RenderError error) -> Attempt {
        if (decoder) decoder->close();
        (*encoder)->abort();
        return {std::unexpected(std::move(error)), false, hardware};
    };
    auto fail = [&](std::string error) {
        return stop({RenderError::Kind::failed, std::move(error)});
    };
    auto cancelled = [&] {
        return stop({RenderError::Kind::cancelled, std::string(kExportCancelled)});
    };
    // Opens a new decoder at the given source time, passed in whole microseconds. The look-ahead
    // frame belongs to the old position and is dropped, while the shown one is kept as a fallback
    // and marked stale.
    auto restart = [&](double position) -> std::expected<void, std::string> {
        if (decoder) decoder->close();
        auto started = FrameDecoder::start(
            decode, static_cast<std::uint64_t>(std::floor(std::max(0.0, position) * 1e6)));
        if (!started) return std::unexpected(studio_export_failed_error(started.error(), nullptr));
        decoder = std::move(*started);
        stale = shown.has_value();
        ahead.reset();
        ended = false;
        return {};
    };

    // Where the picture's last frame starts: a recording's sound may run on
    // past it, and a range there shows that frame.
    const double last_frame =
        std::max(0.0, plan.facts.duration -
                          1.0 / (plan.facts.frame_rate > 0 ? plan.facts.frame_rate : 30.0));
    for (std::uint64_t k = 0; k < total; ++k) {
        if (job.cancel && job.cancel->load()) return cancelled();
        const double t_out = double(k) / fps;
        const double s = map.source_time(t_out);
        // The decoder restarts when the export jumps 3 s or more ahead, unless
        // the video has already ended (there is nothing further to decode).
        const double last = shown ? shown->time : -1e300;
        // Restarts for the first frame, for a step back in the source and for a long jump ahead;
        // shorter gaps are decoded through. The 1e-6 tolerance keeps rounding in the times from
        // looking like a step back. The position is capped at last_frame so that the new decoder
        // still has a picture to deliver.
        if (!decoder || s + 1e-6 < last || (shown && !ended && s - last >= 3)) {
            if (auto r = restart(std::min(s, last_frame)); !r) return fail(r.error());
        }
        // The last frame at or before s (with a look-ahead of one frame).
        while (!ended) {
            if (!ahead) {
                auto next = decoder->next();
                if (!next) return fail(next.error());
                if (!*next) {
                    ended = true;
                    break;
                }
                ahead = std::move(**next);
            }
            // A frame later than s waits for its turn, unless there is nothing current to show.
            // After a start or restart the first frame is taken even if it lies slightly after s.
            if (ahead->time > s + 1e-6 && shown && !stale) break;
            if (shown) decoder->give_back(std::move(shown->pixels));
            shown = std::move(ahead);
            ahead.reset();
            stale = false;
        }
        if (!shown) return fail(studio_export_failed_error("the source has no frames", nullptr));
        // The pixels are lent to the compositor without a copy. They must return to shown after
        // composing, because the same frame may serve the next output time or go back to the
        // decoder through give_back.
        source.pixels = std::move(shown->pixels);
        std::expected<void, std::string> composed;
        try {
            composed = compositor.compose_frame(source, s, out);
        } catch (const std::exception& e) {
            // A row job that failed ("par_rows worker panicked") or ran out
            // of memory fails this export, not the app.
            composed = std::unexpected(studio_export_failed_error(e.what(), nullptr));
        }
        shown->pixels = std::move(source.pixels);
        if (!composed) return fail(composed.error());
        if (auto sent = (*encoder)->send_frame(out, t_out); !sent) {
            if (decoder) decoder->close();
            return {failed(std::move(sent.error()), (*encoder)->failure_reason()), true, hardware};
        }
        if (job.progress) job.progress(k + 1, total);
    }
    if (decoder) decoder->close();
    // Catches a cancel that came during the last frame, before the output is finished.
    if (job.cancel && job.cancel->load()) return cancelled();
    auto finished = (*encoder)->finish();
    if (!finished)
        return {failed(std::move(finished.error()), (*encoder)->failure_reason()), true, hardware};
    return {{}, false, hardware};
}

}  // namespace

// Retries just when the attempt failed in the encoder, that encoder was a hardware one and nobody
// has cancelled. The second attempt starts again at frame 0, so the progress callback begins again
// at 1.
std::expected<void, RenderError> studio_render_video(const RenderJob& job) {
    Attempt first = render_attempt(job, true);
    const bool cancelled = job.cancel && job.cancel->load();
    if (first.result || !first.encoder_failed || !first.hardware || cancelled)
        return std::move(first.result);
    std::fputs("Studio export: hardware encoder failed, retrying with software encoder\n", stderr);
    return render_attempt(job, false).result;
}

// Passes on the code and the reason but not the kind, so callers recognise a cancel by its code.
std::expected<void, text::ReasonedError> studio_render_export(const RenderJob& job) {
    auto rendered = studio_render_video(job);
    if (!rendered)
        return std::unexpected(text::ReasonedError{std::move(rendered.error().code),
                                                   std::move(rendered.error().reason)});
    return {};
}

}  // namespace quillex::studio
