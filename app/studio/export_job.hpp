// One studio export inside its staging folder: when the recording has no
// side files, one run with the recording's own sound (if any); else the video
// and the sound mix side by side, then one FFmpeg run that joins them into
// studio.mp4.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/studio/render.hpp"
#include "shared/text/reasoned_error.hpp"

namespace quillex::studio {

struct ExportJob {
    std::filesystem::path ffmpeg;
    std::filesystem::path stage;  // an existing, private folder
    const StudioExportPlan* plan = nullptr;
    std::optional<std::filesystem::path> mic, system;
    double volume = 1;
    std::shared_ptr<const image_edit::Font> badge_font;
    const std::atomic<bool>* cancel = nullptr;
    // Frames for a direct export; thousandths for a mixed one.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    encoding::VideoQuality quality = encoding::VideoQuality::balanced;
    encoding::VideoCodec codec = encoding::VideoCodec::h264;
};

// The audio filter graph of the kept ranges, each moved back by `offset`
// seconds (the mix's start; 0 for the recording's own sound) and held at 0,
// joined, at the rate and volume, ending in [audio].
std::string studio_audio_graph(const StudioExportPlan& plan, double volume, double offset);

// studio.mp4 in the stage folder, or an error (kExportCancelled when
// cancelled; the stage folder is the caller's to remove) with the system's
// reason when FFmpeg's log names one.
std::expected<std::filesystem::path, text::ReasonedError> studio_export_job(const ExportJob& job);

}  // namespace quillex::studio
