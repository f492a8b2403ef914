#include "app/shell/studio_link.hpp"

#include <cmath>
#include <system_error>

#include "app/encoding/source_probe.hpp"
#include "app/input_tracks/track_files.hpp"
#include "app/shell/app.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/media_scheme.hpp"
#include "app/shell/studio_tracks.hpp"
#include "app/studio/cursor.hpp"
#include "app/studio/load.hpp"
#include "app/studio/preview_plan.hpp"
#include "app/studio/project.hpp"
#include "app/studio/zoom.hpp"

namespace quillex::shell {
namespace {

constexpr std::string_view kNotARecording = "studio_not_a_recording";

std::string not_a_recording() { return std::string(kNotARecording); }

}  // namespace

std::expected<std::filesystem::path, std::string> studio_recording_for_history(
    App& app, std::string_view id) {
    return studio_recording_in_history(app.state().history, id);
}

std::expected<std::filesystem::path, std::string> recording_data_dir(App& app,
                                                                     std::string_view id) {
    auto data = app.data_folder();
    if (!data) return std::unexpected(data.error());
    auto folder = input_tracks::recording_data_path_for_id(*data, id);
    if (!folder) return std::unexpected(not_a_recording());
    return *folder;
}

std::expected<studio::StudioEdit, media_review::ReviewError> studio_normalize_edit(
    const media_review::EditRequest& request, const encoding::SourceFacts& facts) {
    auto checked = media_review::studio_edit_from_request(
        request, media_review::ProbedFrame{facts.duration, facts.width, facts.height});
    if (!checked) return std::unexpected(checked.error());
    studio::StudioEdit edit;
    for (const media_review::Range& r : checked->ranges) edit.ranges.emplace_back(r.start, r.end);
    edit.volume = checked->volume;
    edit.rate = checked->rate;
    if (checked->crop)
        edit.crop = image::ImageRect{checked->crop->x, checked->crop->y, checked->crop->width,
                                     checked->crop->height};
    return edit;
}

std::expected<studio::StudioExportPlan, studio::PrepareError> studio_prepare_render_input(
    App& app, std::string_view id, studio::StudioProject project,
    const media_review::EditRequest& request, double* volume) {
    using Kind = studio::PrepareError::Kind;
    const auto failed = [](std::string text) {
        return std::unexpected(studio::PrepareError{Kind::failed, std::move(text)});
    };
    auto source = studio_recording_for_history(app, id);
    if (!source) return failed(source.error());
    auto facts = encoding::probe_source(*source);
    if (!facts) return failed(facts.error());
    auto edit = studio_normalize_edit(request, *facts);
    if (!edit)
        return std::unexpected(studio::PrepareError{
            Kind::invalid_edit, std::string(media_review::review_error_text(edit.error()))});
    auto folder = recording_data_dir(app, id);
    if (!folder) return failed(folder.error());
    auto root = app.data_folder();
    if (!root) return failed(root.error());
    if (volume) *volume = edit->volume;
    auto plan =
        studio::build_studio_render_plan(*source, *folder, *root, std::move(project), *edit);
    if (!plan) return failed(plan.error());
    return std::move(*plan);
}

std::expected<std::string, std::string> studio_load_impl(App& app, std::string_view id) {
    auto source = studio_recording_for_history(app, id);
    if (!source) return std::unexpected(source.error());
    auto folder = recording_data_dir(app, id);
    if (!folder) return std::unexpected(folder.error());
    return studio::studio_load_recording(*source, *folder);
}

Answer cmd_studio_load(App& app, const Call&, const IdArgs& args) {
    auto loaded = studio_load_impl(app, args.id);
    if (!loaded) return Answer::error(loaded.error());
    return Answer::json_text(std::move(*loaded));
}

Answer cmd_studio_preview_plan(App& app, const Call&, const RenderArgs& args) {
    auto plan = studio_prepare_render_input(app, args.id, args.project, args.edit);
    if (!plan) return Answer::error(plan.error().text);
    const auto& ranges = plan->render.time_map.ranges;
    const double covered = ranges.empty() ? 0
                           : std::isnan(ranges.back().second)
                               ? plan->facts.duration
                               : std::min(plan->facts.duration, ranges.back().second);
    const std::vector<std::uint8_t> bytes =
        studio::studio_preview_plan(*plan->render.compose, covered);
    return {Answer::Kind::bytes, std::string(bytes.begin(), bytes.end())};
}

std::expected<void, std::string> studio_save_impl(App& app, std::string_view id,
                                                  studio::StudioProject project) {
    if (auto source = studio_recording_for_history(app, id); !source)
        return std::unexpected(source.error());
    auto folder = recording_data_dir(app, id);
    if (!folder) return std::unexpected(folder.error());
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) return std::unexpected(platform::IoError::from_errno(ec.value()).text());
    return studio::studio_write_project(*folder, std::move(project));
}

Reply<Unit> cmd_studio_save(App& app, const Call&, const StudioSaveArgs& args) {
    if (auto saved = studio_save_impl(app, args.id, args.project); !saved)
        return refusal(saved.error());
    return Unit{};
}

Reply<Unit> cmd_studio_delete_keys(App& app, const Call&, const IdArgs& args) {
    if (auto source = studio_recording_for_history(app, args.id); !source)
        return refusal(source.error());
    auto folder = recording_data_dir(app, args.id);
    if (!folder) return refusal(folder.error());
    std::error_code ec;
    std::filesystem::remove(*folder / "keys.json", ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return refusal(platform::IoError::from_errno(ec.value()).text());
    return Unit{};
}

std::expected<std::vector<studio::ZoomSegment>, std::string> studio_auto_zoom_segments(
    App& app, std::string_view id, double strength) {
    if (strength != 1.5 && strength != 2.0 && strength != 2.5)
        return std::unexpected(std::string(studio::kInvalidProject));
    auto source = studio_recording_for_history(app, id);
    if (!source) return std::unexpected(source.error());
    auto facts = encoding::probe_source(*source);
    if (!facts) return std::unexpected(facts.error());
    auto folder = recording_data_dir(app, id);
    if (!folder) return std::unexpected(folder.error());
    std::vector<studio::Click> clicks;
    if (auto pointer = studio::load_pointer_render_data(*folder))
        for (const studio::TrackClick& c : pointer->clicks) clicks.push_back({c.t, c.x, c.y});
    return studio::auto_zoom_segments(clicks, facts->width, facts->height, facts->duration,
                                      strength);
}

std::expected<json::Value, std::string> studio_auto_zoom_impl(App& app, std::string_view id,
                                                              double strength) {
    auto made = studio_auto_zoom_segments(app, id, strength);
    if (!made) return std::unexpected(made.error());
    studio::StudioProject segments;
    segments.zoom = std::move(*made);
    const json::Value written = studio::studio_project_to_json(segments);
    return *written.find("zoom");
}

Answer cmd_studio_auto_zoom(App& app, const Call&, const StudioAutoZoomArgs& args) {
    auto zoom = studio_auto_zoom_impl(app, args.id, args.strength);
    if (!zoom) return Answer::error(zoom.error());
    return Answer::value(*zoom);
}

}  // namespace quillex::shell
