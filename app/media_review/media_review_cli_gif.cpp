/*
 * Checks, plans and renders a GIF for the command line. cli_gif_check judges the request alone;
 * cli_gif_run then takes a probed job through job_steps, which builds the edit, fits the size,
 * renders to a temporary file beside the output and moves it into place without replacing
 * anything. job_steps can return early at many points, so the cleanup sits in cli_gif_run: it
 * removes a leftover temporary file and releases the export slot. The output check is shared with
 * the clip export.
 */
#include "app/media_review/media_review_cli_gif.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "quillex/platform/files.hpp"
#include "shared/file_names/output_file.hpp"

namespace quillex::media_review {
namespace {

namespace fs = std::filesystem;

std::unexpected<CliFailure> fail(std::string message, CliCode code = CliCode::failure) {
    return std::unexpected(CliFailure{std::move(message), code});
}

// lstat does not follow links, so a symbolic link to a directory gives false here.
bool is_real_directory(const fs::path& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

fs::path output_folder(const fs::path& output) {
    // A bare name such as a.gif has an empty parent path, which stands for the current folder.
    return output.has_parent_path() ? output.parent_path() : fs::path(".");
}

// The command line's words for a refused edit or plan.
std::unexpected<CliFailure> fail_refused(ReviewError error) {
    switch (error) {
        case ReviewError::invalid_edit:
            return fail("Invalid GIF clip range or crop parameters for this video.",
                        CliCode::invalid_arguments);
        case ReviewError::gif_limit:
            return fail("GIF export exceeds maximum duration (15s) or pixel/frame limits.",
                        CliCode::invalid_arguments);
        case ReviewError::gif_failed:
            break;
    }
    return fail(std::string(review_error_text(error)));
}

// temp tells the caller what to clean up: it is empty until the temporary file exists and is
// emptied again when the move takes the file over.
std::expected<GifCliResult, CliFailure> job_steps(const GifCliJob& job,
                                                  const std::shared_ptr<ActiveGifExport>& active,
                                                  fs::path& temp) {
    if (!job.facts) return fail(job.facts.error());
    const MediaProbe& facts = *job.facts;
    if (facts.width == 0 || facts.height == 0) return fail("Could not determine video dimensions.");
    const GifCliRequest& request = job.request;
    auto edit =
        validate_edit(cli_gif_edit(request, facts.duration, facts.width, facts.height), false);
    if (!edit) return fail_refused(edit.error());
    // With a crop, the cropped area is what gets scaled, so its shape, not the video's, decides
    // the missing side of the box.
    const std::uint32_t sw = request.crop ? request.crop->width : facts.width;
    const std::uint32_t sh = request.crop ? request.crop->height : facts.height;
    const GifBox box = cli_gif_box(request.width, request.height, sw, sh);
    auto plan = plan_gif(std::move(*edit), {box.width, box.height, request.fps});
    if (!plan) return fail_refused(plan.error());
    active->started = true;
    // The temporary file lies in the output's own folder, so the finished GIF does not have to
    // cross file systems to reach its name.
    auto file =
        platform::create_output_temp_file(output_folder(request.output), kStagedFilePrefix, ".gif");
    if (!file)
        return fail(
            text::ReasonedError{std::string(kGifFailed), file.error().text()}.reason_or_error());
    ::close(file->fd);
    temp = file->path;
    auto committed =
        render_committed_gif(job.ffmpeg, job.source, temp, *plan, *active, job.limit, {});
    if (!committed) return fail(committed.error().reason_or_error());
    // A cancelled render is a value of false, not an error, and gets a code of its own.
    if (!*committed) return fail("GIF export was cancelled.", CliCode::cancelled);
    // The move deletes the temporary file when it fails.
    auto moved =
        persist_temp_output_no_replace(TempOutput{std::exchange(temp, {})}, request.output);
    // The exchange has already emptied temp, so cli_gif_run removes nothing, whether the move
    // worked or not.
    if (!moved) return fail(moved.error());
    std::error_code ec;
    const auto bytes = fs::file_size(request.output, ec);
    if (ec) return fail(ec.message());
    return GifCliResult{request.output, plan->width,       plan->height,
                        plan->fps,      plan->frame_count, bytes};
}

}  // namespace

std::optional<CliFailure> cli_check_output(const fs::path& output, bool follow_folder_link) {
    struct stat st {};
    // lstat also finds a symbolic link whose target is missing, so such a name counts as taken.
    if (::lstat(output.c_str(), &st) == 0)
        return CliFailure{file_names::output_exists_text(output.string()),
                          CliCode::invalid_arguments};
    const fs::path folder = output_folder(output);
    std::error_code ec;
    // is_directory follows links and the helper does not, which is the whole difference between
    // the two modes. An error while looking counts as no folder.
    if (follow_folder_link ? !fs::is_directory(folder, ec) : !is_real_directory(folder))
        return CliFailure{"Output folder " + folder.string() + " does not exist.",
                          CliCode::invalid_arguments};
    return std::nullopt;
}

std::optional<CliFailure> cli_gif_check(const GifCliRequest& request) {
    const auto invalid = [](std::string message) {
        return CliFailure{std::move(message), CliCode::invalid_arguments};
    };
    // Unlike the clip check, this passes false, so a linked output folder is refused.
    if (auto refused = cli_check_output(request.output, false)) return refused;
    if (auto refused = time_range_refusal(request.start, request.end, "GIF"))
        return invalid(std::move(*refused));
    if (request.rate &&
        !(std::isfinite(*request.rate) && *request.rate >= 0.25 && *request.rate <= 2.0))
        return invalid("Playback rate must be between 0.25 and 2.0.");
    if (request.width && (*request.width < 1 || *request.width > 1280))
        return invalid("GIF width must be between 1 and 1280 pixels.");
    if (request.height && (*request.height < 1 || *request.height > 4096))
        return invalid("GIF height must be between 1 and 4096 pixels.");
    if (request.fps != 10 && request.fps != 15 && request.fps != 24)
        return invalid("GIF fps must be 10, 15, or 24.");
    return std::nullopt;
}

// Fills in whichever side is missing so that the source's shape is kept. For a 1920 by 1080
// source, a width of 640 gives 1080 * 640 / 1920 = 360, a height of 360 gives 640, and no size at
// all also gives 640 by 360. Two given sides are taken as they are, even if that distorts the
// picture.
GifBox cli_gif_box(std::optional<std::uint32_t> width, std::optional<std::uint32_t> height,
                   std::uint32_t source_width, std::uint32_t source_height) {
    const std::uint64_t sw = source_width == 0 ? 1 : source_width;
    const std::uint64_t sh = source_height == 0 ? 1 : source_height;
    const auto follow_height = [&](std::uint64_t w) {
        // The product is formed in 64 bits, so it cannot overflow for 32-bit sides. The division
        // rounds down, and max keeps a very flat source from ending at height 0.
        return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, source_height * w / sw));
    };
    if (width && height) return {*width, *height};
    if (width) return {*width, follow_height(*width)};
    if (height) {
        const double w = std::round(double(source_width) / double(sh) * double(*height));
        // The clamp holds the derived width to the limit that cli_gif_check sets for a given one.
        // A 4000 by 100 source at height 100 becomes 1280 wide, not 4000.
        return {static_cast<std::uint32_t>(std::clamp(w, 1.0, 1280.0)), *height};
    }
    // Without a given size the width is at most 640, and a smaller source is not enlarged.
    const std::uint32_t w = source_width == 0 ? 1 : std::min<std::uint32_t>(source_width, 640);
    return {w, follow_height(w)};
}

EditRequest cli_gif_edit(const GifCliRequest& request, double duration, std::uint32_t width,
                         std::uint32_t height) {
    const double rate = request.rate.value_or(1.0);
    const double start = range_start(request.start);
    double end = 0;
    if (request.end) {
        end = range_end(*request.end, duration);
    } else {
        // The default end allows fifteen seconds of finished GIF, so the stretch of source grows
        // with the rate. Starting at 5 with rate 2 gives 5 + 30 = 35, which a 20-second video cuts
        // to 20. A given end is cut only to the duration.
        const double longest = start + 15 * rate;
        end = std::isnan(longest) ? duration : std::min(duration, longest);
    }
    EditRequest edit;
    edit.ranges = {{start, end}};
    edit.crop = request.crop;
    edit.volume = 1.0;
    edit.rate = rate;
    edit.duration = duration;
    edit.dimensions = {width, height};
    return edit;
}

std::expected<GifCliResult, CliFailure> cli_gif_run(
    const GifCliJob& job, const std::shared_ptr<ActiveGifExport>& active) {
    fs::path temp;
    auto result = job_steps(job, active, temp);
    // A path is left here only when job_steps stopped between creating the file and moving it, for
    // example after a failed or cancelled render.
    if (!temp.empty()) {
        std::error_code ignored;
        fs::remove(temp, ignored);
    }
    // Reached on every normal return of job_steps, success or not, and only after the temporary
    // file has been dealt with.
    unregister_gif_export(active);
    return result;
}

}  // namespace quillex::media_review
