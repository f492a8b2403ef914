#include "app/shell/input_tracks_link.hpp"

#include <system_error>

#include "app/input_tracks/input_recorder.hpp"
#include "app/input_tracks/track_files.hpp"
#include "app/input_tracks/x11_input_source.hpp"

namespace quillex::shell {

std::function<std::shared_ptr<void>(const recording::InputTrackSegment&)> input_tracks_starter(
    App& app) {
    return [&app](const recording::InputTrackSegment& s) -> std::shared_ptr<void> {
        const bool pointer_setting = app.state().settings.read(
            [](const settings::Settings& v) { return v.record_pointer_data; });
        input_tracks::InputRecorderConfig config;
        config.folder = s.folder;
        config.session = s.final_path.filename().string();
        if (s.geometry.present && (s.editable_cursor || pointer_setting))
            config.pointer = input_tracks::PointerRect{s.geometry.x, s.geometry.y, s.geometry.width,
                                                       s.geometry.height};
        // An editable cursor is drawn by the studio from the saved shapes.
        config.save_shapes = config.pointer.has_value() && s.editable_cursor;
        config.record_keys = s.record_shortcuts;
        if (s.index == 0) {
            // Leftovers of an earlier run in the same folder go first.
            std::error_code ignored;
            std::filesystem::remove(s.folder / input_tracks::kPointerFile, ignored);
            std::filesystem::remove_all(s.folder / "pointer-shapes", ignored);
            std::filesystem::remove(s.folder / input_tracks::kKeysFile, ignored);
        }
        if (!config.pointer && !config.record_keys) return nullptr;
        auto handle = input_tracks::pointer_recorder_start(std::move(config), s.index, s.offset_ms,
                                                           s.progress_us,
                                                           input_tracks::make_x11_input_source());
        if (!handle) return nullptr;
        handle->set_start(s.start);
        return std::shared_ptr<void>(std::move(handle));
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
