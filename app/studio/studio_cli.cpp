/*
 * Carries out a studio export asked for on the command line and answers with the file's path,
 * size, rate and length, or with an error. Checks that need only the request and the file system
 * come first, so a bad request never takes an export slot. With the slot held, it finds the
 * recording, settles the project, applies the request's overrides and prepares the plan. The
 * render writes a staged file, which is put at the requested path only after it has succeeded.
 */
#include "app/studio/studio_cli.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <system_error>

#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/encoding/source_probe.hpp"
#include "app/studio/plain_clip.hpp"
#include "quillex/platform/files.hpp"
#include "shared/file_names/output_file.hpp"

namespace quillex::studio {
namespace {

namespace fs = std::filesystem;

using cli_ipc::CliError;
using cli_ipc::CliErrorCode;
using cli_ipc::CliOutcome;

// Wraps a message as the error side of CliOutcome so each check can return in one statement.
// Without a code the error counts as a plain failure, not as a bad argument.
CliOutcome refuse(std::string message, CliErrorCode code = CliErrorCode::failure) {
    return std::unexpected(CliError{std::move(message), code});
}

// Exact comparison works because 1.5, 2 and 2.5 have exact binary forms; 1.6 or NaN is refused.
bool valid_strength(double s) { return s == 1.5 || s == 2.0 || s == 2.5; }

}  // namespace

CliOutcome cli_studio_export(StudioHost& host, const cli_ipc::StudioExport& request) {
    auto ffmpeg = encoding::find_ffmpeg();
    if (!ffmpeg) return refuse(std::string(kExportUnsupported), CliErrorCode::unsupported);
    const fs::path& output = request.output;
    std::error_code ec;
    // Links are not followed, so a dangling link at the output path counts as taken. A missing
    // path may set ec too, which is why the type is tested along with it.
    const fs::file_type found = fs::symlink_status(output, ec).type();
    // A path that cannot be looked at (a name too long, a folder it may not
    // enter) is refused with the system's reason, not as taken.
    if (found == fs::file_type::none && ec)
        return refuse(fmt::format("{}: {}", output.string(),
                                  platform::IoError::from_errno(ec.value()).text()),
                      CliErrorCode::invalid_arguments);
    if (found != fs::file_type::not_found)
        return refuse(file_names::output_exists_text(output.string()),
                      CliErrorCode::invalid_arguments);
    // A bare name such as clip.mp4 has an empty parent path, which stands for the current folder.
    const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
    if (!fs::is_directory(folder, ec))
        return refuse(fmt::format("Output folder {} does not exist.", folder.string()),
                      CliErrorCode::invalid_arguments);
    if (request.plain && (request.auto_zoom || request.project))
        return refuse("Cannot combine --plain with --auto-zoom or --project.",
                      CliErrorCode::invalid_arguments);
    if (auto refused = media_review::time_range_refusal(request.start, request.end, "Clip"))
        return refuse(std::move(*refused), CliErrorCode::invalid_arguments);
    // 0: no frame rate asked for.
    const std::uint32_t fps = request.video.frame_rate ? request.video.frame_rate->fps : 0;
    if (fps == 15)
        return refuse("Studio export supports 30 or 60 fps.", CliErrorCode::invalid_arguments);
    if (request.auto_zoom && !valid_strength(*request.auto_zoom))
        return refuse(std::string(kInvalidProject), CliErrorCode::invalid_arguments);
    // Stays empty when the request brings no project, which later selects the stored one.
    std::optional<StudioProject> given;
    if (request.project) {
        auto sanitised = studio_sanitize_project(*request.project);
        if (!sanitised) return refuse(sanitised.error(), CliErrorCode::invalid_arguments);
        given = std::move(*sanitised);
    }
    auto slot = host.exports().busy_guard(request.id);
    if (!slot) return refuse(slot.error());
    // Kept in a local so that the slot stays held until the function returns, on every path,
    // including while the finished file is put in place.
    const ExportSlotGuard guard(std::move(*slot));

    const StudioRecordings recordings = host.recordings();
    auto source = studio_recording_for_history(recordings.history, request.id);
    if (!source) return refuse(source.error());
    auto facts = encoding::probe_source(*source);
    if (!facts) return refuse(facts.error());
    auto data = recording_data_dir(recordings, request.id);
    if (!data) return refuse(data.error());
    StudioProject project;
    if (given) {
        project = std::move(*given);
    } else {
        // Two layers: the outer one fails when the project cannot be read, the inner one is empty
        // when none is stored, and then the defaults apply.
        auto stored = studio_read_project(*data);
        if (!stored) return refuse(stored.error());
        if (*stored) project = std::move(**stored);
    }
    // Generated segments replace the project's zooms, whether it was given or stored. The extra
    // zooms are cleared so none from before remain beside them.
    if (request.auto_zoom) {
        auto segments = studio_auto_zoom_segments(recordings, request.id, *request.auto_zoom);
        if (!segments) return refuse(segments.error());
        project.zoom = std::move(*segments);
        project.zoom_extra.clear();
        project.zoom_strength = *request.auto_zoom;
    }
    // Plain was refused together with a given project or auto zoom, so this works on the stored or
    // default project. Rate and resolution are set afterwards so that the request's values win.
    if (request.plain) project = plain_project(std::move(project));
    if (fps != 0) project.output.fps = fps;
    if (request.video.resolution)
        project.output.long_edge =
            export_long_edge(video_resolution_from_name(*request.video.resolution));
    // The edit is a single range. With no end in the request it runs to the end of the source: a
    // 12.5 s recording ends at 12.5.
    media_review::EditRequest edit;
    edit.ranges = {
        {media_review::range_start(request.start),
         request.end ? media_review::range_end(*request.end, facts->duration) : facts->duration}};
    edit.duration = facts->duration;
    edit.dimensions = {facts->width, facts->height};
    if (request.crop)
        edit.crop = media_review::Crop{request.crop->x, request.crop->y, request.crop->width,
                                       request.crop->height};
    auto plan = studio_prepare_render_input(recordings, request.id, std::move(project), edit);
    if (!plan) {
        // A bad range or crop is the caller's mistake and gets a fixed text and the argument code;
        // a failure passes on its own text.
        switch (plan.error().kind) {
            case PrepareError::Kind::invalid_edit:
                return refuse("Invalid studio clip range or crop parameters.",
                              CliErrorCode::invalid_arguments);
            case PrepareError::Kind::failed:
                break;
        }
        return refuse(plan.error().text);
    }
    double duration = 0;
    for (const auto& [a, b] : plan->render.time_map.ranges) duration += b - a;

    constexpr std::string_view kCancelled = "Studio export cancelled.";
    // Catches a cancel that arrived during preparation, before any rendering starts.
    if ((*guard).cancelled) return refuse(std::string(kCancelled), CliErrorCode::cancelled);
    StudioExportJob job;
    job.ffmpeg = *ffmpeg;
    // The job only points at the plan, so plan must stay alive and in place until the export
    // returns.
    job.plan = &*plan;
    job.recording_data = *data;
    job.video = video_settings_from_names(request.video.quality, request.video.codec);
    job.place = folder;
    job.progress = [&host, id = (*guard).id](std::uint64_t done, std::uint64_t total) {
        host.export_progress(id, done, total);
    };
    auto staged = run_studio_export(*guard, job);
    if ((*guard).cancelled) return refuse(std::string(kCancelled));
    if (!staged) return refuse(staged.error().message());
    if (auto placed = media_review::stage_export_file(staged->file, output, true); !placed)
        return refuse(placed.error().text());
    json::Object result{{"path", output.string()},
                        {"width", plan->output_width},
                        {"height", plan->output_height},
                        {"fps", plan->frame_rate}};
    // JSON has no number for infinity or NaN, so a length that is not finite is written as a
    // default value instead.
    result["duration"] = std::isfinite(duration) ? json::Value(duration) : json::Value();
    return json::Value(std::move(result));
}

}  // namespace quillex::studio
