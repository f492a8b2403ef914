/*
 * Chooses between a direct render, which writes studio.mp4 itself, and a split export, where the
 * calling thread renders the picture while a second thread mixes the sound and a third watches for
 * a stop. In the split case the threads share atomics: abort is the mix's stop flag, render_stop
 * is the render's, and the watcher raises the latter from abort or the caller's cancel flag. Both
 * threads are joined before the results are judged, and only then does mux combine video.mp4 and
 * mix.wav. Both paths take their filter graph from studio_audio_graph.
 */
#include "app/studio/export_job.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/encoding/ffmpeg_job.hpp"
#include "app/media_review/clip_render.hpp"
#include "app/studio/audio.hpp"
#include "app/studio/io.hpp"
#include "quillex/platform/diagnostics.hpp"

namespace quillex::studio {
namespace {

// Copies the rendered picture as it is and encodes only the sound. A run that starts but fails or
// is cancelled has its output removed, so a partial studio.mp4 is not taken for a result.
std::expected<void, text::ReasonedError> mux(const ExportJob& job,
                                             const std::filesystem::path& video,
                                             const std::filesystem::path& audio,
                                             const std::filesystem::path& output) {
    // The sound must stay input 0, because the graph reads [0:a:0], and the picture input 1,
    // because of -map 1:v:0. The -vn, -sn and -dn flags stand before the first -i, so they apply
    // to the sound file and leave the picture's input alone.
    std::vector<std::string> arguments = {
        "-hide_banner",
        "-nostdin",
        "-nostats",
        "-loglevel",
        "error",
        "-y",
        "-vn",
        "-sn",
        "-dn",
        "-i",
        audio.string(),
        "-i",
        video.string(),
        "-filter_complex",
        studio_audio_graph(*job.plan, job.volume, job.plan->audio_offset),
        "-map",
        "1:v:0",
        "-c:v",
        "copy",
        "-map",
        "[audio]",
        "-c:a",
        "aac",
        "-movflags",
        "+faststart",
        "-f",
        "mp4",
        output.string()};
    auto child = encoding::FfmpegProcess::start({.program = job.ffmpeg,
                                                 .arguments = std::move(arguments),
                                                 .stderr_mode = platform::StdioMode::pipe,
                                                 .read_stderr = true});
    if (!child) return std::unexpected(text::ReasonedError{child.error().text(), {}});
    encoding::FfmpegWait how;
    if (job.cancel) how.stop = [&] { return job.cancel->load(); };
    auto exit = child->wait(how);
    child->finish_stderr();
    std::error_code ec;
    if (!exit && exit.error().kind == encoding::FfmpegFailure::cancelled) {
        std::filesystem::remove(output, ec);
        return std::unexpected(text::ReasonedError{std::string(kExportCancelled), {}});
    }
    // For a missing file this sets ec and returns the largest integer, so the test below needs !ec
    // as well as size > 0.
    const auto size = std::filesystem::file_size(output, ec);
    // FFmpeg may end with success after a write failed (its trailer on a
    // full disk): a file cut short is no success.
    std::string reason = encoding::system_reason_in_log(child->tail()->text());
    if (exit && exit->success() && !ec && size > 0 && reason.empty()) return {};
    std::filesystem::remove(output, ec);
    return std::unexpected(text::ReasonedError{
        studio_export_failed_error(
            "audio mux exited with " +
                (exit ? fmt::format("exit code: {}", exit->code) : exit.error().text()),
            child->tail().get()),
        std::move(reason)});
}

}  // namespace

std::string studio_audio_graph(const StudioExportPlan& plan, double volume, double offset) {
    // The clip export's sound chain: fades at the joins, and padded and cut
    // to the picture's length. mix.wav begins at the audio offset.
    media_review::ReviewEdit edit;
    // Plan ranges are in recording time, the graph needs times within its input. With an offset of
    // 1.5, the range 5 to 6 becomes 3.5 to 4.5, and a range that ends before the offset shrinks to
    // 0 to 0.
    for (const auto& [start, end] : plan.render.time_map.ranges)
        edit.ranges.push_back({std::max(start - offset, 0.0), std::max(end - offset, 0.0)});
    // With nothing kept there are no pieces to join, so the sound passes through unchanged under
    // the label that -map expects.
    if (edit.ranges.empty()) return "[0:a:0]anull[audio]";
    edit.volume = volume;
    edit.rate = plan.render.time_map.rate;
    return media_review::review_audio_chain(0, edit, 0);
}

std::expected<std::filesystem::path, text::ReasonedError> studio_export_job(const ExportJob& job) {
    const auto bare = [](std::string error) {
        return std::unexpected(text::ReasonedError{std::move(error), {}});
    };
    const std::filesystem::path result = job.stage / "studio.mp4";
    // Side files alone do not lead to a mix: at volume 0 or with an empty time map the direct path
    // is taken, and its own checks then leave the sound out as well.
    const bool mixed =
        (job.mic || job.system) && job.volume > 0 && job.plan->render.time_map.duration > 0;
    RenderJob render;
    render.ffmpeg = job.ffmpeg;
    render.plan = job.plan;
    render.badge_font = job.badge_font;
    render.cancel = job.cancel;
    render.quality = job.quality;
    render.codec = job.codec;
    if (!mixed) {
        render.output = result;
        render.progress = job.progress;
        // Without side files the recording's own sound goes with the picture
        // in the same run; a volume of 0 exports no sound at all.
        if (job.plan->facts.has_audio && job.volume > 0 && job.plan->render.time_map.duration > 0) {
            render.audio_input = job.plan->source_path;
            render.audio_graph = studio_audio_graph(*job.plan, job.volume, 0);
        }
        if (auto done = studio_render_export(render); !done) return std::unexpected(done.error());
        return result;
    }

    const std::filesystem::path video = job.stage / "video.mp4";
    const std::filesystem::path audio = job.stage / "mix.wav";
    // These flags and counters are shared with the threads below by reference, so each thread must
    // be joined before this function returns.
    std::atomic<bool> abort{false};
    std::atomic<std::uint64_t> video_part{0}, audio_part{0};
    auto report = [&] {
        // Capped at 999 because the join is still to come; 1000 is sent only once mux has
        // succeeded.
        if (job.progress)
            job.progress(std::min<std::uint64_t>(video_part.load() + audio_part.load(), 999), 1000);
    };
    AudioMixJob mix;
    mix.mic = job.mic;
    mix.system = job.system;
    mix.start = job.plan->audio_start;
    mix.end = job.plan->audio_end;
    mix.audio = job.plan->render.compose->project.audio;
    mix.output = audio;
    mix.stop = &abort;
    mix.cancelled = job.cancel;
    mix.progress = [&](std::uint64_t part) {
        audio_part = part;
        report();
    };
    std::expected<void, std::string> mixed_sound;
    std::thread mixer([&] {
        // A mix that throws is a failed mix, never the end of the app.
        try {
            mixed_sound = studio_audio_mix(mix);
        } catch (const std::exception& e) {
            // Through the watcher this also stops the render, whose picture could no longer be
            // used without its sound.
            abort = true;
            mixed_sound = std::unexpected(std::string(e.what()));
        }
    });

    // The render stops when the mix fails: its cancel flag is either one.
    std::atomic<bool> render_stop{false};
    std::atomic<bool> watching{true};
    std::thread watcher([&] {
        while (watching) {
            // The render takes a single cancel flag, so the two reasons to stop are merged here. A
            // stop reaches it after one polling pause of about 20 ms.
            if (abort || (job.cancel && job.cancel->load())) render_stop = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    render.output = video;
    render.cancel = &render_stop;
    render.progress = [&](std::uint64_t done, std::uint64_t total) {
        // The picture fills 850 of the 1000 parts: 300 of 600 frames give 425. A total of 0 counts
        // as complete, which avoids a division by zero.
        video_part = total == 0 ? 850 : std::min(done, total) * 850 / total;
        report();
    };
    auto rendered = studio_render_video(render);
    // Without this the join below would wait for a mix that nobody needs any more.
    if (!rendered) abort = true;
    mixer.join();
    // Cleared only after the mixer has ended; the watcher loops until it sees this, so joining it
    // first would hang.
    watching = false;
    watcher.join();
    // Checked first because a cancel can make the mix and the render fail too, and those errors
    // would hide the real cause.
    if (job.cancel && job.cancel->load()) return bare(std::string(kExportCancelled));
    // A failed mix is reported before the render it stopped; its detail
    // goes to the log, the caller gets the export's own code.
    if (!mixed_sound) {
        platform::diagnostic("Studio audio mix: ", mixed_sound.error());
        return bare(std::string(kExportFailed));
    }
    if (!rendered)
        return std::unexpected(text::ReasonedError{rendered.error().code, rendered.error().reason});
    if (auto joined = mux(job, video, audio, result); !joined)
        return std::unexpected(joined.error());
    // Removing the two intermediate files is best effort: ec is ignored, since studio.mp4 is
    // already complete.
    std::error_code ec;
    std::filesystem::remove(video, ec);
    std::filesystem::remove(audio, ec);
    if (job.progress) job.progress(1000, 1000);
    return result;
}

}  // namespace quillex::studio
