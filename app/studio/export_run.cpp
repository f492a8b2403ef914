/*
 * Turns a StudioRun into an ExportJob by adding the sound side files and the badge font, then runs
 * it under the slot's flags. The slot and the plan are passed on by pointer and must outlive the
 * call.
 */
#include "app/studio/export_run.hpp"

#include <fstream>
#include <iterator>

#include "app/encoding/audio_sidecars.hpp"
#include "app/studio/export_job.hpp"
#include "shared/image_edit/text.hpp"

namespace quillex::studio {
namespace {

// A null result is not an error: the export goes on without a font when no key badges are due, or
// when the font cannot be found or parsed.
std::shared_ptr<const image_edit::Font> badge_font(const ComposeInput& in) {
    if (!in.project.keys.show || in.keys.empty()) return nullptr;
    auto file = image_edit::default_sans_serif_font();
    if (!file) return nullptr;
    std::ifstream stream(*file, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(stream), {}};
    auto font = image_edit::Font::parse(std::move(bytes));
    if (!font) return nullptr;
    return std::make_shared<const image_edit::Font>(std::move(*font));
}

}  // namespace

std::expected<std::filesystem::path, text::ReasonedError> studio_run_export(const StudioRun& run) {
    const encoding::AudioSourcePaths audio = encoding::read_audio_sources_json(run.recording_data);
    ExportJob job;
    job.ffmpeg = run.ffmpeg;
    job.stage = run.stage;
    job.plan = run.plan;
    job.mic = audio.mic;
    job.system = audio.system;
    job.volume = run.volume;
    job.badge_font = badge_font(*run.plan->render.compose);
    job.cancel = &run.slot->cancelled;
    job.progress = run.progress;
    job.quality = run.quality;
    job.codec = run.codec;
    // Set before the work starts, because StudioExports::shutdown waits only for slots marked as
    // running. It is not cleared here; that wait ends when the slot leaves the list.
    run.slot->running = true;
    auto done = studio_export_job(job);
    // Any failure after a cancel is reported as the cancel, but a file that was finished anyway is
    // still returned.
    if (!done && run.slot->cancelled)
        return std::unexpected(text::ReasonedError{std::string(kExportCancelled), {}});
    return done;
}

}  // namespace quillex::studio
