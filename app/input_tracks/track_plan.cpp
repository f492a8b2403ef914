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

}  // namespace quillex::input_tracks
