#include "app/media_review/clip_export.hpp"

#include <system_error>

namespace quillex::media_review {

namespace fs = std::filesystem;

std::expected<std::optional<fs::path>, std::string> run_clip_export(const ClipExportJob& job) {
    using Result = std::expected<std::optional<fs::path>, std::string>;
    const auto fail = [](std::string_view text) -> Result {
        return std::unexpected(std::string(text));
    };
    std::error_code ec;
    if (!fs::exists(job.source, ec) || fs::is_directory(job.source, ec))
        return fail(kRecordingGone);
    auto stage =
        create_stage_directory(export_directory(job.target, job.output_directory), job.now);
    if (!stage) return fail(stage.error().text());
    const fs::path clip = stage->path() / (job.audio_only ? "clip.m4a" : "clip.mp4");
    std::optional<ReplacementAudio> replacement;
    const bool mixed = job.mix && job.edit.volume > 0;
    if (mixed) {
        auto made = job.mix(stage->path());
        if (!made) return fail(kClipFailed);
        if (!*made) return std::optional<fs::path>();
        replacement = std::move(**made);
    }
    auto rendered = render_review_clip_with(job.ffmpeg, job.source, replacement, clip, job.edit,
                                            job.audio_only, mixed ? job.cancel : nullptr);
    if (mixed && ((!rendered && rendered.error() == kClipCancelled) ||
                  (job.cancel != nullptr && job.cancel->load())))
        return std::optional<fs::path>();
    if (!rendered) return std::unexpected(rendered.error());
    const auto size = fs::file_size(clip, ec);
    if (ec) return fail(ec.message());
    if (size == 0) return fail(kEmptyExport);
    ExportNaming naming = job.naming;
    const DisplaySize shown = job.audio_only ? DisplaySize{} : mp4_display_size(clip);
    naming.width = shown.width;
    naming.height = shown.height;
    auto placed = review_export_target(job.data_folder, job.output_directory,
                                       job.target.value_or(ExportTarget{}), job.start, naming,
                                       false, clip, true);
    if (!placed) return std::unexpected(placed.error());
    return std::optional<fs::path>(*placed);
}

}  // namespace quillex::media_review
