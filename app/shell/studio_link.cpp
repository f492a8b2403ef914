#include "app/shell/studio_link.hpp"

#include <system_error>

#include "app/input_tracks/track_files.hpp"
#include "app/shell/app.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/media_scheme.hpp"
#include "app/studio/cursor.hpp"
#include "app/studio/probe.hpp"
#include "app/studio/project.hpp"
#include "app/studio/zoom.hpp"

namespace quillex::shell {
namespace {

constexpr std::string_view kNotARecording = "studio_not_a_recording";

std::string not_a_recording() { return std::string(kNotARecording); }

}  // namespace

std::expected<std::filesystem::path, std::string> studio_recording_for_history(
    App& app, std::string_view id) {
    auto media = resolve_history_media(app, id);
    if (!media || !media->mime.starts_with("video/")) return std::unexpected(not_a_recording());
    std::error_code ec;
    if (!std::filesystem::is_regular_file(media->path, ec))
        return std::unexpected(not_a_recording());
    return media->path;
}

std::expected<std::filesystem::path, std::string> recording_data_dir(App& app,
                                                                     std::string_view id) {
    auto data = app.data_folder();
    if (!data) return std::unexpected(data.error());
    auto folder = input_tracks::recording_data_path_for_id(*data, id);
    if (!folder) return std::unexpected(not_a_recording());
    return *folder;
}

Answer cmd_studio_save(App& app, const Call& call) {
    auto id = arg_required<std::string>(call, "id");
    if (!id) return Answer::error(id.error());
    auto value = lookup_required(call, "project");
    if (!value) return Answer::error(value.error());
    auto project = studio::studio_sanitize_project(**value);
    if (!project) return Answer::error(invalid_args(call, "project", project.error()));
    if (auto source = studio_recording_for_history(app, *id); !source)
        return Answer::error(source.error());
    auto folder = recording_data_dir(app, *id);
    if (!folder) return Answer::error(folder.error());
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) return Answer::error(platform::IoError::from_errno(ec.value()).text());
    if (auto saved = studio::studio_write_project(*folder, std::move(*project)); !saved)
        return Answer::error(saved.error());
    return Answer::null();
}

Answer cmd_studio_delete_keys(App& app, const Call& call) {
    auto id = arg_required<std::string>(call, "id");
    if (!id) return Answer::error(id.error());
    if (auto source = studio_recording_for_history(app, *id); !source)
        return Answer::error(source.error());
    auto folder = recording_data_dir(app, *id);
    if (!folder) return Answer::error(folder.error());
    std::error_code ec;
    std::filesystem::remove(*folder / "keys.json", ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return Answer::error(platform::IoError::from_errno(ec.value()).text());
    return Answer::null();
}

Answer cmd_studio_auto_zoom(App& app, const Call& call) {
    auto id = arg_required<std::string>(call, "id");
    if (!id) return Answer::error(id.error());
    auto strength = arg_required<double>(call, "strength");
    if (!strength) return Answer::error(strength.error());
    if (*strength != 1.5 && *strength != 2.0 && *strength != 2.5)
        return Answer::error(std::string(studio::kInvalidProject));
    auto source = studio_recording_for_history(app, *id);
    if (!source) return Answer::error(source.error());
    auto facts = studio::studio_probe_source(*source);
    if (!facts) return Answer::error(facts.error());
    auto folder = recording_data_dir(app, *id);
    if (!folder) return Answer::error(folder.error());
    std::vector<studio::Click> clicks;
    if (auto pointer = studio::load_pointer_render_data(*folder))
        for (const studio::TrackClick& c : pointer->clicks) clicks.push_back({c.t, c.x, c.y});
    studio::StudioProject segments;
    segments.zoom =
        studio::auto_zoom_segments(clicks, facts->width, facts->height, facts->duration, *strength);
    const json::Value written = studio::studio_project_to_json(segments);
    return Answer::value(*written.find("zoom"));
}

}  // namespace quillex::shell
