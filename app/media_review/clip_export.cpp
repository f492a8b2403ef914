/*
 * Cuts a recording into a clip inside a staging directory and then moves it to its destination.
 * One routine serves both kinds of destination, an exact file or a place named by template, and
 * they part ways only in choosing the folder and in the final placement. An empty optional means
 * cancelled, while an error means failed, so callers have to test both layers of the result. The
 * window's entry point repacks its job and keeps just the text of an error.
 */
#include "app/media_review/clip_export.hpp"

#include <cerrno>
#include <system_error>

#include "quillex/platform/files.hpp"

namespace quillex::media_review {

namespace fs = std::filesystem;

std::expected<std::optional<fs::path>, ClipError> export_clip(const ClipExport& job) {
    using Result = std::expected<std::optional<fs::path>, ClipError>;
    using Kind = ClipError::Kind;
    const auto fail = [](std::string text, Kind kind = Kind::failed) -> Result {
        return std::unexpected(ClipError{kind, std::move(text)});
    };
    // The variant holds one of two types, so one of these pointers is set and the other null. The
    // later `exact->path` and `named->naming` rely on that.
    const auto* named = std::get_if<NamedPlace>(&job.destination);
    const auto* exact = std::get_if<ExactFile>(&job.destination);
    std::error_code ec;
    if (!fs::exists(job.source, ec) || fs::is_directory(job.source, ec))
        return fail(std::string(kRecordingGone), Kind::recording_gone);
    const std::optional<fs::path> folder =
        named ? export_directory(named->target, named->output_directory)
              : (exact->path.has_parent_path() ? exact->path.parent_path() : fs::path("."));
    auto stage = create_stage_directory(folder, job.now);
    if (!stage) return fail(stage.error().text());
    const fs::path clip = stage->path() / (job.audio_only ? "clip.m4a" : "clip.mp4");
    std::optional<ReplacementAudio> replacement;
    // At volume 0 the mix is not made, and the cancel flag is then neither handed to the render
    // nor read after it.
    const bool mixed = job.mix && job.edit.volume > 0;
    if (mixed) {
        // Three outcomes: an error becomes the general failure text, an empty optional ends the
        // export as cancelled, and a value becomes the clip's sound.
        auto made = job.mix(stage->path());
        if (!made) return fail(std::string(kClipFailed));
        if (!*made) return std::optional<fs::path>();
        replacement = std::move(**made);
    }
    auto rendered = render_review_clip_with(job.ffmpeg, job.source, replacement, clip, job.edit,
                                            job.audio_only, mixed ? job.cancel : nullptr);
    // The render stops early only on this flag, which nobody lowers again:
    // the flag, not the render's text, tells a cancel from a failure.
    if (mixed && job.cancel != nullptr && job.cancel->load()) return std::optional<fs::path>();
    if (!rendered)
        return std::unexpected(
            ClipError{Kind::failed, std::move(rendered.error().error), rendered.error().reason});
    // A render can report success and still leave no file; the size query catches that and its
    // errno supplies the message.
    const auto size = fs::file_size(clip, ec);
    if (ec) return fail(platform::IoError::from_errno(ec.value()).text());
    if (size == 0) return fail(std::string(kEmptyExport));
    if (exact) {
        if (auto placed = stage_export_file(clip, exact->path, true); !placed) {
            PlacementError why = media_error_text(placed.error(), exact->path);
            return fail(std::move(why.message),
                        why.target_taken ? Kind::output_taken : Kind::failed);
        }
        return std::optional<fs::path>(exact->path);
    }
    // A copy, because the job is const and the picture size is known only once the clip is
    // rendered.
    ExportNaming naming = named->naming;
    const DisplaySize shown = job.audio_only ? DisplaySize{} : mp4_display_size(clip);
    naming.width = shown.width;
    naming.height = shown.height;
    auto placed = review_export_target(named->data_folder, named->output_directory,
                                       named->target.value_or(ExportTarget{}), named->start, naming,
                                       false, clip, true);
    if (!placed) return fail(std::move(placed.error()));
    return std::optional<fs::path>(*placed);
}

std::expected<std::optional<fs::path>, std::string> run_clip_export(const ClipExportJob& job) {
    ClipExport clip;
    // Assigning through the base reference copies the shared source fields alone; the named place
    // goes into the variant on its own.
    static_cast<ClipSource&>(clip) = job;
    clip.destination = static_cast<const NamedPlace&>(job);
    auto done = export_clip(clip);
    if (!done) return std::unexpected(std::move(done.error().text));
    return std::move(*done);
}

}  // namespace quillex::media_review
