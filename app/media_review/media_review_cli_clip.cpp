/*
 * Checks, plans and runs one clip export for the command line. cli_clip_check looks at the request
 * alone, while cli_clip_run needs the probed facts: it builds an edit with cli_clip_edit, has it
 * validated, hands it to export_clip and then works out the duration and size to report. Failures
 * that the caller can cure by changing the request carry invalid_arguments, and the rest carry
 * failure.
 */
#include "app/media_review/media_review_cli_clip.hpp"

#include <cmath>
#include <limits>

#include "app/media_review/clip_export.hpp"

namespace quillex::media_review {
namespace {

namespace fs = std::filesystem;

std::unexpected<CliFailure> fail(std::string message, CliCode code = CliCode::failure) {
    return std::unexpected(CliFailure{std::move(message), code});
}

}  // namespace

std::optional<CliFailure> cli_clip_check(const ClipCliRequest& request) {
    const auto invalid = [](std::string message) {
        return CliFailure{std::move(message), CliCode::invalid_arguments};
    };
    // The output comes first, so its message wins when several fields are wrong. Passing true
    // accepts a folder that is a symbolic link to a directory.
    if (auto refused = cli_check_output(request.output, true)) return refused;
    if (auto refused = time_range_refusal(request.start, request.end, "Clip"))
        return invalid(std::move(*refused));
    if (request.rate &&
        !(std::isfinite(*request.rate) && *request.rate >= 0.25 && *request.rate <= 2.0))
        return invalid("Playback rate must be between 0.25 and 2.0.");
    if (request.volume &&
        !(std::isfinite(*request.volume) && *request.volume >= 0 && *request.volume <= 1))
        return invalid("Volume must be between 0.0 and 1.0.");
    return std::nullopt;
}

EditRequest cli_clip_edit(const ClipCliRequest& request, const MediaProbe& probe) {
    EditRequest edit;
    // Without an end the range runs to the end of the media. With a duration of 4, an end of 9
    // gives 0 to 4 and an end of 3 gives 0 to 3.
    edit.ranges = {{range_start(request.start),
                    request.end ? range_end(*request.end, probe.duration) : probe.duration}};
    edit.volume = request.volume.value_or(1.0);
    edit.rate = request.rate.value_or(1.0);
    edit.crop = request.crop;
    edit.duration = probe.duration;
    edit.dimensions = {probe.width, probe.height};
    return edit;
}

std::expected<ClipCliResult, CliFailure> cli_clip_run(const ClipCliJob& job) {
    if (!job.facts) return fail(job.facts.error());
    const ClipCliRequest& request = job.request;
    // Only the validated edit is used from here on, both for the export and for the duration.
    auto edit = validate_edit(cli_clip_edit(request, *job.facts), request.audio_only);
    if (!edit) {
        switch (edit.error()) {
            case ReviewError::invalid_edit:
                return fail("Invalid clip range or crop parameters for this media.",
                            CliCode::invalid_arguments);
            case ReviewError::gif_failed:
            case ReviewError::gif_limit:
                break;
        }
        return fail(std::string(review_error_text(edit.error())));
    }
    ClipExport clip;
    clip.ffmpeg = job.ffmpeg;
    clip.source = job.source;
    clip.edit = *edit;
    clip.audio_only = request.audio_only;
    clip.destination = ExactFile{request.output};
    clip.now = job.now;
    if (auto done = export_clip(clip); !done) {
        switch (done.error().kind) {
            // A missing source or an occupied output is answered as a bad argument, because
            // another path would cure it.
            case ClipError::Kind::recording_gone:
            case ClipError::Kind::output_taken:
                return fail(std::move(done.error().text), CliCode::invalid_arguments);
            case ClipError::Kind::failed:
                break;
        }
        return fail(text::ReasonedError{done.error().text, done.error().reason}.reason_or_error());
    }
    ClipCliResult result;
    double kept = 0;
    // The duration is calculated, not measured: 1 to 3 seconds kept at rate 2 gives 2 / 2 = 1
    // second.
    for (const Range& range : edit->ranges) kept += range.end - range.start;
    result.duration = kept / edit->rate;
    if (!std::isfinite(result.duration)) result.duration = std::numeric_limits<double>::quiet_NaN();
    // The picture size is read from the written file. Audio-only clips skip this and keep 0 by 0.
    if (!request.audio_only) {
        const DisplaySize shown = mp4_display_size(request.output);
        result.width = shown.width;
        result.height = shown.height;
    }
    return result;
}

}  // namespace quillex::media_review
