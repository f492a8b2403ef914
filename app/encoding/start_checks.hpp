// The checks around an FFmpeg start: the step-capture refusal, a region in
// logical pixels turned into desktop pixels, the wait for FFmpeg's first
// progress report, and whether a failed start may fall back to the next
// capture attempt.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/encoding/capture_plan.hpp"
#include "app/encoding/ffmpeg_child.hpp"
#include "app/encoding/recording_options.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/image/rect.hpp"

namespace quillex::encoding {

// The refusal of a start while a step capture runs.
inline constexpr i18n::TextId kStepCaptureRunningText = 147;

// kStepCaptureRunningText when a step capture runs, else nothing.
std::optional<std::string> step_capture_guard(bool step_capture_running, std::string_view language);

// The region is taken relative to the monitor's top-left corner, scaled,
// held to the monitor and made even.
Result<CaptureGeometry> region_to_pixels(const Region& region, const image::DesktopRect& monitor,
                                         double scale);

// The last 1200 characters of the last 8 KiB of a log; empty on any error.
std::string read_file_tail(const std::filesystem::path& path);

struct StartExited {
    std::string message;
    std::string log_tail;
};
struct StartNoData {
    std::string message;
};
struct StartWaitFailed {
    std::string message;
};
using StartFailure = std::variant<StartExited, StartNoData, StartWaitFailed>;

std::string start_failure_message(const StartFailure& failure);
bool is_audio_input_failure(const std::vector<std::string>& error_lines);
bool is_capture_backend_failure(const StartFailure& failure);
// The retry decision: whether the next capture attempt may run.
bool ffmpeg_capture_error_kind(const StartFailure& failure);

// Waits (50 ms steps, 12 s at most) for FFmpeg's first progress report. On
// success the child's start instant (and the pointer recorder's) becomes
// the moment its first reported media began.
std::expected<void, StartFailure> recording_first_data_check(
    FfmpegChild& child, std::chrono::milliseconds limit = std::chrono::seconds(12));

}  // namespace quillex::encoding
