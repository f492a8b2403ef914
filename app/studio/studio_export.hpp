// One studio export of a recording, whichever road asked for it (the
// window's command or the command line): the encoder's choice from the
// video settings, the recording checked, the render in a stage folder
// beside the destination with its progress. Placing the file is the
// caller's.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/encoding/recording_options.hpp"
#include "app/media_review/export_staging.hpp"
#include "app/studio/export_slots.hpp"
#include "app/studio/render.hpp"
#include "shared/json/record.hpp"
#include "shared/text/reasoned_error.hpp"

namespace quillex::studio {

inline constexpr std::string_view kExportUnsupported = "studio_export_unsupported";
inline constexpr std::string_view kRecordingGone = "Recording was moved or deleted.";

// What the studio can do on this system: export needs FFmpeg.
struct StudioCapabilities {
    bool can_export = false;
};
const json::Record<StudioCapabilities>& json_record(json::For<StudioCapabilities>);

// Why an export could not be planned: an edit that does not fit the
// recording (the command line words it on its own), or another failure.
struct PrepareError {
    enum class Kind { invalid_edit, failed };
    Kind kind = Kind::failed;
    std::string text;  // the error code or message the window shows
};

// The command line's names of quality and codec; a missing or unknown
// name keeps the default (balanced, H.264).
encoding::VideoSettings video_settings_from_names(const std::optional<std::string>& quality,
                                                  const std::optional<std::string>& codec);
// The command line's resolution name: "1080p", "720p", anything else native.
encoding::VideoResolution video_resolution_from_name(std::string_view name);
// The long edge an export is scaled to for a resolution.
std::uint32_t export_long_edge(encoding::VideoResolution resolution);

struct StudioExportJob {
    std::filesystem::path ffmpeg;
    const StudioExportPlan* plan = nullptr;
    std::filesystem::path recording_data;  // mic.wav, system.wav
    double volume = 1;
    encoding::VideoSettings video;  // its quality and codec
    // The folder the stage folder goes into; none: the system's temporary one.
    std::optional<std::filesystem::path> place;
    // Every report that passes the progress throttle.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

struct StagedStudioExport {
    media_review::StageDirectory stage;
    std::filesystem::path file;
};

// The recording must still be there; the render runs under `slot`. A
// failure carries the system's reason when one is known.
std::expected<StagedStudioExport, text::ReasonedError> run_studio_export(
    StudioExportSlot& slot, const StudioExportJob& job);

}  // namespace quillex::studio
