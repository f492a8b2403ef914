#include "app/shell/input_tracks_link.hpp"

#include "app/input_tracks/track_files.hpp"
#include "app/shell/capture_handoff.hpp"

namespace quillex::shell {

std::function<recording::InputTrackStarter(const recording::InputTrackRecording&)>
input_tracks_planner(App& app, std::function<std::shared_ptr<input_tracks::InputSource>()> source) {
    return [&app, source = std::move(source)](
               const recording::InputTrackRecording& r) -> recording::InputTrackStarter {
        std::optional<encoding::Region> region;
        if (r.area && r.area->present)
            region = encoding::Region{double(r.area->x), double(r.area->y), double(r.area->width),
                                      double(r.area->height)};
        // An editable cursor is drawn by the studio from the saved shapes,
        // so it records the pointer whatever the setting says.
        auto plan = pointer_track_start(app, r.folder, r.final_path, region, r.editable_cursor,
                                        r.record_keys);
        if (!plan) return {};
        return [config = input_tracks::recorder_config(*plan),
                source](const recording::InputTrackSegment& s) -> std::shared_ptr<void> {
            auto handle = input_tracks::pointer_recorder_start(config, s.index, s.offset_ms,
                                                               s.progress_us, source());
            if (!handle) return nullptr;
            handle->set_start(s.start);
            return std::shared_ptr<void>(std::move(handle));
        };
    };
}

std::function<void(const std::filesystem::path&, const std::string&, const std::filesystem::path&,
                   const std::filesystem::path&, const std::string&)>
input_tracks_finisher(App& app) {
    return [&app](const std::filesystem::path& folder, const std::string& session,
                  const std::filesystem::path& video, const std::filesystem::path& output,
                  const std::string& entry_id) {
        auto data = app.data_folder();
        if (!data) return;
        input_tracks::write_pointer_keys_files(*data, folder, session, video, output, entry_id);
    };
}

}  // namespace quillex::shell
