// The command line's clip export: its checks in the request's order, the one
// range it keeps (cut to the media's length) and the job that renders in a
// staging folder beside the requested file and puts the clip exactly there,
// never replacing anything.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/media_review/clip_render.hpp"
#include "app/media_review/ffmpeg_runner.hpp"
#include "app/media_review/media_review_cli_gif.hpp"
#include "quillex/platform/clock.hpp"

namespace quillex::media_review {

struct ClipCliRequest {
    std::filesystem::path output;
    std::optional<double> start, end, rate, volume;
    std::optional<Crop> crop;
    bool audio_only = false;
};

// The checks before the source is looked up; the first that fails, or nothing.
std::optional<CliFailure> cli_clip_check(const ClipCliRequest& request);

// One range from start (0) to end, cut to the probed duration.
EditRequest cli_clip_edit(const ClipCliRequest& request, const MediaProbe& probe);

struct ClipCliResult {
    double duration = 0;  // seconds of the result; NaN when not finite
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct ClipCliJob {
    std::filesystem::path ffmpeg;  // empty: none was found
    std::filesystem::path source;
    ClipCliRequest request;  // audio_only already set for audio sources
    // The probed media; an error text when it could not be probed.
    std::expected<MediaProbe, std::string> facts;
    platform::SystemTime now;
};

// Renders and places the clip; nothing is left at the output on failure and
// the staging folder is gone in every case.
std::expected<ClipCliResult, CliFailure> cli_clip_run(const ClipCliJob& job);

}  // namespace quillex::media_review
