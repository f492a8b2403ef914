/*
 * Answers three command-line requests by turning each wire request into one piece of blocking
 * FFmpeg work and the result into a JSON object. A handler first runs the checks that need only
 * the request, then resolves the source against the host's history and checks its kind, and only
 * then submits work to the blocking pool. It waits on get() before going on, which is why the
 * submitted lambdas can capture locals by reference. Bad arguments and failed work leave as a
 * CliFailure with different codes. The GIF path also holds the shared export slot, which has to be
 * given back however the run ends.
 */
#include "app/media_review/media_review_cli.hpp"

#include <array>
#include <cmath>

#include "app/capture/capture_save.hpp"
#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/media_review/edit_request.hpp"
#include "app/media_review/media_review_cli_clip.hpp"
#include "app/media_review/media_review_cli_frame.hpp"
#include "app/settings/history_time.hpp"
#include "quillex/platform/clock.hpp"
#include "quillex/platform/system.hpp"

namespace quillex::media_review {

namespace fs = std::filesystem;

namespace {

std::unexpected<CliFailure> cli_failure(std::string message, CliCode code) {
    return std::unexpected(CliFailure{std::move(message), code});
}

// The fields the GIF and the clip export take alike from their wire requests.
template <class Request, class Wire>
Request export_cli_request(const Wire& r) {
    // Request and Wire only need to share these member names. Fields that just one export has,
    // such as fps or volume, keep their defaults here and are set by the caller.
    Request request;
    request.output = r.output;
    request.start = r.start;
    request.end = r.end;
    request.rate = r.rate;
    if (r.crop) request.crop = Crop{r.crop->x, r.crop->y, r.crop->width, r.crop->height};
    return request;
}

}  // namespace

CliAnswer cli_media_gif(MediaReviewHost& host, const cli_ipc::MediaGif& r) {
    auto request = export_cli_request<GifCliRequest>(r);
    request.fps = r.fps;
    request.width = r.width;
    request.height = r.height;
    // Refusing here means that a request with a bad output path or range is answered before the
    // history is consulted.
    if (auto refused = cli_gif_check(request)) return std::unexpected(std::move(*refused));
    auto source = resolve_media_source(host.history(), r.source);
    if (!source) return cli_failure(source.error(), CliCode::invalid_arguments);
    if (source->kind != MediaKind::video)
        return cli_failure("GIF export requires a video file or recording.",
                           CliCode::invalid_arguments);
    // Nobody is given the token, and nobody can guess it: only the shutdown
    // hook cancels these, never a page's cancel with a made-up token.
    std::array<std::uint8_t, 16> random{};
    // The token is built from these bytes, so without them the export is refused before it takes
    // the slot.
    if (!platform::random_bytes(random))
        return cli_failure(std::string(kGifFailed), CliCode::failure);
    // From here the slot is held. cli_gif_run gives it back at its end, and the catch block below
    // does so when an exception gets in the way.
    auto active = host.gif_exports().take(settings::uuid_v4(random));
    if (!active) return cli_failure(std::string(kGifFailed), CliCode::failure);
    GifCliJob job;
    // Finding no FFmpeg is not refused here: the path stays empty and the job goes on with it.
    if (auto ffmpeg = encoding::find_ffmpeg()) job.ffmpeg = *ffmpeg;
    job.source = source->path;
    job.request = std::move(request);
    // A default-constructed expected holds a value, not an error, so this would read as success if
    // the catch block did not return.
    std::expected<GifCliResult, CliFailure> result;
    try {
        result = host.blocking()
                     .submit([&] {
                         // The probe blocks too, so it runs on the pool. It must come before
                         // cli_gif_run, which looks at job.facts first.
                         job.facts = host.probe_video(job.source);
                         return cli_gif_run(job, *active);
                     })
                     .get();
    } catch (...) {
        // An exception skips the release at the end of cli_gif_run. Without this call the slot
        // would stay registered for an export that is no longer running.
        unregister_gif_export(*active);
        return cli_failure("GIF export failed.", CliCode::failure);
    }
    if (!result) return std::unexpected(std::move(result.error()));
    // The GIF is already at its output path by now, so a failed copy answers with an error while
    // the file stays there.
    if (r.clipboard) {
        if (auto copied = host.copy_file(result->path); !copied)
            return cli_failure(copied.error(), CliCode::failure);
    }
    // Size, rate and frame count come from the finished result, since width and height may have
    // been left out of the request and worked out later.
    json::Object out;
    out.emplace("path", json::Value(result->path.string()));
    out.emplace("width", json::Value(result->width));
    out.emplace("height", json::Value(result->height));
    out.emplace("fps", json::Value(result->fps));
    out.emplace("frames", json::Value(result->frames));
    out.emplace("bytes", json::Value(result->bytes));
    out.emplace("clipboard", json::Value(r.clipboard));
    return json::Value(std::move(out));
}

CliAnswer cli_media_clip(MediaReviewHost& host, const cli_ipc::MediaClip& r) {
    auto request = export_cli_request<ClipCliRequest>(r);
    request.volume = r.volume;
    if (auto refused = cli_clip_check(request)) return std::unexpected(std::move(*refused));
    auto source = resolve_media_source(host.history(), r.source);
    if (!source) return cli_failure(source.error(), CliCode::invalid_arguments);
    if (source->kind != MediaKind::video && source->kind != MediaKind::audio)
        return cli_failure("Choose a video or audio recording.", CliCode::invalid_arguments);
    // An audio source makes the export audio-only even when the request did not ask for it. This
    // has to be settled before the crop test below, so that a crop on a sound file is refused as
    // well.
    request.audio_only = r.audio_only || source->kind == MediaKind::audio;
    if (request.audio_only && request.crop)
        return cli_failure("Crop cannot be used with audio-only exports.",
                           CliCode::invalid_arguments);
    ClipCliJob job;
    if (auto ffmpeg = encoding::find_ffmpeg()) job.ffmpeg = *ffmpeg;
    job.source = source->path;
    // The local request is moved from here on, so later code reads job.request or the wire request
    // instead.
    job.request = std::move(request);
    job.now = platform::system_clock().now();
    std::expected<ClipCliResult, CliFailure> result;
    try {
        // get() waits for the task and rethrows what it threw, so both a failed submission and a
        // failed run end in the catch block.
        result = host.blocking()
                     .submit([&] {
                         // A video is timed by the app's own probe first.
                         job.facts = source->kind == MediaKind::video
                                         ? host.probe_video(job.source)
                                         : encoding::probe_media(job.source, source->kind);
                         return cli_clip_run(job);
                     })
                     .get();
    } catch (...) {
        return cli_failure(std::string(kClipFailed), CliCode::failure);
    }
    if (!result) return std::unexpected(std::move(result.error()));
    json::Object out;
    // The id is null when the resolved source carries no history id.
    out.emplace("id", source->history_id ? json::Value(*source->history_id) : json::Value(nullptr));
    out.emplace("path", json::Value(r.output.string()));
    // JSON has no NaN or infinity, so a duration that is not finite is sent as null.
    out.emplace("duration", std::isfinite(result->duration) ? json::Value(result->duration)
                                                            : json::Value(nullptr));
    out.emplace("width", json::Value(result->width));
    out.emplace("height", json::Value(result->height));
    out.emplace("audioOnly", json::Value(job.request.audio_only));
    return json::Value(std::move(out));
}

CliAnswer cli_media_frame(MediaReviewHost& host, const cli_ipc::MediaFrame& r,
                          const fs::path& request_folder) {
    if (auto refused = cli_frame_check(r.at, r.quality))
        return std::unexpected(std::move(*refused));
    auto source = resolve_media_source(host.history(), r.source);
    if (!source) return cli_failure(source.error(), CliCode::invalid_arguments);
    if (source->kind != MediaKind::video)
        return cli_failure("Frame extraction requires a video file or recording.",
                           CliCode::invalid_arguments);
    // Failures in the task are plain text because they all get the same code below. The argument
    // errors have been answered by this point.
    auto done =
        host.blocking()
            .submit([&]() -> std::expected<json::Value, std::string> {
                fs::path ffmpeg;
                if (auto found = encoding::find_ffmpeg()) ffmpeg = *found;
                auto frame = cli_frame_extract(ffmpeg, source->path, r.at);
                if (!frame) return std::unexpected(frame.error());
                // One copy of the settings serves both defaults, so format and quality cannot come
                // from two different states of them.
                const settings::Settings current = host.settings();
                const image::ImageFormat format =
                    r.format.value_or(capture::output_choice(current.format).format);
                const std::uint8_t quality = r.quality.value_or(current.jpeg_quality);
                // The encoded image goes into the request's folder as a file, and the JSON answer
                // carries no pixels. The view passed on points into bytes, which lives until the
                // call returns.
                if (r.return_image) {
                    auto bytes = capture::encode_capture(*frame, format, quality);
                    if (!bytes) return std::unexpected(bytes.error());
                    auto written = host.write_request_file(
                        request_folder, "screenshot",
                        {reinterpret_cast<const char*>(bytes->data()), bytes->size()});
                    if (!written) return std::unexpected(written.error());
                }
                // The clipboard is given the decoded frame, not the encoded bytes, so format and
                // quality have no effect on it.
                if (r.clipboard) {
                    auto copied = host.copy_image(*frame);
                    if (!copied) return std::unexpected(copied.error());
                }
                json::Object out;
                out.emplace("width", json::Value(frame->width));
                out.emplace("height", json::Value(frame->height));
                out.emplace("format", json::Value(std::string(image::image_format_name(format))));
                out.emplace("at", json::Value(r.at));
                out.emplace("clipboard", json::Value(r.clipboard));
                return json::Value(std::move(out));
            })
            .get();
    if (!done) return cli_failure(done.error(), CliCode::failure);
    return std::move(*done);
}

}  // namespace quillex::media_review
