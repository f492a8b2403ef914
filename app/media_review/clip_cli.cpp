/*
 * Turns a clip request from the command line into a finished file. The request is first checked on
 * its own, then joined with the probed media facts into an edit, and the job validates that edit,
 * renders it in a staging directory and places the result at the requested path. The job does not
 * run the request check itself, so the caller has to do that beforehand. Failures carry a code
 * that tells bad arguments from other errors.
 */
#include "app/media_review/clip_cli.hpp"

#include <cerrno>
#include <cmath>
#include <limits>
#include <system_error>

#include "app/media_review/export_staging.hpp"

namespace quillex::media_review {
namespace {

namespace fs = std::filesystem;

std::unexpected<CliFailure> fail(std::string message, CliCode code = CliCode::failure) {
    return std::unexpected(CliFailure{std::move(message), code});
}

// NaN and both infinities fail isfinite. -0.0 passes, because it compares equal to 0;
// clip_cli_edit later adds 0.0 to a start to drop the sign.
bool finite_non_negative(double v) { return std::isfinite(v) && v >= 0; }

}  // namespace

std::optional<CliFailure> check_clip_cli_request(const ClipCliRequest& request) {
    const auto invalid = [](std::string message) {
        return CliFailure{std::move(message), CliCode::invalid_arguments};
    };
    if (auto refused = check_cli_output(request.output, true)) return refused;
    if (request.start && !finite_non_negative(*request.start))
        return invalid("Clip start must be a finite non-negative number of seconds.");
    if (request.end && !finite_non_negative(*request.end))
        return invalid("Clip end must be a finite non-negative number of seconds.");
    // Equal times are refused too, since start 2 and end 2 keep nothing. With just one of them
    // given there is nothing to compare yet.
    if (request.start && request.end && *request.start >= *request.end)
        return invalid("Clip end must be greater than start.");
    if (request.rate &&
        !(std::isfinite(*request.rate) && *request.rate >= 0.25 && *request.rate <= 2.0))
        return invalid("Playback rate must be between 0.25 and 2.0.");
    if (request.volume &&
        !(std::isfinite(*request.volume) && *request.volume >= 0 && *request.volume <= 1))
        return invalid("Volume must be between 0.0 and 1.0.");
    return std::nullopt;
}

EditRequest clip_cli_edit(const ClipCliRequest& request, const MediaProbe& probe) {
    EditRequest edit;
    // -0 reads as 0.
    const double start = request.start ? *request.start + 0.0 : 0.0;
    // An end past the media is cut back: with a duration of 10, an end of 12 gives 10 and an end
    // of 7 gives 7. A NaN duration makes the less-than test false, so the isnan test is what lets
    // the requested end through.
    double end = probe.duration;
    if (request.end && (*request.end < probe.duration || std::isnan(probe.duration)))
        end = *request.end;
    edit.ranges = {{start, end}};
    edit.volume = request.volume.value_or(1.0);
    edit.rate = request.rate.value_or(1.0);
    edit.crop = request.crop;
    edit.duration = probe.duration;
    edit.dimensions = {probe.width, probe.height};
    return edit;
}

std::expected<ClipCliResult, CliFailure> run_clip_cli_job(const ClipCliJob& job) {
    if (!job.facts) return fail(job.facts.error());
    const ClipCliRequest& request = job.request;
    // This runs before the look at the source on disk, so a bad range is reported ahead of a
    // recording that is gone.
    auto edit = validate_edit(clip_cli_edit(request, *job.facts), request.audio_only);
    if (!edit) {
        if (edit.error() == kInvalidEdit)
            return fail("Invalid clip range or crop parameters for this media.",
                        CliCode::invalid_arguments);
        return fail(edit.error());
    }
    std::error_code ec;
    if (!fs::exists(job.source, ec) || fs::is_directory(job.source, ec))
        return fail("Recording was moved or deleted.", CliCode::invalid_arguments);
    // A bare file name has an empty parent path; "." stands in for it.
    const fs::path folder =
        request.output.has_parent_path() ? request.output.parent_path() : fs::path(".");
    auto stage = create_stage_directory(folder, job.now);
    if (!stage) return fail(stage.error().text());
    const fs::path clip = stage->path() / (request.audio_only ? "clip.m4a" : "clip.mp4");
    // No replacement sound and no cancel flag: the clip keeps the recording's own audio and the
    // render runs to its end.
    auto rendered = render_review_clip_with(job.ffmpeg, job.source, std::nullopt, clip, *edit,
                                            request.audio_only, nullptr);
    if (!rendered) return fail(rendered.error());
    const auto size = fs::file_size(clip, ec);
    if (ec) return fail(ec.message());
    if (size == 0) return fail("Media export produced an empty file.");
    if (auto placed = stage_export_file(clip, request.output, true); !placed) {
        if (placed.error().code == EEXIST)
            return fail(request.output.string() + " already exists. Choose a new file.",
                        CliCode::invalid_arguments);
        return fail(placed.error().text());
    }
    ClipCliResult result;
    // Playback rate shortens or stretches the kept time: 4 seconds kept at rate 2 last 2 seconds.
    double kept = 0;
    for (const Range& range : edit->ranges) kept += range.end - range.start;
    result.duration = kept / edit->rate;
    if (!std::isfinite(result.duration)) result.duration = std::numeric_limits<double>::quiet_NaN();
    if (!request.audio_only) {
        const DisplaySize shown = mp4_display_size(request.output);
        result.width = shown.width;
        result.height = shown.height;
    }
    return result;
}

}  // namespace quillex::media_review
