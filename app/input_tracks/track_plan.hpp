// The plan of a recording's pointer and key tracks, made when the
// recording starts.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/encoding/recording_options.hpp"
#include "app/input_tracks/input_recorder.hpp"

namespace quillex::input_tracks {

struct TrackPlan {
    std::filesystem::path directory;
    std::string file_name;
    bool record_pointer = false;
    std::optional<encoding::Region> region;  // only when the pointer is recorded
    bool pointer_forced = false;
    bool record_keys = false;
    friend bool operator==(const TrackPlan&, const TrackPlan&) = default;
};

// Clears the stale tracks in `directory` and plans the new ones; nothing
// when neither pointer nor keys are recorded, or the recording file has no
// valid UTF-8 name. `pointer_setting` (the user's choice to record the
// pointer) is asked only for a region recording that does not force it.
std::optional<TrackPlan> plan_recording_tracks(const std::filesystem::path& directory,
                                               const std::filesystem::path& recording_file,
                                               const std::optional<encoding::Region>& region,
                                               bool force_pointer, bool record_keys,
                                               const std::function<bool()>& pointer_setting);

// What every segment of the planned recording records: the pointer in the
// plan's region (with its shapes when the pointer was forced, for the
// studio's editable cursor) and the keys.
InputRecorderConfig recorder_config(const TrackPlan& plan);

}  // namespace quillex::input_tracks
