// One export of a recording with its plan, in a stage folder, under its
// slot: the slot's cancel flag stops it, the recording's sound side files
// are mixed in, key badges get the desktop's sans-serif font.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "app/studio/export_slots.hpp"
#include "app/studio/render.hpp"
#include "shared/text/reasoned_error.hpp"

namespace quillex::studio {

struct StudioRun {
    std::filesystem::path ffmpeg;
    std::filesystem::path stage;
    const StudioExportPlan* plan = nullptr;
    std::filesystem::path recording_data;  // mic.wav, system.wav
    double volume = 1;
    StudioExportSlot* slot = nullptr;
    encoding::VideoQuality quality = encoding::VideoQuality::balanced;
    encoding::VideoCodec codec = encoding::VideoCodec::h264;
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

// The finished file in the stage folder, or an error (kExportCancelled when
// the slot was cancelled) with the system's reason when one is known.
std::expected<std::filesystem::path, text::ReasonedError> studio_run_export(const StudioRun& run);

}  // namespace quillex::studio
