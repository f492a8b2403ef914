/*
 * Finds a recording's video and data folder from its id and does the studio's work on them:
 * preparing a render, loading, saving, forgetting keys and making zoom segments. The operations
 * that take an id first resolve the video through the history, so an id without an existing video
 * is turned down before its side files are touched. Errors pass up as text, except that preparing
 * a render marks an edit that does not fit with its own kind.
 */
#include "app/studio/studio_files.hpp"

#include <algorithm>
#include <system_error>

#include "app/media_review/media_lookup.hpp"
#include "app/studio/cursor.hpp"
#include "app/studio/load.hpp"
#include "app/studio/project.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::studio {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> studio_recording_for_history(settings::History& history,
                                                                  std::string_view id) {
    auto path = media_review::studio_recording_for_history(history, id);
    if (!path) return path;
    // With an error code the check does not throw: a path that cannot be examined gives the same
    // error as one that is no regular file.
    std::error_code ec;
    if (!fs::is_regular_file(*path, ec))
        return std::unexpected(std::string(media_review::kNotARecording));
    return path;
}

std::expected<fs::path, std::string> recording_data_dir(const StudioRecordings& recordings,
                                                        std::string_view id) {
    return media_review::recording_data_dir(recordings.data_folder, id);
}

std::expected<StudioEdit, media_review::ReviewError> studio_normalize_edit(
    const media_review::EditRequest& request, const encoding::SourceFacts& facts) {
    // The longer of the two probed times goes into the check: with a duration of 9.8 and 10
    // played, it gets 10.
    auto checked = media_review::studio_edit_from_request(
        request, media_review::ProbedFrame{std::max(facts.duration, facts.played), facts.width,
                                           facts.height});
    if (!checked) return std::unexpected(checked.error());
    StudioEdit edit;
    for (const media_review::Range& r : checked->ranges) edit.ranges.emplace_back(r.start, r.end);
    edit.volume = checked->volume;
    edit.rate = checked->rate;
    // Without a requested crop edit.crop is left as it was constructed, so later code can tell "no
    // crop" from a rectangle.
    if (checked->crop)
        edit.crop = image::ImageRect{checked->crop->x, checked->crop->y, checked->crop->width,
                                     checked->crop->height};
    return edit;
}

// The steps run from the recording to the edit to the folders, and the first failure ends them.
// The project is taken by value and moved into the plan.
std::expected<StudioExportPlan, PrepareError> studio_prepare_render_input(
    const StudioRecordings& recordings, std::string_view id, StudioProject project,
    const media_review::EditRequest& request, double* volume) {
    using Kind = PrepareError::Kind;
    const auto failed = [](std::string text) {
        return std::unexpected(PrepareError{Kind::failed, std::move(text)});
    };
    auto source = studio_recording_for_history(recordings.history, id);
    if (!source) return failed(source.error());
    auto facts = encoding::probe_source(*source);
    if (!facts) return failed(facts.error());
    // Needs the probed facts, so an unreadable recording is reported as a plain failure before the
    // edit is looked at.
    auto edit = studio_normalize_edit(request, *facts);
    if (!edit)
        return std::unexpected(PrepareError{
            Kind::invalid_edit, std::string(media_review::review_error_text(edit.error()))});
    auto folder = recording_data_dir(recordings, id);
    if (!folder) return failed(folder.error());
    // Must come before the folder is dereferenced below, as data_folder may hold an error instead
    // of a path.
    if (!recordings.data_folder) return failed(recordings.data_folder.error());
    // Written once the edit has passed but before the plan is built, so a caller may find its
    // volume changed even when this function fails.
    if (volume) *volume = edit->volume;
    auto plan = build_studio_render_plan(*source, *folder, *recordings.data_folder,
                                         std::move(project), *edit);
    if (!plan) return failed(plan.error());
    return std::move(*plan);
}

std::expected<StudioLoad, std::string> studio_load(const StudioRecordings& recordings,
                                                   std::string_view id) {
    auto source = studio_recording_for_history(recordings.history, id);
    if (!source) return std::unexpected(source.error());
    auto folder = recording_data_dir(recordings, id);
    if (!folder) return std::unexpected(folder.error());
    return studio_load_recording(*source, *folder);
}

std::expected<void, std::string> studio_save(const StudioRecordings& recordings,
                                             std::string_view id, StudioProject project) {
    // Comes before the folder is created, so saving under an unknown id does not leave an empty
    // data folder.
    if (auto source = studio_recording_for_history(recordings.history, id); !source)
        return std::unexpected(source.error());
    auto folder = recording_data_dir(recordings, id);
    if (!folder) return std::unexpected(folder.error());
    std::error_code ec;
    // A folder that already exists is no error here, so ec is tested and not the return value,
    // which would be false in that case.
    fs::create_directories(*folder, ec);
    if (ec) return std::unexpected(platform::IoError::from_errno(ec.value()).text());
    return studio_write_project(*folder, std::move(project));
}

std::expected<void, std::string> studio_delete_keys(const StudioRecordings& recordings,
                                                    std::string_view id) {
    if (auto source = studio_recording_for_history(recordings.history, id); !source)
        return std::unexpected(source.error());
    auto folder = recording_data_dir(recordings, id);
    if (!folder) return std::unexpected(folder.error());
    std::error_code ec;
    fs::remove(*folder / "keys.json", ec);
    // A file that is already gone counts as deleted, so a second call succeeds too.
    if (ec && ec != std::errc::no_such_file_or_directory)
        return std::unexpected(platform::IoError::from_errno(ec.value()).text());
    return {};
}

std::expected<std::vector<ZoomSegment>, std::string> studio_auto_zoom_segments(
    const StudioRecordings& recordings, std::string_view id, double strength) {
    // These three values are exact in binary, so comparing with != is reliable; NaN differs from
    // each of them and is refused too. It runs first, before the cost of probing the video.
    if (strength != 1.5 && strength != 2.0 && strength != 2.5)
        return std::unexpected(std::string(kInvalidProject));
    auto source = studio_recording_for_history(recordings.history, id);
    if (!source) return std::unexpected(source.error());
    auto facts = encoding::probe_source(*source);
    if (!facts) return std::unexpected(facts.error());
    auto folder = recording_data_dir(recordings, id);
    if (!folder) return std::unexpected(folder.error());
    std::vector<Click> clicks;
    // A pointer track that cannot be loaded is no error: the clicks stay empty and the result is
    // an empty list.
    if (auto pointer = load_pointer_render_data(*folder))
        for (const TrackClick& c : pointer->clicks) clicks.push_back({c.t, c.x, c.y});
    return auto_zoom_segments(clicks, facts->width, facts->height, facts->duration, strength);
}

std::expected<std::vector<ZoomSegmentForm>, std::string> studio_auto_zoom_forms(
    const StudioRecordings& recordings, std::string_view id, double strength) {
    auto made = studio_auto_zoom_segments(recordings, id, strength);
    if (!made) return std::unexpected(made.error());
    std::vector<ZoomSegmentForm> forms;
    // One form for each segment, in the same order.
    for (const ZoomSegment& segment : *made) forms.push_back(zoom_segment_form(segment));
    return forms;
}

}  // namespace quillex::studio
