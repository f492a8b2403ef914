// The command line's GIF export: its checks in the request's order, the
// defaults of the box and the clip, and the job that renders beside the
// requested file and moves the GIF there without replacing anything.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/media_review/ffmpeg_runner.hpp"
#include "app/media_review/gif.hpp"
#include "app/media_review/gif_export.hpp"

namespace quillex::media_review {

enum class CliCode { invalid_arguments, failure, cancelled };

struct CliFailure {
    std::string message;
    CliCode code = CliCode::failure;
    friend bool operator==(const CliFailure&, const CliFailure&) = default;
};

// The command line's output checks: nothing may be at `output` (links not
// followed) and its folder ("." without one) must exist.
std::optional<CliFailure> cli_check_output(const std::filesystem::path& output,
                                           bool follow_folder_link);

struct GifCliRequest {
    std::filesystem::path output;
    std::uint32_t fps = 0;
    std::optional<double> start, end, rate;
    std::optional<std::uint32_t> width, height;
    std::optional<Crop> crop;
};

// The checks before the source is looked up (output, times, rate, box, fps);
// the first that fails, or nothing.
std::optional<CliFailure> cli_gif_check(const GifCliRequest& request);

struct GifBox {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const GifBox&, const GifBox&) = default;
};
// The box of the given sides, the other following the source's aspect;
// without either, at most 640 wide.
GifBox cli_gif_box(std::optional<std::uint32_t> width, std::optional<std::uint32_t> height,
                   std::uint32_t source_width, std::uint32_t source_height);

// The edit of one range: from start (0) to end, cut to the duration, or to
// at most 15 s of GIF at the rate.
EditRequest cli_gif_edit(const GifCliRequest& request, double duration, std::uint32_t width,
                         std::uint32_t height);

struct GifCliResult {
    std::filesystem::path path;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 0;
    std::uint32_t frames = 0;
    std::uint64_t bytes = 0;
};

struct GifCliJob {
    std::filesystem::path ffmpeg;  // empty: none was found
    std::filesystem::path source;
    GifCliRequest request;
    // The probed video; an error text when it could not be probed.
    std::expected<MediaProbe, std::string> facts;
    std::chrono::milliseconds limit = std::chrono::seconds(120);
};

// Renders and moves the GIF into place; the slot is emptied on every path.
std::expected<GifCliResult, CliFailure> cli_gif_run(const GifCliJob& job,
                                                    const std::shared_ptr<ActiveGifExport>& active);

}  // namespace quillex::media_review
