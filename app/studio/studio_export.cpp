/*
 * Reads the command line's names into encoder settings and takes one studio export as far as a
 * rendered file in a stage folder. run_studio_export checks the recording, makes the stage folder,
 * fills a StudioRun from the job and hands it to studio_run_export. A failure at one step ends the
 * export with that step's error, and on success the stage and the file go back together.
 */
#include "app/studio/studio_export.hpp"

#include "app/studio/export_run.hpp"
#include "quillex/platform/clock.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::studio {

const json::Record<StudioCapabilities>& json_record(json::For<StudioCapabilities>) {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const auto record = json::Record<StudioCapabilities>("StudioCapabilities")
                                   .field("export", &StudioCapabilities::can_export);
    return record;
}

encoding::VideoSettings video_settings_from_names(const std::optional<std::string>& quality,
                                                  const std::optional<std::string>& codec) {
    // Another name is the default, as an absent one.
    encoding::VideoSettings video;
    // Each name falls back on its own: "sharp" without a codec gives sharp and H.264.
    video.quality = encoding::video_quality_named(quality.value_or(""))
                        .value_or(encoding::VideoQuality::balanced);
    video.codec =
        encoding::video_codec_named(codec.value_or("")).value_or(encoding::VideoCodec::h264);
    return video;
}

encoding::VideoResolution video_resolution_from_name(std::string_view name) {
    if (name == "1080p") return encoding::VideoResolution::p1080;
    if (name == "720p") return encoding::VideoResolution::p720;
    return encoding::VideoResolution::native;
}

std::uint32_t export_long_edge(encoding::VideoResolution resolution) {
    switch (resolution) {
        case encoding::VideoResolution::p1080:
            return 1920;
        case encoding::VideoResolution::p720:
            return 1280;
        case encoding::VideoResolution::native:
            break;
    }
    // Native shares this return with a value outside the enumerators, so it means a long edge of
    // 3840, not the recording's own size.
    return 3840;
}

std::expected<StagedStudioExport, text::ReasonedError> run_studio_export(
    StudioExportSlot& slot, const StudioExportJob& job) {
    // job.plan must not be null. The check comes before the stage folder is made, so a missing
    // recording leaves nothing behind.
    if (!platform::is_regular_file_no_link(job.plan->source_path))
        return std::unexpected(text::ReasonedError{std::string(kRecordingGone), {}});
    auto stage = media_review::create_stage_directory(job.place, platform::system_clock().now());
    if (!stage) return std::unexpected(text::ReasonedError{stage.error().text(), {}});
    ExportProgress progress(job.progress);
    StudioRun run;
    run.ffmpeg = job.ffmpeg;
    run.stage = stage->path();
    run.plan = job.plan;
    run.recording_data = job.recording_data;
    run.volume = job.volume;
    run.slot = &slot;
    run.quality = job.video.quality;
    run.codec = job.video.codec;
    // The callback holds a reference to the local progress, so it must not be called once this
    // function has returned.
    run.progress = [&progress](std::uint64_t done, std::uint64_t total) {
        progress.report(done, total);
    };
    auto finished = studio_run_export(run);
    if (!finished) return std::unexpected(finished.error());
    // The stage object moves out with the path, so the caller decides how long the folder is held.
    return StagedStudioExport{std::move(*stage), std::move(*finished)};
}

}  // namespace quillex::studio
