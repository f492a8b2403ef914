// The recording's status as the front end, the tray and the command line
// read it, and its record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/encoding/capture_plan.hpp"
#include "app/recording/take.hpp"
#include "shared/json/record.hpp"

namespace quillex::recording {

// The status the front end, the tray and the command line read.
struct RecordingStatus {
    bool recording = false;
    std::optional<RecordingArea> area;
    bool can_pause = true;  // every recording can pause
    bool quick_recording = false;
    std::optional<RecordingTransition> transition;
    std::optional<std::string> pending_name;
    std::optional<std::uint64_t> pending_bytes;
    std::optional<std::string> pending_modified;
    bool paused = false;
    std::optional<std::string> pending_path;
    std::uint64_t elapsed_seconds = 0;
    std::optional<std::string> error;
    // For the recording controls: the recorded time in milliseconds and the
    // microphone's mute state (none without a microphone).
    std::uint64_t elapsed_millis = 0;
    std::optional<bool> microphone_muted;
    // A window recording grabs the window's rectangle of the desktop: the
    // controls keep clear of it. Not part of the status record.
    std::optional<encoding::CaptureGeometry> window_grab;
};
const json::Record<RecordingStatus>& json_record(json::For<RecordingStatus>);
std::string write_recording_status(const RecordingStatus& status);

}  // namespace quillex::recording
