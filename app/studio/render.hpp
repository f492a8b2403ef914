// One studio export's plan and its video render loop: decode, compose and
// encode every output frame, with progress and cancellation.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/encoding/recording_options.hpp"
#include "app/encoding/source_probe.hpp"
#include "app/studio/compose.hpp"
#include "app/studio/project.hpp"
#include "shared/text/reasoned_error.hpp"

namespace quillex::studio {

inline constexpr std::string_view kExportCancelled = "studio_export_cancelled";

// The checked edit of an export: kept source ranges, rate and crop.
struct StudioEdit {
    std::vector<std::pair<double, double>> ranges;
    double volume = 1;
    double rate = 1;
    std::optional<image::ImageRect> crop;
};

struct TimeMap {
    std::vector<std::pair<double, double>> ranges;
    std::vector<double> output_starts;
    double rate = 1;
    double duration = 0;
    // The source time of an output time.
    double source_time(double output_time) const;
};
TimeMap make_time_map(const StudioEdit& edit);

// How many frames an export of `duration` seconds has at `fps` (at least
// one); nothing for a rate of 0 or above 120 or a duration that is not a
// positive finite number.
std::optional<std::uint64_t> export_frame_total(std::uint32_t fps, double duration);

struct StudioRenderPlan {
    std::shared_ptr<const ComposeInput> compose;
    TimeMap time_map;
};

struct StudioExportPlan {
    std::filesystem::path source_path;
    encoding::SourceFacts facts;
    StudioRenderPlan render;
    std::uint32_t output_width = 0, output_height = 0;
    std::uint64_t audio_start = 0, audio_end = 0;
    double audio_offset = 0;
    std::uint32_t frame_rate = 30;
};

// The plan from what the caller has resolved: the recording's video, its
// data folder (pointer and key tracks), the project and the checked edit.
// `data_folder_root` is the app's data folder, for background presets.
std::expected<StudioExportPlan, std::string> build_studio_render_plan(
    const std::filesystem::path& source_path, const std::filesystem::path& recording_data,
    const std::filesystem::path& data_folder_root, StudioProject project, const StudioEdit& edit);

// The output frame rate: the project's when set (at most 120), else the
// source's rounded (1 to 120), else 30.
std::uint32_t export_frame_rate(const StudioProject& project, double source_rate);

struct RenderJob {
    std::filesystem::path ffmpeg;
    std::filesystem::path output;
    const StudioExportPlan* plan = nullptr;
    std::shared_ptr<const image_edit::Font> badge_font;
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    encoding::VideoQuality quality = encoding::VideoQuality::balanced;
    encoding::VideoCodec codec = encoding::VideoCodec::h264;
    ComposePath compose_path = ComposePath::fast;
    // Sound encoded with the picture (the recording's own, when it has no
    // side files): the file and its filter graph ending in [audio].
    std::optional<std::filesystem::path> audio_input;
    std::string audio_graph;
};

// How a render ended without its video: its cancel flag stopped it (the
// code is kExportCancelled), or it failed with the code.
struct RenderError {
    enum class Kind { cancelled, failed };
    Kind kind = Kind::failed;
    std::string code;
    std::string reason = {};  // the system's, when FFmpeg's log names one
};

// Renders the video alone to `output`; nothing is left behind on failure or
// cancellation.
std::expected<void, RenderError> studio_render_video(const RenderJob& job);
// The same with the error's code and reason.
std::expected<void, text::ReasonedError> studio_render_export(const RenderJob& job);

}  // namespace quillex::studio
