#include "app/input_tracks/track_plan.hpp"

#include "app/input_tracks/track_files.hpp"
#include "shared/text/text.hpp"

namespace quillex::input_tracks {

std::optional<TrackPlan> plan_recording_tracks(const std::filesystem::path& directory,
                                               const std::filesystem::path& recording_file,
                                               const std::optional<encoding::Region>& region,
                                               bool force_pointer, bool record_keys,
                                               const std::function<bool()>& pointer_setting) {
    remove_pointer_track_files(directory);
    bool pointer = false;
    if (region) pointer = force_pointer || pointer_setting();
    if (!pointer && !record_keys) return std::nullopt;
    const std::string name = recording_file.filename().string();
    if (name.empty() || !text::is_valid_utf8(name)) return std::nullopt;
    return TrackPlan{
        directory,  name, pointer, pointer ? region : std::nullopt, force_pointer && pointer,
        record_keys};
}

InputRecorderConfig recorder_config(const TrackPlan& plan) {
    InputRecorderConfig config;
    config.folder = plan.directory;
    config.session = plan.file_name;
    if (plan.record_pointer && plan.region) {
        const encoding::Region& r = *plan.region;
        config.pointer =
            PointerRect{static_cast<std::int32_t>(r.x), static_cast<std::int32_t>(r.y),
                        static_cast<std::uint32_t>(r.width), static_cast<std::uint32_t>(r.height)};
    }
    config.save_shapes = config.pointer.has_value() && plan.pointer_forced;
    config.record_keys = plan.record_keys;
    return config;
}

}  // namespace quillex::input_tracks
